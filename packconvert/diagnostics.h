// SPDX-License-Identifier: MIT
#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

#include <QString>
#include <QStringList>

// Standard error carries the program's own words only, each line after its
// name: "packconvert: warning: ..." about a pack written whole but otherwise
// than its inputs suggest, and "packconvert: error: FILE: REASON" for the
// one failure that ended a run.
void writeWarnings(const QStringList &warnings);
void writeError(const QString &file, const QString &reason);

// A file name as standard error shows it: as it is, unless it holds a control
// character (below U+0020, or U+007F), which would break the line or play
// tricks with the terminal; then in the shell's $'...' form (\n, \t, \r,
// \xHH, \' and \\), as coreutils quotes names, so that it can be pasted back.
QString quotedName(const QString &name);

#endif // DIAGNOSTICS_H
