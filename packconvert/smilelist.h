// SPDX-License-Identifier: MIT
#ifndef SMILELIST_H
#define SMILELIST_H

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <optional>

class QIODevice;

// Longest list line taken, in bytes before its LF: real lines are under a
// kilobyte, and a line is held whole while it is converted.
constexpr qint64 maxListLineBytes = qint64(1) << 20;

// Reads a smile list line by line straight from its device: the lines are
// split in the list's own code units first, then each is decoded on its own,
// so that memory stays bounded by the longest line taken and nothing after
// the last line asked for is read (beyond one chunk).
//
// Decoding: a list that begins with a UTF-16 or UTF-32 byte-order mark is read
// in that encoding, any other list as UTF-8 with a leading byte-order mark
// dropped. Bytes that make no character, a lone surrogate or an unfinished
// character at the very end among them, become U+FFFD. Carriage returns are
// dropped after decoding, as a list opened in text mode has always lost them,
// so CR LF and LF lists read alike while a CR between two broken pieces can
// never join them into a character that was never there. Lines end at LF; a
// last line without one is a line all the same.
class SmileListReader
{
public:
    // The device must be open for reading and outlive the reader. Its text
    // mode is switched off while the reader exists: the CRs go after decoding.
    explicit SmileListReader(QIODevice &device, qsizetype chunkSize = 64 * 1024);
    ~SmileListReader();

    SmileListReader(const SmileListReader &) = delete;
    SmileListReader &operator=(const SmileListReader &) = delete;

    // The next line without its line end; nothing once the list is used up,
    // a read of the device failed, or the line is longer than
    // maxListLineBytes (failed() tells which).
    std::optional<QString> readLine();

    // Counts the lines after the ones taken, reading (not keeping, not
    // decoding) at most about byteBudget more bytes of the list; *complete
    // says whether the end of the list was reached within them. Lines
    // counted are never held, so none is too long here.
    qint64 countRemainingLines(qint64 byteBudget, bool *complete);

    bool failed() const { return !problem.isEmpty(); }
    // Why reading failed, in the device's words or ours.
    const QString &errorString() const { return problem; }
    // Line number (from 1) of the first line taken that held bytes making no
    // character in the list's encoding; 0 for none.
    qint64 firstUndecodableLine() const { return firstUndecodable; }
    // The encoding the list was found to be in, known after the first line.
    QStringConverter::Encoding encoding() const { return listEncoding; }
    // Whether the list, read as UTF-8 for want of a byte-order mark, begins
    // with a NUL in every other byte: UTF-16 saved without its mark.
    bool looksLikeUtf16WithoutBom() const;

private:
    void readChunk();
    void chooseEncoding();
    qsizetype findLineFeed(qsizetype from) const;
    qsizetype wholeUnits(qsizetype size) const;
    bool holdsText(qsizetype from, qsizetype to) const;
    QString decodeLine(QByteArrayView line);
    bool tooLong(qsizetype lineBytes);
    QString takeLine(qsizetype end, qsizetype next);

    QIODevice &device;
    const bool textModeBefore;
    const qsizetype chunkSize;
    QByteArray bytes;        // read, from the start of the current line on
    qsizetype lineStart = 0; // where the current line starts in bytes
    qsizetype scanned = 0;   // bytes from lineStart to here hold no line end
    QByteArray head;         // the first bytes of a list without a mark
    bool encodingKnown = false;
    bool marked = false; // the list began with a byte-order mark
    QStringConverter::Encoding listEncoding = QStringConverter::Utf8;
    int unit = 1;    // bytes of a code unit
    int lowByte = 0; // where in a unit its low byte stands
    bool ended = false;
    QString problem;
    qint64 linesTaken = 0;
    qint64 firstUndecodable = 0;
};

#endif // SMILELIST_H
