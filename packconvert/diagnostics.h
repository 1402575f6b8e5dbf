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

#endif // DIAGNOSTICS_H
