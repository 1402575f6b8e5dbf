// SPDX-License-Identifier: MIT
#include "smilelist.h"

#include <QIODevice>
#include <QObject>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray utf16LeBom("\xFF\xFE", 2);
const QByteArray utf16BeBom("\xFE\xFF", 2);
const QByteArray utf32LeBom("\xFF\xFE\x00\x00", 4);
const QByteArray utf32BeBom("\x00\x00\xFE\xFF", 4);

// Each chunk is decoded on its own: Qt's stateful UTF-8 decoder swallows the
// byte after a broken sequence that ends a chunk, so the chunks are cut where
// no character is unfinished instead. Stateless decoders would drop a BOM at
// the start of every chunk; the one BOM that is no text goes by hand.
const QStringDecoder::Flags chunkFlags =
    QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

// Bytes a UTF-8 sequence claims by its first byte; 1 for bytes that start none.
int utf8SequenceLength(uchar lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

bool isUtf8Continuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

bool everySecondByteNul(const QByteArray &bytes, qsizetype from, qsizetype length)
{
    for (qsizetype at = from; at < length; at += 2) {
        if (bytes.at(at) != '\0')
            return false;
    }
    return true;
}

// The first line with its LF and the byte after it (the LF's other half in
// UTF-16LE), at most 256 bytes, in whole pairs: one half of every pair NUL
// and the other not, as in UTF-16 text of Latin letters and signs.
bool nulInEveryOtherByte(const QByteArray &bytes)
{
    const qsizetype lineFeed = bytes.left(256).indexOf('\n');
    qsizetype length = lineFeed >= 0 ? qMin(lineFeed + 2, bytes.size()) : qMin<qsizetype>(bytes.size(), 256);
    length -= length % 2;
    return length >= 4 && everySecondByteNul(bytes, 0, length) != everySecondByteNul(bytes, 1, length);
}

} // namespace

SmileListReader::SmileListReader(QIODevice &device, qsizetype chunkSize)
    : device(device),
      textModeBefore(device.isTextModeEnabled()),
      chunkSize(qMax<qsizetype>(1, chunkSize)),
      utf8Decoder(QStringDecoder::Utf8, chunkFlags)
{
    device.setTextModeEnabled(false);
}

SmileListReader::~SmileListReader()
{
    device.setTextModeEnabled(textModeBefore);
}

std::optional<QString> SmileListReader::readLine()
{
    for (;;) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), scanned);
        if (lineFeed >= 0 && nextLineTooLong(false))
            return std::nullopt;
        if (lineFeed >= 0) {
            QString line = text.mid(lineStart, lineFeed - lineStart);
            lineStart = scanned = lineFeed + 1;
            ++linesTaken;
            return line;
        }
        scanned = text.size();
        if (!failed() && nextLineTooLong(true))
            return std::nullopt;
        if (ended)
            break;
        readChunk();
    }
    // A last line without a line end is a line all the same; one that a
    // failed read cut off is not.
    if (failed() || lineStart == text.size())
        return std::nullopt;
    QString line = text.mid(lineStart);
    lineStart = scanned = text.size();
    ++linesTaken;
    return line;
}

qint64 SmileListReader::countRemainingLines(qint64 byteBudget, bool *complete)
{
    qint64 lines = 0;
    bool partLine = false;
    qint64 read = 0;
    for (;;) {
        const qsizetype rest = text.size() - lineStart;
        if (rest > 0) {
            const QStringView unread = QStringView(text).mid(lineStart);
            lines += unread.count(QLatin1Char('\n'));
            partLine = !unread.endsWith(QLatin1Char('\n'));
        }
        // What is counted is dropped: the count needs no text kept.
        lineStart = scanned = text.size();
        if (ended || read >= byteBudget)
            break;
        readChunk();
        read += chunkSize;
    }
    *complete = ended && !failed();
    return lines + (partLine ? 1 : 0);
}

