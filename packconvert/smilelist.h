// SPDX-License-Identifier: MIT
#ifndef SMILELIST_H
#define SMILELIST_H

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>

#include <optional>

class QIODevice;

// Longest list line taken, in bytes before its LF: real lines are under a
// kilobyte, and a line is held whole while it is converted.
constexpr qint64 maxListLineBytes = qint64(1) << 20;

// Reads a smile list line by line straight from its device, decoding as it
// goes, so that memory stays bounded by the longest line taken and nothing
// after the last line asked for is read (beyond one chunk).
//
// Decoding: a list that begins with a UTF-16 or UTF-32 byte-order mark is read
// in that encoding, any other list as UTF-8 with a leading byte-order mark
// dropped. Bytes that make no character, an unfinished character at the very
// end among them, become U+FFFD. Every carriage return is dropped after
// decoding, as a list opened in text mode has always lost them, so CR LF and
// LF lists read alike while a CR inside a broken sequence cannot join its
// neighbours into a character that was never there. Lines end at LF; a last
// line without one is a line all the same.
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

    // Counts the lines after the ones taken, reading (not keeping) at most
    // about byteBudget more bytes of the list; *complete says whether the
    // end of the list was reached within them. Lines counted are never held,
    // so none is too long here.
    qint64 countRemainingLines(qint64 byteBudget, bool *complete);

    bool failed() const { return !problem.isEmpty(); }
    // Why reading failed, in the device's words or ours.
    const QString &errorString() const { return problem; }
    // Whether any bytes so far made no character in the list's encoding.
    bool hadUndecodableBytes() const { return undecodable; }
    // Line number (from 1) of the first line holding such bytes; 0 for none.
    // It may lie ahead of the lines taken so far, within the chunk read last.
    int firstUndecodableLine() const { return firstUndecodable; }
    // The encoding the list was found to be in, known after the first line.
    QStringConverter::Encoding encoding() const { return listEncoding; }
    // Whether the list, without a byte-order mark, has a NUL in every other
    // byte of its first line: UTF-16 saved without a mark, which reads as
    // UTF-8 with a NUL beside every character. Known after the first line.
    bool looksLikeUtf16WithoutBom() const { return utf16WithoutBom; }

private:
    void readChunk();
    void chooseEncoding();
    qsizetype completePrefixLength(bool atEnd) const;
    QString decode(const QByteArray &chunk, qsizetype *firstBadLine);
    QString decodeUtf8(const QByteArray &chunk, qsizetype *firstBadLine);
    QString decodeUtf32(const QByteArray &chunk, qsizetype *firstBadLine) const;
    void noteUndecodable(qsizetype lineInChunk);
    void noteLineBytes(qsizetype decodedBytes);
    bool nextLineTooLong(bool unfinished);

    QIODevice &device;
    const bool textModeBefore;
    const qsizetype chunkSize;
    QByteArray bytes;        // read but not decoded yet: an unfinished character
    QString text;            // decoded: the current line, maybe lines after it
    qsizetype lineStart = 0; // where the current line starts in text
    qsizetype scanned = 0;   // text from lineStart to here holds no LF
    QStringDecoder utf8Decoder;
    QStringDecoder utf16Decoder;
    bool encodingKnown = false;
    QStringConverter::Encoding listEncoding = QStringConverter::Utf8;
    bool utf16WithoutBom = false;
    bool ended = false;
    QString problem;
    qint64 unfinishedLineBytes = 0; // bytes of the list after its last LF so far
    int linesInBytes = 0;           // LFs among the bytes decoded so far
    int firstLongLine = 0;          // number of the first line over the limit; 0: none yet
    bool undecodable = false;
    int linesTaken = 0;
    int firstUndecodable = 0;
};

#endif // SMILELIST_H
