// SPDX-License-Identifier: MIT
// convertSmiles: cells of a sheet made here pixel by pixel, against lines of
// a list made here, into PNG files in a temporary pack directory and entries
// in a document written to a buffer. The tables of the grid live here; the
// end-to-end tests show with one row that it reaches the program.

#include "inputs/smilelist.h"
#include "pack/conversion.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "xmlemitter.h"

#include "e2esupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace support;

namespace {

// Where a conversion stopped; nothing when it went to the end.
std::optional<Failure> stopOf(const Result<ConversionReport> &result)
{
    return result ? std::nullopt : std::optional<Failure>(result.failure());
}

} // namespace

namespace {

// Line i of a list of pairs holds the codes c<i> and k<i>.
QByteArray pairedList(int lineCount, int from = 1)
{
    QByteArray list;
    for (int i = from; i <= lineCount; ++i)
        list += "c" + QByteArray::number(i) + "\tk" + QByteArray::number(i) + "\n";
    return list;
}

// The codes line i of a list of pairs gives, first code repeated at the end.
QByteArrayList pairedCodes(int i)
{
    const QByteArray n = QByteArray::number(i);
    return {"c" + n, "k" + n, "c" + n};
}

QByteArray pairedEntries(int count)
{
    QByteArray entries;
    for (int i = 1; i <= count; ++i)
        entries += iconEntry(pairedCodes(i), i);
    return entries;
}

// The palette with colours of its own added up to length.
QList<QRgb> longerPalette(QList<QRgb> palette, int length)
{
    while (palette.size() < length) {
        const int k = int(palette.size());
        palette.append(qRgb(k * 40 % 256, 255 - k * 15 % 256, k * 7 % 256));
    }
    return palette;
}

// The document the conversion writes into, with its head, as the program
// writes it before the conversion starts.
const QByteArray packName = "pack";
const QByteArray head = documentHead(packName);

void startDocument(XmlEmitter &emitter)
{
    emitter.breakAfterElement = true;
    writeDocumentHead(emitter, QString::fromUtf8(packName));
}

// A device that fails when it is written to past a given size, once or for
// good: a disk that is full for a moment, or full.
class FullDevice : public QIODevice
{
public:
    FullDevice(qint64 room, bool forGood) : room(room), forGood(forGood) { }
    QByteArray content;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (content.size() + size > room && (forGood || !failedOnce)) {
            failedOnce = true;
            return -1;
        }
        content.append(data, size);
        return size;
    }

private:
    qint64 room;
    bool forGood;
    bool failedOnce = false;
};

} // namespace

class ConversionTest : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void unsavableIcon_data();
    void unsavableIcon();
    void documentWriteFailure_data();
    void documentWriteFailure();
    void listReadFailure();
    void textChunksLeftOut();
    void slipsReported_data();
    void slipsReported();
};