// Reads one more chunk and decodes all of it that forms whole characters;
// notes when nothing more will come: the end of the list or a failed read.
void SmileListReader::readChunk()
{
    // Only the unfinished current line is kept from what was decoded before.
    text.remove(0, lineStart);
    scanned -= lineStart;
    lineStart = 0;

    const qsizetype kept = bytes.size();
    bytes.resize(kept + chunkSize);
    const qint64 got = device.read(bytes.data() + kept, chunkSize);
    bytes.resize(kept + qMax<qint64>(got, 0));
    if (got < 0) {
        problem = device.errorString();
        ended = true;
        return;
    }
    const bool atEnd = got == 0;
    if (!encodingKnown) {
        // A BOM is up to four bytes long; tiny chunks wait for all of them.
        if (bytes.size() < utf32LeBom.size() && !atEnd)
            return;
        chooseEncoding();
    }
    const qsizetype complete = completePrefixLength(atEnd);
    noteLineBytes(complete);
    qsizetype badLine = -1;
    QString decoded = decode(bytes.left(complete), &badLine);
    bytes.remove(0, complete);
    // The text held no LF before this chunk, so lines count from the current one.
    if (badLine >= 0)
        noteUndecodable(badLine);
    decoded.remove(QLatin1Char('\r'));
    text += decoded;
    ended = atEnd;
}

void SmileListReader::chooseEncoding()
{
    encodingKnown = true;
    // Longest first: FF FE 00 00 is UTF-32, as a text stream takes it.
    if (bytes.startsWith(utf32LeBom) || bytes.startsWith(utf32BeBom)) {
        listEncoding = bytes.startsWith(utf32LeBom) ? QStringConverter::Utf32LE : QStringConverter::Utf32BE;
        bytes.remove(0, utf32LeBom.size());
    } else if (bytes.startsWith(utf16LeBom) || bytes.startsWith(utf16BeBom)) {
        listEncoding = bytes.startsWith(utf16LeBom) ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        bytes.remove(0, utf16LeBom.size());
        utf16Decoder = QStringDecoder(listEncoding, chunkFlags);
    } else {
        listEncoding = QStringConverter::Utf8;
        if (bytes.startsWith(utf8Bom))
            bytes.remove(0, utf8Bom.size());
        else
            utf16WithoutBom = nulInEveryOtherByte(bytes);
    }
}

// How many of the bytes form whole characters; at the end of the list, all
// of them (an unfinished character then decodes to U+FFFD).
qsizetype SmileListReader::completePrefixLength(bool atEnd) const
{
    const qsizetype size = bytes.size();
    if (atEnd)
        return size;
    switch (listEncoding) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: return size - size % 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: return size - size % 4;
    default: break;
    }
    // The last lead byte within reach of the end decides: when its sequence
    // would run past the end, the chunk stops before it.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const uchar byte = uchar(bytes.at(size - back));
        if (isUtf8Continuation(byte))
            continue;
        return utf8SequenceLength(byte) > back ? size - back : size;
    }
    return size;
}

QString SmileListReader::decode(const QByteArray &chunk, qsizetype *firstBadLine)
{
    switch (listEncoding) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: {
        QString decoded = utf16Decoder(chunk);
        // Only a byte left over at the end makes no UTF-16 character.
        if (chunk.size() % 2 != 0) {
            decoded.append(QChar::ReplacementCharacter);
            *firstBadLine = decoded.count(QLatin1Char('\n'));
        }
        return decoded;
    }
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: return decodeUtf32(chunk, firstBadLine);
    default: return decodeUtf8(chunk, firstBadLine);
    }
}

