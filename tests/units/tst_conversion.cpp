// convertSmiles: cells of a sheet made here pixel by pixel, against lines of
// a list made here, into PNG files in a temporary pack directory and entries
// in a document written to a buffer.

#include "conversion.h"
#include "packdirectory.h"
#include "smilelist.h"
#include "xmlemitter.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const int cellsPerRow = 16;
const QByteArray declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// Paints pixels outside the grid of cells, which no icon may show.
const QRgb marginMarker = qRgba(0, 0, 0, 0);

// A colour that tells apart the coordinates of every pixel of a sheet up to
// 4095 pixels on each side; never the margin marker.
QRgb colourAt(int x, int y, bool opaque)
{
    const int alpha = opaque ? 255 : 64 + (x * 3 + y * 5) % 192;
    return qRgba(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8), alpha);
}

// One bit per pixel that looks random enough for every cell to differ.
uint bitAt(int x, int y)
{
    uint h = uint(x) * 374761393u + uint(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h >> 16) & 1u;
}

// A sheet in the given format whose cells all differ from one another, with
// pixel values derived from the coordinates.
QImage makeSheet(QImage::Format format, const QSize &size)
{
    QImage sheet(size, format);
    const int side = size.width() / cellsPerRow;
    const int rows = side > 0 ? size.height() / side : 0;
    const auto inGrid = [&](int x, int y) { return x < cellsPerRow * side && y < rows * side; };

    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool opaque = format == QImage::Format_RGB32;
                sheet.setPixel(x, y,
                               inGrid(x, y) || opaque ? colourAt(x, y, opaque) : marginMarker);
            }
        }
        break;
    case QImage::Format_Indexed8: {
        // Every pixel its own palette entry as long as the sheet has at most 256 pixels.
        QList<QRgb> palette;
        for (int i = 0; i < 256; ++i)
            palette.append(qRgba(i, 255 - i, (i * 37) & 0xff, i % 3 == 0 ? 128 : 255));
        sheet.setColorTable(palette);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                sheet.setPixel(x, y, uint((x + y * size.width()) % 256));
        }
        break;
    }
    case QImage::Format_Grayscale8:
        for (int y = 0; y < size.height(); ++y) {
            uchar *line = sheet.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                line[x] = uchar((x + y * size.width()) % 256);
        }
        break;
    case QImage::Format_Mono:
        sheet.setColorTable({qRgb(200, 0, 0), qRgb(0, 0, 150)});
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                sheet.setPixel(x, y, bitAt(x, y));
        }
        break;
    default:
        qFatal("no sheet maker for image format %d", int(format));
    }
    return sheet;
}

QString iconName(int number)
{
    return QStringLiteral("%1.png").arg(number, 3, 10, QLatin1Char('0'));
}

QRect cellOf(int number, int side)
{
    const int index = number - 1;
    return QRect(index % cellsPerRow * side, index / cellsPerRow * side, side, side);
}

// Line i of a numbered list holds the codes c<i> and k<i>.
QByteArray numberedList(int lineCount, int from = 1)
{
    QByteArray list;
    for (int i = from; i <= lineCount; ++i)
        list += "c" + QByteArray::number(i) + "\tk" + QByteArray::number(i) + "\n";
    return list;
}

QByteArray textLines(const QList<QByteArray> &codes)
{
    QByteArray lines;
    for (const QByteArray &code : codes)
        lines += "    <text>" + code + "</text>\n";
    return lines;
}

QByteArray entry(int number, const QList<QByteArray> &codes)
{
    return "<icon>\n" + textLines(codes) + "    <object mime=\"image/png\">"
           + iconName(number).toLatin1() + "</object>\n</icon>\n";
}

// The codes line i of a numbered list gives, first code repeated at the end.
QList<QByteArray> numberedCodes(int i)
{
    const QByteArray n = QByteArray::number(i);
    return {"c" + n, "k" + n, "c" + n};
}

QByteArray numberedEntries(int count)
{
    QByteArray entries;
    for (int i = 1; i <= count; ++i)
        entries += entry(i, numberedCodes(i));
    return entries;
}