void ConversionTest::convert_data()
{
    QTest::addColumn<int>("format"); // a QImage::Format
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("icons");
    QTest::addColumn<QByteArray>("entries");   // the document after its head
    QTest::addColumn<QByteArray>("remaining"); // what stays unread in the list
    // Colours in the sheet's palette, more than its pixels can index (the PNG
    // writer refuses such a palette); 0 keeps the palette it was drawn with.
    QTest::addColumn<int>("paletteLength");

    const int argb = QImage::Format_ARGB32;

    // The grid: 16 cells to a row, side = width / 16, rows = height / side.
    QTest::newRow("64x8, 40 lines: two rows of 16, lines 33+ left")
        << argb << QSize(64, 8) << pairedList(40) << 32 << pairedEntries(32) << pairedList(40, 33) << 0;
    QTest::newRow("64x8, 32 lines: every cell, nothing left")
        << argb << QSize(64, 8) << pairedList(32) << 32 << pairedEntries(32) << QByteArray() << 0;
    QTest::newRow("64x8, 20 lines: list runs out in the second row")
        << argb << QSize(64, 8) << pairedList(20) << 20 << pairedEntries(20) << QByteArray() << 0;
    QTest::newRow("64x8, 16 lines: list runs out at a row's end")
        << argb << QSize(64, 8) << pairedList(16) << 16 << pairedEntries(16) << QByteArray() << 0;
    QTest::newRow("64x8, empty list: no icon")
        << argb << QSize(64, 8) << QByteArray() << 0 << QByteArray() << QByteArray() << 0;
    QTest::newRow("64x7: a part row is no row")
        << argb << QSize(64, 7) << pairedList(20) << 16 << pairedEntries(16) << pairedList(20, 17) << 0;
    QTest::newRow("330x105: side 20, five rows, margins unused")
        << argb << QSize(330, 105) << pairedList(100) << 80 << pairedEntries(80) << pairedList(100, 81) << 0;
    QTest::newRow("330x105, 79 lines: list runs out one cell short")
        << argb << QSize(330, 105) << pairedList(79) << 79 << pairedEntries(79) << QByteArray() << 0;
    QTest::newRow("320x10: lower than one cell, no line read")
        << argb << QSize(320, 10) << pairedList(3) << 0 << QByteArray() << pairedList(3) << 0;
    QTest::newRow("16x1: side 1, one row")
        << argb << QSize(16, 1) << pairedList(20) << 16 << pairedEntries(16) << pairedList(20, 17) << 0;
    QTest::newRow("16x3: side 1, three rows")
        << argb << QSize(16, 3) << pairedList(50) << 48 << pairedEntries(48) << pairedList(50, 49) << 0;
    QTest::newRow("16x9: side 1, 144 cells, 200 lines, lines 145+ left")
        << argb << QSize(16, 9) << pairedList(200) << 144 << pairedEntries(144) << pairedList(200, 145) << 0;
    QTest::newRow("31x40: side 1 from a width short of two cells")
        << argb << QSize(31, 40) << pairedList(17) << 17 << pairedEntries(17) << QByteArray() << 0;
    QTest::newRow("16x63: icon 1000 and its four-digit name")
        << argb << QSize(16, 63) << pairedList(1000) << 1000 << pairedEntries(1000) << QByteArray() << 0;

    QTest::newRow("RGB32 64x8") << int(QImage::Format_RGB32) << QSize(64, 8) << pairedList(32) << 32
                                << pairedEntries(32) << QByteArray() << 0;
    QTest::newRow("Indexed8 with palette 32x6")
        << int(QImage::Format_Indexed8) << QSize(32, 6) << pairedList(48) << 48 << pairedEntries(48)
        << QByteArray() << 0;
    QTest::newRow("Grayscale8 32x6") << int(QImage::Format_Grayscale8) << QSize(32, 6) << pairedList(48) << 48
                                     << pairedEntries(48) << QByteArray() << 0;
    QTest::newRow("Mono 80x10, cells not byte-aligned")
        << int(QImage::Format_Mono) << QSize(80, 10) << pairedList(32) << 32 << pairedEntries(32)
        << QByteArray() << 0;
    QTest::newRow("Mono 128x16, cells byte-aligned")
        << int(QImage::Format_Mono) << QSize(128, 16) << pairedList(32) << 32 << pairedEntries(32)
        << QByteArray() << 0;

    QTest::newRow("Mono, three colours in the palette")
        << int(QImage::Format_Mono) << QSize(64, 8) << pairedList(32) << 32 << pairedEntries(32)
        << QByteArray() << 3;
    QTest::newRow("MonoLSB, sixteen colours in the palette")
        << int(QImage::Format_MonoLSB) << QSize(64, 8) << pairedList(32) << 32 << pairedEntries(32)
        << QByteArray() << 16;

    QTest::newRow("lines of every kind: codes, escaping, empty, CR LF, no final line end")
        << argb << QSize(64, 8) << QByteArrayLiteral("a\tb\n:-<\t<&>\n\n\t\r\n x \t\ty\r\nlast") << 6
        << iconEntry({"a", "b", "a"}, 1) + iconEntry({":-&lt;", "&lt;&amp;&gt;", ":-&lt;"}, 2)
            + iconEntry({}, 3) + iconEntry({""}, 4) + iconEntry({" x ", "y", " x "}, 5)
            + iconEntry({"last"}, 6)
        << QByteArray() << 0;
}

