// SPDX-License-Identifier: MIT
#ifndef USAGEHINTS_H
#define USAGEHINTS_H

#include "packwarnings.h"

#include <QString>
#include <QStringList>

class SmileInputs;
struct CommandLine;

// The slips a newcomer makes most, seen from what the run knows, and what to
// tell them. A hint is appended to a failure's reason ("; ..."), empty where
// the slip is not what happened.

// "packconvert A.txt A.png": the list named first and the picture second.
QString pictureOrderHint(const CommandLine &commandLine);

// A pack name typed as "~/faces" or "$HOME/faces", which no shell expanded,
// failing with "No such file or directory" (the reason given).
QString shellExpansionHint(const QString &packName, const QString &reason);

// The picture from one jar and the list from another: one warning, or none.
QStringList mixedJarWarnings(const CommandLine &commandLine, const SmileInputs &inputs);

// Whether the pack directory holds a pack already (an icondef.xml, or a
// link by that name); asked before this run writes its own document there.
bool holdsPack(const QString &packName);

// The file the list came from (a plain list, or the jar holding it) and its
// entry in the jar, for the commands the warnings suggest.
ListOrigin listOriginOf(const CommandLine &commandLine, const SmileInputs &inputs);

#endif // USAGEHINTS_H
