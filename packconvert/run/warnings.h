// SPDX-License-Identifier: MIT
#ifndef WARNINGS_H
#define WARNINGS_H

#include <QList>
#include <QString>
#include <QStringList>

class QImage;
class SmileInputs;
struct CommandLine;
struct DecodedPicture;
struct PackFacts;

// Every warning of packconvert is made here: a pack written whole, or a run
// going on, but otherwise than its inputs suggest. One sentence each.

// Where the list came from, for the commands a warning suggests: a file, or
// the entry of a jar (then file is the jar).
struct ListOrigin
{
    QString file;
    QString entry; // empty for a plain file
    // What names the picture on the command line, for the run to suggest.
    QString pictureArgument = QStringLiteral("smiles.png");
};

// The file the list came from (a plain list, or the jar holding it) and its
// entry in the jar.
ListOrigin listOriginOf(const CommandLine &commandLine, const SmileInputs &inputs);

// Arguments that name nothing. Said at once, so that a run that then fails on
// a name given in the wrong place shows why as well.
QStringList argumentWarnings(const CommandLine &commandLine);

// The picture from one jar and the list from another: one warning, or none.
// Said before the prompt, while the user can still stop the run.
QStringList mixedJarWarnings(const CommandLine &commandLine, const SmileInputs &inputs);

// Whether the pack directory holds a pack already (an icondef.xml, or a
// link by that name); asked before this run writes its own document there.
bool holdsPack(const QString &packName);

// Whether anything stands at the pack's name (a directory, a file, a link).
bool isThere(const QString &packName);

// The pack went into a directory that held one already.
QString replacedPackWarning(const QString &packName);

// A pack name taken as typed that the user may not have meant: blanks at
// its ends, or a "~" no shell expanded, which made a new directory of that
// name (directoryNew: nothing stood at the name before the run).
QStringList packNameWarnings(const QString &packName, bool directoryNew);

// What the picture's file holds beyond the pixels converted: more frames
// than the first, or a turn asked for that the cells were not cut with.
QStringList pictureWarnings(const DecodedPicture &picture);

// The ways a converted pack came out otherwise than its inputs suggest:
// cells or lines left over, a grid that does not fit the picture, codes
// given to cells that show nothing, list text that is no UTF-8 (with the
// commands that convert it) or that XML cannot hold, icons of an earlier
// pack left beside it. Empty for a pack whose inputs agree.
QStringList packWarnings(const QImage &picture, const QString &packName, const PackFacts &facts,
                         const ListOrigin &origin);

#endif // WARNINGS_H