void ConversionTest::convert()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QByteArray, list);
    QFETCH(int, icons);
    QFETCH(QByteArray, entries);
    QFETCH(QByteArray, remaining);
    QFETCH(int, paletteLength);

    QImage sheet = drawSheet(size, QImage::Format(format));
    if (paletteLength > 0)
        sheet.setColorTable(longerPalette(sheet.colorTable(), paletteLength));
    QCOMPARE(sheet.format(), QImage::Format(format));
    // The fixture must be able to catch a wrong cell: no two cells alike.
    QVERIFY2(cellsAllDiffer(sheet), "fixture: two cells of the sheet are alike");

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString packPath = directory.filePath(QString::fromUtf8(packName));
    const PackDirectory pack(packPath, {});

    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    std::optional<Failure> stop;
    QBuffer document;
    {
        // One byte at a time, so that what is left on the device shows
        // which lines were asked for.
        SmileListReader listReader(listBuffer, 1);
        XmlEmitter emitter(&document);
        startDocument(emitter);
        stop = stopOf(convertSmiles(sheet, listReader, emitter, pack));
    }
    QVERIFY2(!stop.has_value(),
             qPrintable(QStringLiteral("stopped at %1").arg(stop ? stop->file : QString())));
    VERIFY_NO_MISMATCH(bytesMismatch(document.data(), head + entries));
    QCOMPARE(listBuffer.readAll(), remaining);
    VERIFY_NO_MISMATCH(packFilesMismatch(packPath, sheet, icons, {}, PackDocument::NotWritten));
}

void ConversionTest::unsavableIcon_data()
{
    QTest::addColumn<int>("blocked");         // number of the icon that cannot be saved
    QTest::addColumn<bool>("packDirMissing"); // else a directory occupies the icon's name

    QTest::newRow("pack directory cannot be made") << 1 << true;
    QTest::newRow("directory named 001.png") << 1 << false;
    QTest::newRow("directory named 002.png") << 2 << false;
    QTest::newRow("directory named 017.png, first cell of the second row") << 17 << false;
    QTest::newRow("directory named 065.png, far into the sheet") << 65 << false;
    QTest::newRow("directory named 080.png, last cell") << 80 << false;
}

void ConversionTest::unsavableIcon()
{
    QFETCH(int, blocked);
    QFETCH(bool, packDirMissing);

    // 80 cells of side 2, and more lines than cells.
    const QImage sheet = noiseSheet(QSize(32, 10));

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Without its parent the pack directory cannot be made.
    const QString packPath =
        directory.filePath(packDirMissing ? QStringLiteral("missing/pack") : QStringLiteral("pack"));
    if (!packDirMissing) {
        QVERIFY(QDir().mkdir(packPath));
        QVERIFY(QDir(packPath).mkdir(iconName(blocked)));
    }
    const PackDirectory pack(packPath, {});

    QByteArray list = pairedList(100);
    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    SmileListReader listReader(listBuffer);

    // The finished entries, then the unfinished one up to its last text line.
    const QByteArray expected = head + pairedEntries(blocked - 1) + iconEntryStart(pairedCodes(blocked));

    QBuffer document;
    std::optional<Failure> stop;
    {
        XmlEmitter emitter(&document);
        startDocument(emitter);
        stop = stopOf(convertSmiles(sheet, listReader, emitter, pack));
        VERIFY_NO_MISMATCH(bytesMismatch(document.data(), expected));
    }
    VERIFY_NO_MISMATCH(bytesMismatch(document.data(), expected));
    QVERIFY(stop.has_value());
    QCOMPARE(stop->outcome, Outcome::WriteFailed);
    QCOMPARE(stop->file, pack.iconPath(blocked));

    if (packDirMissing) {
        QVERIFY(!QFileInfo::exists(packPath));
        return;
    }
    // The icons before the failing one, the blocking directory untouched, nothing after.
    const QString blocker = packPath + QLatin1Char('/') + iconName(blocked);
    QStringList names;
    for (int number = 1; number <= blocked; ++number)
        names.append(iconName(number));
    QCOMPARE(entriesOf(packPath), names);
    QVERIFY(QFileInfo(blocker).isDir());
    QVERIFY(entriesOf(blocker).isEmpty());
    VERIFY_NO_MISMATCH(iconsMismatch(packPath, sheet, blocked - 1));
}

