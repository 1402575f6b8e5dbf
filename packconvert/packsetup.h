// SPDX-License-Identifier: MIT
#ifndef PACKSETUP_H
#define PACKSETUP_H

#include "outcome.h"

#include <QString>
#include <QStringList>

class QImage;
class QIODevice;

// What the pack writer is asked to make.
struct PackRequest
{
    QString packName;
    // "-up": icon text codes go into the document without XML escaping.
    bool escapingOff = false;
    // Files the run reads; the pack is never written over them.
    QStringList inputPaths;
    // The list's name as the run holds it, for messages about it.
    QString listName;
};

// Makes the pack directory, writes icondef.xml around the converted smile
// list and checks that all of it reached the disk. The picture must be at
// least 16 pixels wide and the list open for reading. Every failure has been
// reported on the console by the time the outcome is returned; what a failed
// run leaves is the pack as far as it got, without a file half written.
Outcome writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile);

#endif // PACKSETUP_H
