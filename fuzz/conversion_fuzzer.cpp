// SPDX-License-Identifier: MIT
// The pack writer on any smile list, over a sheet of 144 cells made here.
//
// Input: byte 0 sets the run up, the rest is the smile list as the file holds it.
//   bit 0    escaping off (the -up switch); the pack name stays escaped
//   bit 1    one icon file counts as an input kept in the pack directory
//   bits 2-7 which one: icon 1 + 2 * value, so both batches of 64 are reached;
//            also the chunk size (1 + value) at which the list is read once
//            more on its own, so that characters cut between reads are tried
//
// The oracle derives from the list alone what the pack must hold: the icon
// entries read back from the document with QXmlStreamReader, and the PNG
// files read back from disk, pixel by pixel against the sheet. With escaping
// on, the document must be well-formed whatever the list holds.

#include "fuzzsupport.h"
#include "inputs/smilelist.h"
#include "pack/packwriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <sys/stat.h>

namespace {

const int cellsPerRow = 16;
const int cellSide = 2;
// More rows than one batch of 64 icons fills, so that the step from one batch
// to the next is reached.
const int cellRows = 9;
const int cellCount = cellsPerRow * cellRows;
const QByteArray utf8Bom("\xEF\xBB\xBF");
const QByteArray keptContent("an input of the pack, not to be written over\n");

// Every pixel differs from every other (red from x, green from y), so a cell
// taken from the wrong place, or shifted by one pixel, shows. The extra pixel
// row below the grid is never part of a cell.
QImage makeSheet()
{
    QImage sheet(cellsPerRow * cellSide, cellRows * cellSide + 1, QImage::Format_ARGB32);
    for (int y = 0; y < sheet.height(); ++y) {
        for (int x = 0; x < sheet.width(); ++x)
            sheet.setPixel(x, y, qRgba(x * 8, y * 13, 255 - x * 5, 255 - y * 6 - x));
    }
    return sheet;
}

const QImage &sheet()
{
    static const QImage picture = makeSheet();
    return picture;
}

QString iconFile(int icon)
{
    QString number = QString::number(icon);
    while (number.size() < 3)
        number.prepend(QLatin1Char('0'));
    return number + QStringLiteral(".png");
}

QString iconFilePath(int icon)
{
    return fuzz::packDirectory() + QLatin1Char('/') + iconFile(icon);
}

// Each code unit of a surrogate that has no other half, as U+FFFD.
QString withLoneSurrogatesReplaced(QString text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
            ++at;
        else if (text.at(at).isSurrogate())
            text[at] = QChar::ReplacementCharacter;
    }
    return text;
}

// The list's text as the user sees it: a list starting with a UTF-32 or
// UTF-16 byte-order mark in that encoding, any other as UTF-8 with a leading
// byte-order mark dropped; bytes that make no character (an unfinished one at
// the very end, a lone surrogate, a surrogate value in UTF-32 too) as U+FFFD.
// Decoded whole, where the program decodes line by line.
QString textOf(QByteArray bytes)
{
    const QStringDecoder::Flags whole =
        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless;
    const auto startsWith = [&](const char *bom, int size) {
        return bytes.startsWith(QByteArray(bom, size));
    };
    if (startsWith("\xFF\xFE\0\0", 4) || startsWith("\0\0\xFE\xFF", 4)) {
        const bool little = bytes.at(0) != 0;
        bytes.remove(0, 4);
        QString text;
        for (qsizetype at = 0; at < bytes.size(); at += 4) {
            if (at + 4 > bytes.size()) {
                text += QChar(QChar::ReplacementCharacter);
                break;
            }
            quint32 value = 0;
            for (int i = 0; i < 4; ++i)
                value |= quint32(quint8(bytes.at(at + i))) << (little ? 8 * i : 24 - 8 * i);
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                text += QChar(QChar::ReplacementCharacter);
            else if (value >= 0x10000)
                text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&value), 1);
            else
                text += QChar(char16_t(value));
        }
        return text;
    }
    if (startsWith("\xFF\xFE", 2) || startsWith("\xFE\xFF", 2)) {
        const bool little = bytes.at(0) == '\xFF';
        bytes.remove(0, 2);
        const bool odd = bytes.size() % 2 != 0;
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, whole);
        const QString text = withLoneSurrogatesReplaced(decoder(bytes.left(bytes.size() - (odd ? 1 : 0))));
        return odd ? text + QChar(QChar::ReplacementCharacter) : text;
    }
    if (bytes.startsWith(utf8Bom))
        bytes.remove(0, utf8Bom.size());
    QStringDecoder decoder(QStringDecoder::Utf8, whole);
    return decoder(bytes);
}