void ConversionTest::documentWriteFailure_data()
{
    QTest::addColumn<qint64>("room"); // bytes the device takes before it fails
    QTest::addColumn<bool>("forGood");

    // Icon 1 has 80 codes: the failure falls inside its entry.
    QTest::newRow("full for a moment inside icon 1") << qint64(600) << false;
    QTest::newRow("full for good inside icon 1") << qint64(600) << true;
    QTest::newRow("full for a moment in a later icon") << qint64(3000) << false;
    QTest::newRow("full before the first icon") << qint64(0) << false;
}

// The writes after a failed one may go through again; the conversion must
// still stop, as the document has lost the text of the failed write.
void ConversionTest::documentWriteFailure()
{
    QFETCH(qint64, room);
    QFETCH(bool, forGood);

    const QImage sheet = noiseSheet(QSize(32, 10));
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const PackDirectory pack(directory.filePath(QStringLiteral("pack")), {});
    QByteArray list;
    QByteArrayList firstCodes;
    for (int code = 1; code <= 80; ++code) {
        list += "code" + QByteArray::number(code) + "\t";
        firstCodes << "code" + QByteArray::number(code);
    }
    firstCodes << firstCodes.first();
    list += "\n" + pairedList(100, 2);
    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    SmileListReader listReader(listBuffer);

    FullDevice device(room, forGood);
    std::optional<Failure> stop;
    {
        XmlEmitter emitter(&device);
        startDocument(emitter);
        stop = stopOf(convertSmiles(sheet, listReader, emitter, pack));
    }
    QVERIFY(stop.has_value());
    QCOMPARE(stop->outcome, Outcome::WriteFailed);
    QCOMPARE(stop->file, pack.documentPath());
    // It stops at the icon whose entry lost text, not at the end of the list:
    // the one whose entry holds the document's byte at offset room (a
    // failure within the head is found at the end of icon 1).
    QByteArray document = head + iconEntry(firstCodes, 1);
    int lostText = 1;
    while (document.size() <= room) {
        ++lostText;
        document += iconEntry(pairedCodes(lostText), lostText);
    }
    // Each icon is written before its entry ends: the last one written is
    // the one whose entry lost text.
    QCOMPARE(entriesOf(directory.filePath(QStringLiteral("pack"))).size(), qsizetype(lostText));
}

// A list that cannot be read to its end is a failure, not a shorter list.
void ConversionTest::listReadFailure()
{
    const QImage sheet = noiseSheet(QSize(32, 10));
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const PackDirectory pack(directory.filePath(QStringLiteral("pack")), {});
    const QByteArray list = pairedList(70);
    FailingListDevice device(list, list.size() / 2);
    SmileListReader listReader(device, 16);

    QBuffer document;
    std::optional<Failure> stop;
    {
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        stop = stopOf(convertSmiles(sheet, listReader, emitter, pack));
    }
    QVERIFY(stop.has_value());
    QCOMPARE(stop->outcome, Outcome::ListUnreadable);
    QVERIFY(!document.data().contains("</icondef>"));
}

// A sheet's text chunks (a comment, say) stay out of the icons, which hold
// the same bytes as for the sheet without them.
void ConversionTest::textChunksLeftOut()
{
    const QImage plain = drawSheet(QSize(32, 6), QImage::Format_Indexed8);
    QImage commented = plain;
    commented.setText(QStringLiteral("Comment"), QString(100000, QLatin1Char('c')));
    commented.setText(QStringLiteral("Author"), QStringLiteral("someone"));

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QList<QByteArray> iconBytes[2];
    for (int run = 0; run < 2; ++run) {
        const QString packName = directory.filePath(QStringLiteral("pack%1").arg(run));
        const PackDirectory pack(packName, {});
        QByteArray list = pairedList(3);
        QBuffer listBuffer(&list);
        QVERIFY(listBuffer.open(QIODevice::ReadOnly));
        SmileListReader listReader(listBuffer);
        QBuffer document;
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        QVERIFY(convertSmiles(run == 0 ? plain : commented, listReader, emitter, pack).ok());
        for (int number = 1; number <= 3; ++number) {
            QFile icon(pack.iconPath(number));
            QVERIFY(icon.open(QIODevice::ReadOnly));
            iconBytes[run].append(icon.readAll());
            QVERIFY(QImageReader(pack.iconPath(number)).textKeys().isEmpty());
        }
    }
    QCOMPARE(iconBytes[1], iconBytes[0]);
}