QStringList tree(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// The icon on disk is a PNG of the given cell, pixel for pixel.
void checkIcon(const QImage &sheet, const QString &packName, int number, int side)
{
    const QString path = packName + QLatin1Char('/') + iconName(number);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArrayLiteral("png"));
    const QImage icon = reader.read();
    QVERIFY2(!icon.isNull(), qPrintable(path + QLatin1String(": ") + reader.errorString()));
    QCOMPARE(icon.size(), QSize(side, side));

    // Each pixel looked up in the sheet itself.
    const QRect cell = cellOf(number, side);
    const QImage shown = icon.convertToFormat(QImage::Format_ARGB32);
    QImage expected(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            expected.setPixel(x, y, sheet.pixel(cell.x() + x, cell.y() + y));
    }
    QCOMPARE(shown, expected);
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

// Hands out the list, then fails to read past a given offset.
class UnreadableDevice : public QIODevice
{
public:
    UnreadableDevice(QByteArray content, qint64 failAt) : content(std::move(content)), failAt(failAt) { }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        if (position >= failAt)
            return -1;
        const qint64 count = qMin(size, failAt - position);
        memcpy(data, content.constData() + position, size_t(count));
        position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray content;
    qint64 failAt;
    qint64 position = 0;
};

} // namespace

class TestConversion : public QObject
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
};

void TestConversion::convert_data()
{
    QTest::addColumn<int>("format"); // a QImage::Format
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("icons");
    QTest::addColumn<QByteArray>("entries");   // the document after its declaration
    QTest::addColumn<QByteArray>("remaining"); // what stays unread in the list

    const int argb = QImage::Format_ARGB32;

    QTest::newRow("64x8, 40 lines: two rows of 16, lines 33+ left")
        << argb << QSize(64, 8) << numberedList(40) << 32 << numberedEntries(32)
        << numberedList(40, 33);
    QTest::newRow("64x8, 32 lines: every cell, nothing left")
        << argb << QSize(64, 8) << numberedList(32) << 32 << numberedEntries(32) << QByteArray();
    QTest::newRow("64x8, 20 lines: list runs out in the second row")
        << argb << QSize(64, 8) << numberedList(20) << 20 << numberedEntries(20) << QByteArray();
    QTest::newRow("64x8, 16 lines: list runs out at a row's end")
        << argb << QSize(64, 8) << numberedList(16) << 16 << numberedEntries(16) << QByteArray();
    QTest::newRow("64x8, empty list: no icon")
        << argb << QSize(64, 8) << QByteArray() << 0 << QByteArray() << QByteArray();
    QTest::newRow("330x105: side 20, five rows, margins unused")
        << argb << QSize(330, 105) << numberedList(100) << 80 << numberedEntries(80)
        << numberedList(100, 81);
    QTest::newRow("320x10: lower than one cell, no line read")
        << argb << QSize(320, 10) << numberedList(3) << 0 << QByteArray() << numberedList(3);
    QTest::newRow("16x3: side 1, three rows")
        << argb << QSize(16, 3) << numberedList(50) << 48 << numberedEntries(48)
        << numberedList(50, 49);
    QTest::newRow("16x9: side 1, 144 cells, 200 lines, lines 145+ left")
        << argb << QSize(16, 9) << numberedList(200) << 144 << numberedEntries(144)
        << numberedList(200, 145);
    QTest::newRow("31x40: side 1 from a width short of two cells")
        << argb << QSize(31, 40) << numberedList(17) << 17 << numberedEntries(17) << QByteArray();

    QTest::newRow("RGB32 64x8")
        << int(QImage::Format_RGB32) << QSize(64, 8) << numberedList(32) << 32
        << numberedEntries(32) << QByteArray();
    QTest::newRow("Indexed8 with palette 32x6")
        << int(QImage::Format_Indexed8) << QSize(32, 6) << numberedList(48) << 48
        << numberedEntries(48) << QByteArray();
    QTest::newRow("Grayscale8 32x6")
        << int(QImage::Format_Grayscale8) << QSize(32, 6) << numberedList(48) << 48
        << numberedEntries(48) << QByteArray();
    QTest::newRow("Mono 80x10, cells not byte-aligned")
        << int(QImage::Format_Mono) << QSize(80, 10) << numberedList(32) << 32
        << numberedEntries(32) << QByteArray();
    QTest::newRow("Mono 128x16, cells byte-aligned")
        << int(QImage::Format_Mono) << QSize(128, 16) << numberedList(32) << 32
        << numberedEntries(32) << QByteArray();

    QTest::newRow("lines of every kind: codes, escaping, empty, CR LF, no final line end")
        << argb << QSize(64, 8)
        << QByteArrayLiteral("a\tb\n:-<\t<&>\n\n\t\r\n x \t\ty\r\nlast")
        << 6
        << entry(1, {"a", "b", "a"}) + entry(2, {":-&lt;", "&lt;&amp;&gt;", ":-&lt;"})
               + entry(3, {}) + entry(4, {""}) + entry(5, {" x ", "y", " x "})
               + entry(6, {"last"})
        << QByteArray();
}

