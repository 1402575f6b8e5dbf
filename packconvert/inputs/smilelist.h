// SPDX-License-Identifier: MIT
#ifndef SMILELIST_H
#define SMILELIST_H

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <optional>

class QIODevice;

// Longest list line taken, in bytes before its line end (LF, or the CR LF
// of a list saved on Windows): real lines are under a kilobyte, and a line is
// held whole while it is converted.
constexpr qint64 maxListLineBytes = qint64(1) << 20;

// Reads a smile list line by line from its device: lines are split in the
// list's own code units, then each is decoded alone, so memory is bounded by
// the longest line and nothing past the last line asked for is read (beyond
// a chunk). A UTF-16 or UTF-32 byte-order mark chooses that encoding; a list
// without one whose first bytes hold NULs and the line ends of UTF-16 in one
// byte order is read as such; any other list is UTF-8, a leading mark
// dropped. Bytes that make no character
// (a lone surrogate among them) become U+FFFD. CRs are dropped after
// decoding, as text mode always dropped them, so a CR between two broken
// pieces never joins them into a character. A last line without LF counts.
class SmileListReader
{
public:
    // The device must outlive the reader; its text mode is off meanwhile.
    explicit SmileListReader(QIODevice &device, qsizetype chunkSize = 64 * 1024);
    ~SmileListReader();

    SmileListReader(const SmileListReader &) = delete;
    SmileListReader &operator=(const SmileListReader &) = delete;

    // The next line without its line end; nothing at the end, on a failed
    // read, or past maxListLineBytes (failed() tells which).
    std::optional<QString> readLine();

    // Counts the lines after those taken, reading (not keeping, not
    // decoding) about byteBudget more bytes at most; *complete says whether
    // the end came within them. No counted line is too long.
    qint64 countRemainingLines(qint64 byteBudget, bool *complete);

    bool failed() const { return !problem.isEmpty(); }
    // Why reading failed, in the device's words or ours.
    const QString &errorString() const { return problem; }
    // The first line (from 1) that held bytes making no character; 0: none.
    qint64 firstUndecodableLine() const { return firstUndecodable; }
    // The encoding the list was found to be in, known after the first line.
    QStringConverter::Encoding encoding() const { return listEncoding; }
    // Whether the list has no byte-order mark but was read as UTF-16, as its
    // first bytes hold NULs and line ends of that encoding.
    bool utf16WithoutMark() const { return unmarkedUtf16; }
    // The first line (from 1) that held a CR with text after it: a list whose
    // lines end in CR alone (the old Mac OS) reads as one line; 0: none.
    qint64 firstLineWithInnerCr() const { return firstInnerCr; }

private:
    void readChunk();
    void chooseEncoding();
    bool takeMark();
    std::optional<qsizetype> unmarkedEvidenceEnd();
    qsizetype findLineFeed(qsizetype from) const;
    qsizetype wholeUnits(qsizetype size) const;
    bool holdsText(qsizetype from, qsizetype to) const;
    qsizetype textBytes(qsizetype from, qsizetype to) const;
    QString decodeLine(QByteArrayView line);
    bool tooLong(qsizetype lineBytes);
    QString takeLine(qsizetype end, qsizetype next);

    QIODevice &device;
    const bool textModeBefore;
    const qsizetype chunkSize;
    QByteArray bytes;        // read, from the start of the current line on
    qsizetype lineStart = 0; // where the current line starts in bytes
    qsizetype scanned = 0;   // bytes from lineStart to here hold no line end
    bool encodingKnown = false;
    qsizetype headScanned = 0;  // first bytes looked at for the encoding
    bool headNul = false;       // a NUL among them
    bool unmarkedUtf16 = false; // no mark, read as UTF-16 all the same
    QStringConverter::Encoding listEncoding = QStringConverter::Utf8;
    int unit = 1;    // bytes of a code unit
    int lowByte = 0; // where in a unit its low byte stands
    bool ended = false;
    QString problem;
    qint64 linesTaken = 0;
    qint64 firstUndecodable = 0;
    qint64 firstInnerCr = 0;
};

#endif // SMILELIST_H