QString SmileListReader::decodeUtf8(const QByteArray &chunk, qsizetype *firstBadLine)
{
    QString decoded = utf8Decoder(chunk);
    if (!utf8Decoder.hasError())
        return decoded;
    // LF is never part of a UTF-8 sequence, so the lines decode alike on
    // their own; the first that fails alone holds the first bad byte.
    QStringDecoder lineDecoder(QStringDecoder::Utf8, chunkFlags);
    const QList<QByteArray> lines = chunk.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Decoding happens when the result becomes a string.
        const QString line = lineDecoder(lines.at(i));
        if (lineDecoder.hasError()) {
            *firstBadLine = i;
            break;
        }
    }
    utf8Decoder.resetState();
    return decoded;
}

// By hand: Qt's UTF-32 decoder turns a value above U+10FFFF into two
// unrelated surrogates instead of a replacement character.
QString SmileListReader::decodeUtf32(const QByteArray &chunk, qsizetype *firstBadLine) const
{
    const bool littleEndian = listEncoding == QStringConverter::Utf32LE;
    QString decoded;
    decoded.reserve(chunk.size() / 4 + 1);
    qsizetype lineFeeds = 0;
    const auto markBad = [&] {
        if (*firstBadLine < 0)
            *firstBadLine = lineFeeds;
        decoded.append(QChar::ReplacementCharacter);
    };
    qsizetype at = 0;
    for (; at + 4 <= chunk.size(); at += 4) {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uchar byte = uchar(chunk.at(at + (littleEndian ? 3 - i : i)));
            value = (value << 8) | byte;
        }
        if (value > 0x10FFFF) {
            markBad();
            continue;
        }
        if (value == U'\n')
            ++lineFeeds;
        const QChar pair[2] = {QChar::highSurrogate(value), QChar::lowSurrogate(value)};
        if (QChar::requiresSurrogates(value))
            decoded.append(pair, 2);
        else
            decoded.append(QChar(char16_t(value)));
    }
    if (at < chunk.size())
        markBad();
    return decoded;
}

// Counted in the list's own bytes, before decoding, so that the limit means
// the same whatever the encoding makes of them.
void SmileListReader::noteLineBytes(qsizetype decodedBytes)
{
    int unit = 1;
    int lowByte = 0; // where in a unit the LF's byte stands
    switch (listEncoding) {
    case QStringConverter::Utf16LE: unit = 2; break;
    case QStringConverter::Utf16BE:
        unit = 2;
        lowByte = 1;
        break;
    case QStringConverter::Utf32LE: unit = 4; break;
    case QStringConverter::Utf32BE:
        unit = 4;
        lowByte = 3;
        break;
    default: break;
    }
    const QByteArrayView chunk(bytes.constData(), decodedBytes);
    qsizetype lineFrom = 0;
    for (qsizetype at = chunk.indexOf('\n'); at >= 0; at = chunk.indexOf('\n', at + 1)) {
        const qsizetype unitStart = at - lowByte;
        if (unitStart < 0 || unitStart % unit != 0
            || chunk.sliced(unitStart, qMin<qsizetype>(unit, chunk.size() - unitStart)).count('\0')
                != unit - 1)
            continue;
        ++linesInBytes;
        if (firstLongLine == 0 && unfinishedLineBytes + (unitStart - lineFrom) > maxListLineBytes)
            firstLongLine = linesInBytes;
        unfinishedLineBytes = 0;
        lineFrom = unitStart + unit;
    }
    unfinishedLineBytes += decodedBytes - lineFrom;
}

// unfinished: the next line's LF has not come yet, so its bytes so far are
// the bytes after the list's last LF.
bool SmileListReader::nextLineTooLong(bool unfinished)
{
    const int number = linesTaken + 1;
    if (firstLongLine != number && !(unfinished && unfinishedLineBytes > maxListLineBytes))
        return false;
    problem = QObject::tr("line %1 is longer than %2 bytes").arg(number).arg(maxListLineBytes);
    ended = true;
    return true;
}

void SmileListReader::noteUndecodable(qsizetype lineInChunk)
{
    undecodable = true;
    if (firstUndecodable == 0)
        firstUndecodable = linesTaken + 1 + int(lineInChunk);
}