void TestConversion::convert()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QByteArray, list);
    QFETCH(int, icons);
    QFETCH(QByteArray, entries);
    QFETCH(QByteArray, remaining);

    const QImage sheet = makeSheet(QImage::Format(format), size);
    QCOMPARE(sheet.format(), QImage::Format(format));
    const int side = size.width() / cellsPerRow;
    const int cells = cellsPerRow * (size.height() / side);
    // The fixture must be able to catch a wrong cell: no two cells alike.
    for (int a = 1; a <= cells; ++a) {
        for (int b = a + 1; b <= cells; ++b) {
            QVERIFY2(sheet.copy(cellOf(a, side)) != sheet.copy(cellOf(b, side)),
                     qPrintable(QStringLiteral("cells %1 and %2 of the sheet alike").arg(a).arg(b)));
        }
    }

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString packName = directory.filePath(QStringLiteral("pack"));
    const PackDirectory pack(packName, {});

    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    std::optional<ConversionStop> stop;
    QBuffer document;
    {
        // One byte at a time, so that what is left on the device shows
        // which lines were asked for.
        SmileListReader listReader(listBuffer, 1);
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        stop = convertSmiles(sheet, listReader, emitter, pack);
        if (icons > 0) {
            // Every entry ends a line, so all of it is on the device already.
            QCOMPARE(document.data(), declaration + entries);
        }
    }
    QVERIFY2(!stop.has_value(), qPrintable(QStringLiteral("stopped at icon %1").arg(stop ? stop->iconNumber : 0)));
    QCOMPARE(document.data(), declaration + entries);
    QCOMPARE(listBuffer.readAll(), remaining);

    QStringList names;
    for (int number = 1; number <= icons; ++number)
        names.append(iconName(number));
    QCOMPARE(tree(packName), names);
    for (int number = 1; number <= icons; ++number) {
        checkIcon(sheet, packName, number, side);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("icon %1 differs from its cell").arg(number)));
    }
}

void TestConversion::unsavableIcon_data()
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

void TestConversion::unsavableIcon()
{
    QFETCH(int, blocked);
    QFETCH(bool, packDirMissing);

    // 80 cells of side 2, and more lines than cells.
    const QSize size(32, 10);
    const int side = 2;
    const QImage sheet = makeSheet(QImage::Format_ARGB32, size);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Without its parent the pack directory cannot be made.
    const QString packName = directory.filePath(packDirMissing ? QStringLiteral("missing/pack")
                                                               : QStringLiteral("pack"));
    if (!packDirMissing) {
        QVERIFY(QDir().mkdir(packName));
        QVERIFY(QDir(packName).mkdir(iconName(blocked)));
    }
    const PackDirectory pack(packName, {});

    QByteArray list = numberedList(100);
    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    SmileListReader listReader(listBuffer);

    // The finished entries, then the unfinished one up to its last text line.
    const QByteArray expected = declaration + numberedEntries(blocked - 1) + "<icon>\n"
                                + textLines(numberedCodes(blocked));

    QBuffer document;
    std::optional<ConversionStop> stop;
    {
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        stop = convertSmiles(sheet, listReader, emitter, pack);
        QCOMPARE(document.data(), expected);
    }
    QCOMPARE(document.data(), expected);
    QVERIFY(stop.has_value());
    QCOMPARE(stop->reason, ConversionStop::IconNotWritten);
    QCOMPARE(stop->iconNumber, blocked);

    if (packDirMissing) {
        QVERIFY(!QFileInfo::exists(packName));
        return;
    }
    // The icons before the failing one, the blocking directory untouched, nothing after.
    QStringList names;
    for (int number = 1; number <= blocked; ++number)
        names.append(iconName(number));
    QCOMPARE(tree(packName), names);
    QVERIFY(QFileInfo(packName + QLatin1Char('/') + iconName(blocked)).isDir());
    QVERIFY(tree(packName + QLatin1Char('/') + iconName(blocked)).isEmpty());
    for (int number = 1; number < blocked; ++number) {
        checkIcon(sheet, packName, number, side);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("icon %1 differs from its cell").arg(number)));
    }
}