// What the report tells of codes given to more than one icon, and of codes
// parted by blanks instead of a TAB. A shared code is written
// "code: icons shown (icons in all)".
void ConversionTest::slipsReported_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("sharedCodes");
    QTest::addColumn<int>("sharedCodeCount");
    QTest::addColumn<QList<int>>("blankPartedLines");
    QTest::addColumn<int>("blankPartedLineCount");

    QTest::newRow("every code on one icon") << pairedList(4) << QStringList() << 0 << QList<int>() << 0;
    QTest::newRow("a code on icons 1 and 3")
        << QByteArray(":-)\t:)\n:(\n;)\t:-)\n") << QStringList{":-): 1 3 (2)"} << 1 << QList<int>() << 0;
    // The first code written once more, or a code twice in a line: one icon.
    QTest::newRow("a code twice in one line")
        << QByteArray("a\tb\tb\ta\nc\n") << QStringList() << 0 << QList<int>() << 0;
    QTest::newRow("a code on three icons, twice in one of them")
        << QByteArray("a\nb\ta\ta\na\n") << QStringList{"a: 1 2 3 (3)"} << 1 << QList<int>() << 0;
    QTest::newRow("a code on seven icons: five shown")
        << QByteArray("x\n").repeated(7) << QStringList{"x: 1 2 3 4 5 (7)"} << 1 << QList<int>() << 0;
    QTest::newRow("six codes shared: five shown, all counted")
        << QByteArray("a\nb\nc\nd\ne\nf\nf\ne\nd\nc\nb\na\n")
        << QStringList{"f: 6 7 (2)", "e: 5 8 (2)", "d: 4 9 (2)", "c: 3 10 (2)", "b: 2 11 (2)"} << 6
        << QList<int>() << 0;
    QTest::newRow("empty codes are no codes")
        << QByteArray("\ta\n\tb\n\n\n") << QStringList() << 0 << QList<int>() << 0;
    QTest::newRow("codes parted by blanks")
        << QByteArray("a\n:-)    :)\nb\n:(  ;(\n") << QStringList() << 0 << QList<int>{2, 4} << 2;
    QTest::newRow("blanks with a TAB, at the ends, or one alone: no slip")
        << QByteArray("a  b\tc\n  d\ne  \nf g\n") << QStringList() << 0 << QList<int>() << 0;
    QByteArray parted;
    for (int line = 1; line <= 12; ++line)
        parted += "p" + QByteArray::number(line) + "  q" + QByteArray::number(line) + "\n";
    QTest::newRow("twelve lines parted by blanks: ten named")
        << parted << QStringList() << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 12;
}

void ConversionTest::slipsReported()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, sharedCodes);
    QFETCH(int, sharedCodeCount);
    QFETCH(QList<int>, blankPartedLines);
    QFETCH(int, blankPartedLineCount);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const PackDirectory pack(directory.filePath(QString::fromUtf8(packName)), {});
    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly));
    SmileListReader listReader(listBuffer);
    QBuffer document;
    XmlEmitter emitter(&document);
    startDocument(emitter);
    const Result<ConversionReport> result =
        convertSmiles(drawSheet(QSize(64, 8), QImage::Format_RGB32), listReader, emitter, pack);
    QVERIFY(result.ok());
    QStringList shared;
    for (const ConversionReport::SharedCode &code : result->firstSharedCodes) {
        QStringList icons;
        for (const int icon : code.icons)
            icons << QString::number(icon);
        shared
            << QStringLiteral("%1: %2 (%3)").arg(code.code, icons.join(QLatin1Char(' '))).arg(code.iconCount);
    }
    QCOMPARE(shared, sharedCodes);
    QCOMPARE(result->sharedCodeCount, sharedCodeCount);
    QCOMPARE(result->firstBlankPartedLines, blankPartedLines);
    QCOMPARE(result->blankPartedLineCount, blankPartedLineCount);
}

QTEST_GUILESS_MAIN(ConversionTest)

#include "tst_conversion.moc"
