// SPDX-License-Identifier: MIT
#ifndef PACKWRITER_H
#define PACKWRITER_H

#include "inputfile.h"
#include "outcome.h"
#include "packwarnings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QFile;
class QImage;
class QIODevice;

// What the pack writer is asked to make.
struct PackRequest
{
    QString packName;
    // "-up": icon text codes go into the document without XML escaping.
    bool escapingOff = false;
    // Files the run reads; the pack is never written over them.
    QList<FileIdentity> inputs;
    // The list's name as the run holds it, for messages about it.
    QString listName;
    // The list is only known to be whole once read to its end (an entry of a
    // jar, whose CRC comes last): then it is, however far that is.
    bool listEndsWithCheck = false;
    // Where the list came from, for the commands the warnings suggest.
    ListOrigin listOrigin;
};

// How writing the pack went: a failure, or the warnings about a pack written
// whole.
struct PackResult
{
    std::optional<Failure> failure;
    QStringList warnings;
};

// Makes the pack directory, writes icondef.xml around the converted smile
// list and checks that all of it reached the disk. The picture must hold at
// least one whole cell and the list be open for reading. The document is
// written through documentFile, a closed file object of the caller's. What a
// failed run leaves is the pack as far as it got, without an icon half
// written.
PackResult writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile,
                     QFile &documentFile);

#endif // PACKWRITER_H