// Every CR dropped (the list is opened in text mode), after decoding; split
// at LF, a last line without LF counted.
QStringList linesOf(const QByteArray &bytes)
{
    QString text = textOf(bytes);
    text.remove(QLatin1Char('\r'));
    QStringList lines;
    QString line;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// Written out piece by piece rather than with QString::split, so that it
// does not share its reading of the rule with textCodesOfLine.
QStringList codesOf(const QString &line)
{
    QStringList nonEmpty;
    QString first;
    QString piece;
    int pieces = 0;
    for (int i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line.at(i) == QLatin1Char('\t')) {
            if (pieces == 0)
                first = piece;
            ++pieces;
            if (!piece.isEmpty())
                nonEmpty.append(piece);
            piece.clear();
        } else {
            piece += line.at(i);
        }
    }
    if (pieces > 1)
        nonEmpty.append(first);
    return nonEmpty;
}

// Char ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool holdsOnlyXmlChars(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            return false;
    }
    return true;
}

// The text as the writer must put it with escaping on: every code unit XML
// cannot hold (a lone surrogate among them) as U+FFFD.
QString writtenWithEscaping(const QString &text)
{
    QString written;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            written += c;
            written += text.at(++i);
        } else if (c.isSurrogate() || !isXmlChar(c.unicode())) {
            written += QChar(QChar::ReplacementCharacter);
        } else {
            written += c;
        }
    }
    return written;
}

// Text written without escaping is still well-formed character data when it
// holds neither markup starts nor the CDATA end.
bool isPlainCharData(const QString &text)
{
    return !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&'))
        && !text.contains(QLatin1String("]]>"));
}

struct Run
{
    QByteArray list;
    bool escaping = true;
    int keptIcon = 0; // 0: none
};

struct Converted
{
    Outcome result;
    QByteArray document;
    bool documentLeft = false; // an icondef.xml stands in the pack
};

// One run of the pack writer, as the driver hands it the list.
Converted convert(const Run &run)
{
    fuzz::removeIcons(fuzz::packDirectory(), cellCount);
    PackRequest request;
    request.packName = fuzz::packDirectory();
    request.escapingOff = !run.escaping;
    request.listName = QStringLiteral("smiles.txt");
    if (run.keptIcon > 0) {
        QFile kept(iconFilePath(run.keptIcon));
        fuzz::check(kept.open(QIODevice::WriteOnly) && kept.write(keptContent) == keptContent.size(),
                    QStringLiteral("cannot write ") + kept.fileName());
        kept.close();
        struct stat status
        {
        };
        fuzz::check(::stat(QFile::encodeName(kept.fileName()).constData(), &status) == 0,
                    QStringLiteral("cannot stat ") + kept.fileName());
        request.inputs.append(FileIdentity{status.st_dev, status.st_ino});
    }

    QByteArray listBytes = run.list;
    QBuffer listFile(&listBytes);
    listFile.open(QIODevice::ReadOnly | QIODevice::Text);
    Converted outcome;
    const Result<PackFacts> written = writePack(request, sheet(), listFile);
    outcome.result = written ? Outcome::Converted : written.failure().outcome;
    QFile document(fuzz::packDirectory() + QStringLiteral("/icondef.xml"));
    outcome.documentLeft = document.exists();
    if (written) {
        fuzz::check(document.open(QIODevice::ReadOnly), QStringLiteral("no icondef.xml"));
        outcome.document = document.readAll();
    }
    return outcome;
}

