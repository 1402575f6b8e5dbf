// SPDX-License-Identifier: MIT
#ifndef PACKWRITER_H
#define PACKWRITER_H

#include "inputs/inputfile.h"
#include "outcome.h"
#include "pack/conversion.h"

#include <QList>
#include <QString>
#include <QStringConverter>

#include <optional>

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
    // The list is an entry of a jar, only known to be whole once read to its
    // end (its CRC comes last): then it is read to its end, however far.
    bool listInArchive = false;
};

// The lines of the list after the last one converted.
struct ListTail
{
    qint64 lines = 0;
    // False when the count stopped before the end of the list (an endless
    // pipe): then it is a lower bound.
    bool complete = true;
};

// What writing a pack noticed about its inputs, for the warnings after it.
struct PackFacts
{
    ConversionReport report;
    ListTail tail;
    QStringConverter::Encoding listEncoding = QStringConverter::Utf8;
    // No byte-order mark, read as UTF-16 by its NULs and line ends.
    bool listUtf16WithoutMark = false;
    // The first line taken that held bytes making no character; 0 for none.
    qint64 firstUndecodableLine = 0;
    // The first line taken that held a CR with text after it; 0 for none.
    qint64 firstLineWithInnerCr = 0;
    // Icons of an earlier pack beyond this one's last, ascending.
    QList<int> earlierIcons;
};

// Makes the pack directory, writes icondef.xml around the converted smile
// list and checks that all of it reached the disk. The pack name must be one
// a pack may be made under, the picture hold at least one whole cell and the
// list be open for reading. What a failed run leaves is the icons written
// until then, none of them cut short, and no document: icondef.xml appears
// last, and whole.
Result<PackFacts> writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile);

#endif // PACKWRITER_H
