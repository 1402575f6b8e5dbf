// SPDX-License-Identifier: MIT
#include "inputs/smilelist.h"

#include <QIODevice>
#include <QObject>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace {

// How many of a list's first bytes tell whether it is UTF-16 without its mark.
const qsizetype headBytes = 64 * 1024;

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

// The UTF-16 code unit at a unit's start, its low byte at lowByte.
char16_t unitAt(QByteArrayView bytes, qsizetype at, int lowByte)
{
    return char16_t(uchar(bytes.at(at + lowByte)) | uchar(bytes.at(at + 1 - lowByte)) << 8);
}

// Whether the whole units hold no surrogate without its partner; a high one
// at the very end may have its partner in the bytes after these.
bool pairsSurrogates(QByteArrayView bytes, int lowByte)
{
    const qsizetype end = bytes.size() - bytes.size() % 2;
    for (qsizetype at = 0; at < end; at += 2) {
        const char16_t code = unitAt(bytes, at, lowByte);
        if (QChar::isLowSurrogate(code))
            return false;
        if (!QChar::isHighSurrogate(code))
            continue;
        if (at + 2 >= end)
            return true;
        if (!QChar::isLowSurrogate(unitAt(bytes, at + 2, lowByte)))
            return false;
        at += 2;
    }
    return true;
}

qsizetype lineFeedUnits(QByteArrayView bytes, int lowByte)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
        count += unitAt(bytes, at, lowByte) == u'\n';
    return count;
}

// Whether every NUL byte stands where UTF-16 with this low byte puts the
// high byte of a Latin character, as in a line without a line end.
bool nulsOnlyAsHighBytes(QByteArrayView bytes, int lowByte)
{
    bool any = false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (bytes.at(at) != '\0')
            continue;
        if (at % 2 == lowByte)
            return false;
        any = true;
    }
    return any && bytes.size() >= 4;
}

// The low byte's place (0: UTF-16LE, 1: UTF-16BE) when the first bytes of a
// list without a mark read as UTF-16: they hold NUL bytes (UTF-8 text has
// none), their line ends are LF units in one byte order and not the other,
// and no surrogate stands alone. Without a line end in them, the NULs alone
// tell, all of them high bytes of the one order. Nothing when they read as
// UTF-8.
std::optional<int> utf16LowByteOf(QByteArrayView first)
{
    if (!first.contains('\0'))
        return std::nullopt;
    const qsizetype littleEnds = lineFeedUnits(first, 0);
    const qsizetype bigEnds = lineFeedUnits(first, 1);
    std::optional<int> low;
    if (littleEnds > 0 && bigEnds == 0)
        low = 0;
    else if (bigEnds > 0 && littleEnds == 0)
        low = 1;
    else if (!first.contains('\n') && nulsOnlyAsHighBytes(first, 0) != nulsOnlyAsHighBytes(first, 1))
        low = nulsOnlyAsHighBytes(first, 0) ? 0 : 1;
    if (low && !pairsSurrogates(first, *low))
        return std::nullopt;
    return low;
}

// A CR followed by text on its line ends a line where the old Mac OS ended
// lines; CRs before the LF (CR LF, or CR CR LF after a second conversion) end
// none.
bool holdsInnerCr(const QString &line)
{
    qsizetype textEnd = line.size();
    while (textEnd > 0 && line.at(textEnd - 1) == QLatin1Char('\r'))
        --textEnd;
    return QStringView(line).first(textEnd).contains(QLatin1Char('\r'));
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
    if (!encodingKnown)
        chooseEncoding();
}

// Until the encoding is known nothing is taken, so the bytes held are the
// list's first ones.
void SmileListReader::chooseEncoding()
{
    // A mark is up to four bytes long; tiny chunks wait for all of them.
    if (bytes.size() < 4 && !ended)
        return;
    if (takeMark()) {
        encodingKnown = true;
        return;
    }
    const std::optional<qsizetype> evidence = unmarkedEvidenceEnd();
    if (!evidence)
        return;
    encodingKnown = true;
    if (const std::optional<int> low = utf16LowByteOf(QByteArrayView(bytes).first(*evidence))) {
        listEncoding = *low == 0 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        unit = 2;
        lowByte = *low;
        unmarkedUtf16 = true;
    }
}

// How many of the first bytes of a list without a mark tell its encoding,
// once enough of them are held; nothing while more must be read. A list
// whose first line end shows no NUL beside it and none before it is UTF-8
// at once, so that a plain list is read no further than its first line.
std::optional<qsizetype> SmileListReader::unmarkedEvidenceEnd()
{
    const qsizetype held = bytes.size();
    // Each byte is looked at once, however small the chunks.
    for (; headScanned < qMin(held, headBytes); ++headScanned) {
        const qsizetype at = headScanned;
        if (bytes.at(at) != '\n') {
            headNul = headNul || bytes.at(at) == '\0';
            continue;
        }
        // An LF in an odd place ends a UTF-16BE unit or none; in an even
        // place the byte after it tells whether it ends a UTF-16LE one.
        if (at % 2 == 1) {
            if (headNul && bytes.at(at - 1) != '\0')
                continue;
            return at + 1;
        }
        if (at + 1 == held)
            return ended ? std::optional(held) : std::nullopt;
        if (bytes.at(at + 1) == '\0' || !headNul)
            return at + 2;
    }
    if (held >= headBytes || ended)
        return qMin(held, headBytes);
    return std::nullopt;
}

bool SmileListReader::takeMark()
{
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
            return true;
        }
    }
    return false;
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
    if (firstInnerCr == 0 && holdsInnerCr(text))
        firstInnerCr = linesTaken;
    text.remove(QLatin1Char('\r'));
    return text;
}