// The list read on its own at a small chunk size gives the same lines.
QString chunkedMismatch(const QByteArray &list, int chunkSize, const QStringList &lines)
{
    QByteArray bytes = list;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly | QIODevice::Text);
    SmileListReader reader(device, chunkSize);
    for (int i = 0; i < lines.size(); ++i) {
        const std::optional<QString> line = reader.readLine();
        if (!line)
            return QStringLiteral("chunks of %1: the list ends after %2 lines").arg(chunkSize).arg(i);
        if (*line != lines.at(i))
            return QStringLiteral("chunks of %1: line %2 is %3")
                .arg(chunkSize)
                .arg(i + 1)
                .arg(fuzz::visible(*line));
    }
    return reader.readLine() ? QStringLiteral("chunks of %1: more lines than the rules give").arg(chunkSize)
                             : QString();
}

// Reads the document token by token; whitespace between elements is layout.
class DocumentCheck
{
public:
    explicit DocumentCheck(const QByteArray &document) : reader(document) { }

    QString error;

    bool startOf(const QString &name, int attributes = 0)
    {
        if (!next(QXmlStreamReader::StartElement) || !named(name))
            return false;
        if (reader.attributes().size() != attributes)
            return fault(QStringLiteral("<%1> has %2 attributes").arg(name).arg(reader.attributes().size()));
        return true;
    }
    bool endOf(const QString &name) { return next(QXmlStreamReader::EndElement) && named(name); }
    bool textIs(const QString &expected)
    {
        const QString text = reader.readElementText();
        if (reader.hasError())
            return fault(QStringLiteral("reading element text"));
        if (text != expected)
            return fault(
                QStringLiteral("text %1, expected %2").arg(fuzz::visible(text), fuzz::visible(expected)));
        return true;
    }
    bool attributeIs(const QString &name, const QString &expected)
    {
        const QString value = reader.attributes().value(name).toString();
        return value == expected || fault(QStringLiteral("attribute %1=%2").arg(name, fuzz::visible(value)));
    }
    bool endsCompletely()
    {
        if (!next(QXmlStreamReader::EndDocument))
            return false;
        return !reader.hasError() || fault(QStringLiteral("error after the end"));
    }

private:
    QXmlStreamReader reader;

    bool fault(const QString &what)
    {
        error = QStringLiteral("line %1 column %2: %3 (reader: %4)")
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber())
                    .arg(what, reader.errorString());
        return false;
    }
    void skipLayout()
    {
        do
            reader.readNext();
        while (reader.tokenType() == QXmlStreamReader::StartDocument
               || (reader.tokenType() == QXmlStreamReader::Characters && reader.isWhitespace()));
    }
    bool next(QXmlStreamReader::TokenType wanted)
    {
        skipLayout();
        if (reader.tokenType() != wanted)
            return fault(
                QStringLiteral("token %1 where %2 was due").arg(reader.tokenString()).arg(int(wanted)));
        return true;
    }
    bool named(const QString &name)
    {
        return reader.name() == name
            || fault(QStringLiteral("element %1 where %2 was due").arg(reader.name().toString(), name));
    }
};

