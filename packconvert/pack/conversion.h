// SPDX-License-Identifier: MIT
#ifndef CONVERSION_H
#define CONVERSION_H

#include "outcome.h"

#include <QList>
#include <QString>

#include <optional>

class QImage;
class PackDirectory;
class SmileListReader;
class XmlEmitter;

// What a conversion noticed about its inputs on the way, for the warnings
// given after the run.
struct ConversionReport
{
    int iconsConverted = 0;
    // Lines whose codes held characters XML cannot hold, written as U+FFFD
    // (escaping on): their count, and the first few of them.
    int unholdableLineCount = 0;
    QList<int> firstUnholdableLines;
    // Escaping off: the first line whose codes make the document ill-formed.
    int firstIllFormedLine = 0;
    // Lines that gave their icon no code at all (empty, or TABs only), in
    // order: a blank cell for them is no slip.
    QList<int> linesWithoutCodes;
    // Codes given to more than one icon, of which a client shows the first:
    // the first few such codes with their icons (ascending, the first few)
    // and how many icons in all, and the count of all such codes.
    struct SharedCode
    {
        QString code;
        QList<int> icons;
        int iconCount;
    };
    QList<SharedCode> firstSharedCodes;
    int sharedCodeCount = 0;
    // Lines without a TAB whose codes are parted by runs of blanks instead:
    // their count, and the first few of them.
    int blankPartedLineCount = 0;
    QList<int> firstBlankPartedLines;
};

// Walks the cells of the picture and the lines of the list side by side:
// each line becomes an icon entry in the document and its cell a numbered PNG
// file in the pack directory. Ends when the picture has no further row of
// cells or the list runs out; no line after the last cell's is asked for.
// The picture must be at least 16 pixels wide.
//
// Stops at the first failure, the document left unfinished: an icon not
// written (WriteFailed, naming the icon), a write of the document that failed
// (WriteFailed, naming the document), or the list not read (ListUnreadable,
// with no file: the caller names the list).
Result<ConversionReport> convertSmiles(const QImage &picture, SmileListReader &list, XmlEmitter &emitter,
                                       const PackDirectory &pack);

#endif // CONVERSION_H
