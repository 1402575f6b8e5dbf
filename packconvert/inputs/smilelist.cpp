// SPDX-License-Identifier: MIT
#include "inputs/smilelist.h"

#include <QIODevice>
#include <QObject>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace {

// How many of a list's first bytes tell whether it is UTF-16 without its mark.
const qsizetype headBytes = 256;

// Qt 6.4's UTF-16 decoder hands lone surrogates through as they are.
bool replaceLoneSurrogates(QString &text)
{
    bool replaced = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!text.at(at).isSurrogate())
            continue;
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            ++at;
            continue;
        }
        text[at] = QChar::ReplacementCharacter;
        replaced = true;
    }
    return replaced;
}

// By hand: Qt 6.4's UTF-32 decoder turns a value above U+10FFFF into two
// unrelated surrogates and hands a surrogate value through, with no error.
QString decodeUtf32(QByteArrayView bytes, bool bigEndian, bool *bad)
{
    QString decoded;
    decoded.reserve(bytes.size() / 4 + 1);
    qsizetype at = 0;
    for (; at + 4 <= bytes.size(); at += 4) {
        const char32_t value = bigEndian ? qFromBigEndian<quint32>(bytes.data() + at)
                                         : qFromLittleEndian<quint32>(bytes.data() + at);
        if (value > 0x10FFFF || QChar::isSurrogate(value)) {
            decoded.append(QChar::ReplacementCharacter);
            *bad = true;
        } else {
            decoded.append(QStringView(QChar::fromUcs4(value)));
        }
    }
    if (at < bytes.size()) {
        decoded.append(QChar::ReplacementCharacter);
        *bad = true;
    }
    return decoded;
}

} // namespace

SmileListReader::SmileListReader(QIODevice &device, qsizetype chunkSize)
    : device(device), textModeBefore(device.isTextModeEnabled()), chunkSize(qMax<qsizetype>(1, chunkSize))
{
    device.setTextModeEnabled(false);
}

SmileListReader::~SmileListReader()
{
    device.setTextModeEnabled(textModeBefore);
}

std::optional<QString> SmileListReader::readLine()
{
    while (!encodingKnown)
        readChunk();
    for (;;) {
        if (failed())
            return std::nullopt;
        const qsizetype lineFeed = findLineFeed(scanned);
        if (lineFeed >= 0)
            return tooLong(textBytes(lineStart, lineFeed))
                ? std::nullopt
                : std::optional(takeLine(lineFeed, lineFeed + unit));
        scanned = lineStart + wholeUnits(bytes.size() - lineStart);
        if (tooLong(textBytes(lineStart, bytes.size())) || ended)
            break;
        readChunk();
    }
    // A last line without a line end is a line all the same, unless carriage
    // returns are all it holds; one that a failed read cut off is not.
    if (failed() || !holdsText(lineStart, bytes.size()))
        return std::nullopt;
    return takeLine(bytes.size(), bytes.size());
}

qint64 SmileListReader::countRemainingLines(qint64 byteBudget, bool *complete)
{
    while (!encodingKnown)
        readChunk();
    qint64 lines = 0;
    bool textAfterLast = false;
    for (qint64 read = 0;; read += chunkSize) {
        const qsizetype whole = wholeUnits(bytes.size());
        qsizetype next = lineStart;
        if (unit == 1) {
            // The common case at the speed of memory.
            lines += std::count(bytes.cbegin() + lineStart, bytes.cbegin() + whole, '\n');
            next = qMax(next, bytes.lastIndexOf('\n') + 1);
        } else {
            for (qsizetype at = findLineFeed(next); at >= 0; at = findLineFeed(next)) {
                ++lines;
                next = at + unit;
            }
        }
        textAfterLast = (next == lineStart && textAfterLast) || holdsText(next, whole);
        // What is counted is dropped: the count needs no text kept.
        lineStart = scanned = whole;
        if (ended || failed() || read >= byteBudget)
            break;
        readChunk();
    }
    *complete = ended && !failed();
    // A byte left over that makes no whole unit would be a U+FFFD of its own.
    return lines + (textAfterLast || (ended && lineStart < bytes.size()) ? 1 : 0);
}

bool SmileListReader::looksLikeUtf16WithoutBom() const
{
    const qsizetype units = qMin(head.size(), headBytes) / 2;
    if (marked || units < 2)
        return false;
    bool evenNul = true;
    bool oddNul = true;
    for (qsizetype at = 0; at < units; ++at) {
        evenNul = evenNul && head.at(2 * at) == '\0';
        oddNul = oddNul && head.at(2 * at + 1) == '\0';
    }
    return evenNul != oddNul;
}

