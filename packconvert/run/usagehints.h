// SPDX-License-Identifier: MIT
#ifndef USAGEHINTS_H
#define USAGEHINTS_H

#include "outcome.h"

#include <QString>
#include <QStringList>

struct CommandLine;

// The slips a newcomer makes most, seen from what the run knows, and what to
// tell them. A hint is appended to a failure's reason ("; ..."), empty where
// the slip is not what happened.

// "packconvert A.txt A.png": the list named first and the picture second.
QString pictureOrderHint(const CommandLine &commandLine);

// "packconvert A.png A.png": a picture, named twice or another one, where
// the list belongs. The hint names the list meant where one stands beside the
// picture (A.txt, or smiles.txt); empty where none does.
QString listPictureHint(const CommandLine &commandLine);

// A pack name typed as "~/faces" or "$HOME/faces", which no shell expanded,
// whose pack directory could not be made (the failure) as the directory it
// names to hold it is not there.
QString shellExpansionHint(const QString &packName, const Failure &failure);

// A jar named once with "-up" after it: the "-up" stands where the list's
// name does, and is taken for one. This hint is the whole reason, in place
// of "no entry named -up".
QString jarUpHint(const CommandLine &commandLine, bool pictureInJar);

#endif // USAGEHINTS_H