// Empty when the outcome is what the lines give; else what differs.
QString mismatch(const Run &run, const QStringList &lines, const Converted &outcome)
{
    const int icons = std::min<int>(int(lines.size()), cellCount);
    const bool stopsAtKept = run.keptIcon >= 1 && run.keptIcon <= icons;
    const int complete = stopsAtKept ? run.keptIcon - 1 : icons;

    const Outcome expected = stopsAtKept ? Outcome::WriteFailed : Outcome::Converted;
    if (outcome.result != expected)
        return QStringLiteral("outcome %1, expected %2").arg(int(outcome.result)).arg(int(expected));

    // Files: the icons before the stop hold their cells, the kept one is
    // untouched, and nothing is written past the end.
    const QImage &picture = sheet();
    for (int icon = 1; icon <= complete; ++icon) {
        const QImage written = QImage(iconFilePath(icon)).convertToFormat(QImage::Format_ARGB32);
        if (written.size() != QSize(cellSide, cellSide))
            return QStringLiteral("icon %1 is missing or %2x%3")
                .arg(icon)
                .arg(written.width())
                .arg(written.height());
        const int left = (icon - 1) % cellsPerRow * cellSide;
        const int top = (icon - 1) / cellsPerRow * cellSide;
        for (int y = 0; y < cellSide; ++y) {
            for (int x = 0; x < cellSide; ++x) {
                if (written.pixel(x, y) != picture.pixel(left + x, top + y))
                    return QStringLiteral("icon %1 pixel %2,%3 differs from the sheet")
                        .arg(icon)
                        .arg(x)
                        .arg(y);
            }
        }
    }
    if (run.keptIcon > 0) {
        QFile kept(iconFilePath(run.keptIcon));
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != keptContent)
            return QStringLiteral("kept icon %1 was written over").arg(run.keptIcon);
    }
    for (int icon = complete + 1; icon <= std::min(cellCount, complete + 2); ++icon) {
        if (icon != run.keptIcon && QFile::exists(iconFilePath(icon)))
            return QStringLiteral("icon %1 written past the end").arg(icon);
    }

    // A failed run leaves no document: it appears only when whole.
    if (stopsAtKept)
        return outcome.documentLeft ? QStringLiteral("a failed run left an icondef.xml") : QString();
    // Document: with escaping on, always; without, only when every code
    // can stand in XML as it is.
    const int entries = icons;
    for (int i = 0; i < entries && !run.escaping; ++i) {
        for (const QString &code : codesOf(lines.at(i))) {
            if (!holdsOnlyXmlChars(code) || !isPlainCharData(code))
                return QString();
        }
    }
    DocumentCheck doc(outcome.document);
    if (!doc.startOf(QStringLiteral("icondef")) || !doc.startOf(QStringLiteral("meta"))
        || !doc.startOf(QStringLiteral("name")) || !doc.textIs(fuzz::packDirectory())
        || !doc.endOf(QStringLiteral("meta")))
        return QStringLiteral("document head: ") + doc.error;
    for (int i = 0; i < entries; ++i) {
        if (!doc.startOf(QStringLiteral("icon")))
            return QStringLiteral("icon %1: ").arg(i + 1) + doc.error;
        const QStringList codes = codesOf(lines.at(i));
        for (int c = 0; c < codes.size(); ++c) {
            if (!doc.startOf(QStringLiteral("text")) || !doc.textIs(writtenWithEscaping(codes.at(c))))
                return QStringLiteral("icon %1 code %2 of %3: ").arg(i + 1).arg(c + 1).arg(codes.size())
                    + doc.error;
        }
        if (!doc.startOf(QStringLiteral("object"), 1)
            || !doc.attributeIs(QStringLiteral("mime"), QStringLiteral("image/png"))
            || !doc.textIs(iconFile(i + 1)) || !doc.endOf(QStringLiteral("icon")))
            return QStringLiteral("icon %1 object: ").arg(i + 1) + doc.error;
    }
    if (!doc.endOf(QStringLiteral("icondef")) || !doc.endsCompletely())
        return QStringLiteral("document end: ") + doc.error;
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startQt("conversion_fuzzer");
    fuzz::packDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Run run;
    const uint8_t setup = size > 0 ? data[0] : 0;
    if (size > 1)
        run.list = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    run.escaping = !(setup & 1);
    if (setup & 2)
        run.keptIcon = 1 + 2 * (setup >> 2);

    const Converted outcome = convert(run);
    const QStringList lines = linesOf(run.list);
    QString problem = mismatch(run, lines, outcome);
    if (problem.isEmpty())
        problem = chunkedMismatch(run.list, 1 + (setup >> 2), lines);
    if (problem.isEmpty())
        return 0;
    QString shown;
    for (int i = 0; i < std::min<int>(int(lines.size()), 8); ++i)
        shown += QStringLiteral("\n  line %1: %2").arg(i + 1).arg(fuzz::visible(lines.at(i)));
    fuzz::fail(QStringLiteral("%1\nescaping %2, kept icon %3, %4 lines by the rules:%5\ndocument:\n%6")
                   .arg(problem, run.escaping ? QStringLiteral("on") : QStringLiteral("off"))
                   .arg(run.keptIcon)
                   .arg(lines.size())
                   .arg(shown, QString::fromUtf8(outcome.document.left(2000))));
}