// Reads one more chunk after what is kept of the current line; notes when
// nothing more will come: the end of the list or a failed read.
void SmileListReader::readChunk()
{
    bytes.remove(0, lineStart);
    scanned -= lineStart;
    lineStart = 0;

    const qsizetype kept = bytes.size();
    bytes.resize(kept + chunkSize);
    const qint64 got = device.read(bytes.data() + kept, chunkSize);
    bytes.resize(kept + qMax<qint64>(got, 0));
    if (got < 0)
        problem = device.errorString();
    ended = got <= 0;
    if (!marked && head.size() < headBytes)
        head.append(bytes.constData() + kept, qMin<qsizetype>(bytes.size() - kept, headBytes - head.size()));
    // A mark is up to four bytes long; tiny chunks wait for all of them.
    if (!encodingKnown && (bytes.size() >= 4 || ended))
        chooseEncoding();
}

void SmileListReader::chooseEncoding()
{
    encodingKnown = true;
    // Longest first: FF FE 00 00 is UTF-32, as a text stream takes it.
    struct Mark
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
        int unit;
        int lowByte;
    };
    const Mark marks[] = {{QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE, 4, 0},
                          {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE, 4, 3},
                          {"\xFF\xFE", QStringConverter::Utf16LE, 2, 0},
                          {"\xFE\xFF", QStringConverter::Utf16BE, 2, 1},
                          {"\xEF\xBB\xBF", QStringConverter::Utf8, 1, 0}};
    for (const Mark &mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            listEncoding = mark.encoding;
            unit = mark.unit;
            lowByte = mark.lowByte;
            bytes.remove(0, mark.bytes.size());
            marked = true;
            return;
        }
    }
}

qsizetype SmileListReader::wholeUnits(qsizetype size) const
{
    return size - size % unit;
}

// Where the next LF code unit starts, from an offset on a unit's start; -1
// when the bytes at hand hold none. The bytes held start on a unit's start.
qsizetype SmileListReader::findLineFeed(qsizetype from) const
{
    const qsizetype end = wholeUnits(bytes.size());
    for (qsizetype at = bytes.indexOf('\n', from + lowByte); at >= 0 && at < end;
         at = bytes.indexOf('\n', at + 1)) {
        const qsizetype unitStart = at - lowByte;
        if (unitStart % unit == 0 && QByteArrayView(bytes).sliced(unitStart, unit).count('\0') == unit - 1)
            return unitStart;
    }
    return -1;
}

// Whether the code units in [from, to) are anything but carriage returns.
bool SmileListReader::holdsText(qsizetype from, qsizetype to) const
{
    for (qsizetype at = from; at < to; at += unit) {
        const QByteArrayView code = QByteArrayView(bytes).sliced(at, qMin<qsizetype>(unit, to - at));
        if (code.size() < unit || code.at(lowByte) != '\r' || code.count('\0') != unit - 1)
            return true;
    }
    return false;
}

// The bytes of a line's text in [from, to), whole code units only: a CR at
// the end may be the CR of a CR LF, which is no text of the line, and a part
// of a unit after it may be the start of its LF.
qsizetype SmileListReader::textBytes(qsizetype from, qsizetype to) const
{
    const qsizetype whole = wholeUnits(to - from);
    return whole >= unit && !holdsText(from + whole - unit, from + whole) ? whole - unit : whole;
}

// Counted in the list's own bytes, before decoding, so that the limit means
// the same whatever the encoding makes of them.
bool SmileListReader::tooLong(qsizetype lineBytes)
{
    if (lineBytes <= maxListLineBytes || failed())
        return failed();
    problem = QObject::tr("line %1 is longer than %2 bytes").arg(linesTaken + 1).arg(maxListLineBytes);
    ended = true;
    return true;
}

QString SmileListReader::takeLine(qsizetype end, qsizetype next)
{
    QString line = decodeLine(QByteArrayView(bytes).sliced(lineStart, end - lineStart));
    lineStart = scanned = next;
    return line;
}

QString SmileListReader::decodeLine(QByteArrayView line)
{
    ++linesTaken;
    bool bad = false;
    QString text;
    if (unit == 4) {
        text = decodeUtf32(line, lowByte != 0, &bad);
    } else {
        // Stateless: the line is all there is. Converting the initial mark
        // keeps a second one, which is text.
        QStringDecoder decoder(listEncoding,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // A byte left over after the last whole unit is ours to replace:
        // Qt 6.4 replaces it only after a whole unit, and with no error.
        const bool halfUnit = line.size() % unit != 0;
        text = decoder(line.first(line.size() - line.size() % unit));
        if (halfUnit)
            text.append(QChar::ReplacementCharacter);
        bad = decoder.hasError() || halfUnit;
        bad = replaceLoneSurrogates(text) || bad;
    }
    if (bad && firstUndecodable == 0)
        firstUndecodable = linesTaken;
    text.remove(QLatin1Char('\r'));
    return text;
}