void TestConversion::documentWriteFailure_data()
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
void TestConversion::documentWriteFailure()
{
    QFETCH(qint64, room);
    QFETCH(bool, forGood);

    const QImage sheet = makeSheet(QImage::Format_ARGB32, QSize(32, 10));
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const PackDirectory pack(directory.filePath(QStringLiteral("pack")), {});
    QByteArray list;
    for (int code = 1; code <= 80; ++code)
        list += "code" + QByteArray::number(code) + "\t";
    list += "\n" + numberedList(100, 2);
    QBuffer listBuffer(&list);
    QVERIFY(listBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
    SmileListReader listReader(listBuffer);

    FullDevice device(room, forGood);
    std::optional<ConversionStop> stop;
    {
        XmlEmitter emitter(&device);
        emitter.breakAfterElement = true;
        stop = convertSmiles(sheet, listReader, emitter, pack);
    }
    QVERIFY(stop.has_value());
    QCOMPARE(stop->reason, ConversionStop::DocumentNotWritten);
    // It stops at the icon whose entry lost text, not at the end of the list.
    QVERIFY2(stop->iconNumber < 80, qPrintable(QString::number(stop->iconNumber)));
}

// A list that cannot be read to its end is a failure, not a shorter list.
void TestConversion::listReadFailure()
{
    const QImage sheet = makeSheet(QImage::Format_ARGB32, QSize(32, 10));
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const PackDirectory pack(directory.filePath(QStringLiteral("pack")), {});
    const QByteArray list = numberedList(70);
    UnreadableDevice device(list, list.size() / 2);
    QVERIFY(device.open(QIODevice::ReadOnly));
    SmileListReader listReader(device, 16);

    QBuffer document;
    std::optional<ConversionStop> stop;
    {
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        stop = convertSmiles(sheet, listReader, emitter, pack);
    }
    QVERIFY(stop.has_value());
    QCOMPARE(stop->reason, ConversionStop::ListNotRead);
    QVERIFY(!document.data().contains("</icondef>"));
}

// A sheet's text chunks (a comment, say) stay out of the icons, which hold
// the same bytes as for the sheet without them.
void TestConversion::textChunksLeftOut()
{
    const QImage plain = makeSheet(QImage::Format_Indexed8, QSize(32, 6));
    QImage commented = plain;
    commented.setText(QStringLiteral("Comment"), QString(100000, QLatin1Char('c')));
    commented.setText(QStringLiteral("Author"), QStringLiteral("someone"));

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QList<QByteArray> iconBytes[2];
    for (int run = 0; run < 2; ++run) {
        const QString packName = directory.filePath(QStringLiteral("pack%1").arg(run));
        const PackDirectory pack(packName, {});
        QByteArray list = numberedList(3);
        QBuffer listBuffer(&list);
        QVERIFY(listBuffer.open(QIODevice::ReadOnly));
        SmileListReader listReader(listBuffer);
        QBuffer document;
        XmlEmitter emitter(&document);
        emitter.breakAfterElement = true;
        QVERIFY(!convertSmiles(run == 0 ? plain : commented, listReader, emitter, pack));
        for (int number = 1; number <= 3; ++number) {
            QFile icon(pack.iconPath(number));
            QVERIFY(icon.open(QIODevice::ReadOnly));
            iconBytes[run].append(icon.readAll());
            QVERIFY(QImageReader(pack.iconPath(number)).textKeys().isEmpty());
        }
    }
    QCOMPARE(iconBytes[1], iconBytes[0]);
}

QTEST_GUILESS_MAIN(TestConversion)

#include "tst_conversion.moc"
