// SPDX-License-Identifier: MIT
// Feeds the built packconvert inputs that are damaged, hostile or in the way,
// and checks what a user sees: the exit code, the exact console, and that nothing
// on disk changed beyond what the case is meant to create. Every case runs in a
// fresh temporary directory, and every picture and list is made here.

#include "e2esupport.h"
#include "formatfixtures.h"
#include "jarsupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include <sys/mount.h>
#include <unistd.h>

using namespace support;

namespace {

const QString png = QStringLiteral("smiles.png");
const QString txt = QStringLiteral("smiles.txt");

// A close() that fails for one file (failingclose.cpp), as CTest hands it in;
// empty in a sanitizer build, which does not make it.
const QString failingClosePath = qEnvironmentVariable("FAILINGCLOSE_PATH");

// A write() that raises a signal half way through one file
// (interruptingwrite.cpp); empty in a sanitizer build.
const QString interruptingWritePath = qEnvironmentVariable("INTERRUPTINGWRITE_PATH");
const QString emptyPathRefusedPath = qEnvironmentVariable("EMPTYPATHREFUSED_PATH");

Setup failingCloseBuilt()
{
    return [](Context &context) {
        if (failingClosePath.isEmpty())
            context.skipReason = QStringLiteral("sanitizer build: its runtime must be the first library "
                                                "loaded, so no other can be put in front of the C library");
        return context.skipReason.isEmpty();
    };
}

// ---------------------------------------------------------------------------
// Damaged and forged pictures.

enum class Damage {
    CutInHalf,
    IhdrCrc,
    IdatData,
    IdatCrc,
    AncillaryCrc, // a tEXt chunk after IHDR whose CRC is wrong
};

// The drawn small sheet as PNG, damaged; empty when the writer's file does not
// have the shape the damage needs (then the fixture is wrong, not the program).
QByteArray damagedSheet(Damage damage)
{
    const QByteArray intact = pngOf(noiseSheet(smallSheet));
    const auto ihdr = firstChunk(intact, "IHDR");
    const auto idat = firstChunk(intact, "IDAT");
    if (!ihdr || !idat)
        return {};
    switch (damage) {
    case Damage::CutInHalf: {
        // Half way must fall inside the pixel data, or the cut proves little.
        const qsizetype half = intact.size() / 2;
        return half > idat->dataStart && half < idat->crcStart() ? intact.left(half) : QByteArray();
    }
    case Damage::IhdrCrc: return flippedAt(intact, ihdr->crcStart() + 3);
    case Damage::IdatData: return flippedAt(intact, idat->dataStart + idat->length / 2);
    case Damage::IdatCrc: return flippedAt(intact, idat->crcStart());
    case Damage::AncillaryCrc: {
        const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0drawn by the test", 25));
        return QByteArray(intact).insert(ihdr->crcStart() + 4, flippedAt(text, text.size() - 4));
    }
    }
    return {};
}

Setup damagedPicture(const QString &name, Damage damage)
{
    return [=](Context &context) {
        const QByteArray bytes = damagedSheet(damage);
        if (bytes.isEmpty()) {
            qWarning("fixture: the written PNG has no place for damage %d", int(damage));
            return false;
        }
        return writeFile(context.dir.filePath(name), bytes);
    };
}

// True when the CRC here gives the CRCs the image library writes.
bool crcAgreesWithWriter()
{
    const QByteArray written = pngOf(noiseSheet(smallSheet));
    const QList<PngChunkPlace> chunks = pngChunks(written);
    if (chunks.isEmpty())
        return false;
    for (const PngChunkPlace &chunk : chunks) {
        const QByteArray covered = written.mid(chunk.start + 4, 4 + chunk.length);
        if (crc32(covered) != readBigEndian32(written, chunk.crcStart()))
            return false;
    }
    return true;
}

// A PNG whose header claims side x side RGBA pixels, every CRC right, with a
// little real pixel data: two rows of zeros.
QByteArray forgedPng(quint32 side)
{
    const QByteArray header = bigEndian32(side) + bigEndian32(side) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray rows(2 * (1 + 4 * qsizetype(side)), '\0');
    const QByteArray zlibStream = qCompress(rows).mid(4); // without Qt's length prefix
    return pngSignature() + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStream)
        + pngChunk("IEND", QByteArray());
}

Setup forgedPicture(const QString &name, quint32 side)
{
    return [=](Context &context) {
        if (!crcAgreesWithWriter()) {
            qWarning("fixture: the CRC of the test disagrees with the image library's");
            return false;
        }
        return writeFile(context.dir.filePath(name), forgedPng(side));
    };
}

// Where each scan's entropy-coded data of a JPEG lies, read as the markers
// of the image library's own files stand.
struct JpegScan
{
    qsizetype dataStart = 0;
    qsizetype dataEnd = 0; // where the next marker starts
};

QList<JpegScan> jpegScans(const QByteArray &jpeg)
{
    const auto byte = [&](qsizetype at) { return at < jpeg.size() ? quint8(jpeg.at(at)) : 0; };
    QList<JpegScan> scans;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF && byte(at + 1) != 0xD9) {
        const quint8 marker = byte(at + 1);
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
        if (marker != 0xDA)
            continue;
        JpegScan scan{at, at};
        // Within the data a 0xFF is followed by 0 or a restart marker.
        while (at + 1 < jpeg.size()
               && !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) & 0xF8) != 0xD0))
            ++at;
        scan.dataEnd = at;
        scans << scan;
    }
    return scans;
}

QByteArray progressiveJpegOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    return writer.write(picture) ? bytes : QByteArray();
}

// A red sheet of 64 x 4 pixels in the layout ImageMagick writes XPM in, with
// its comments; 16 cells of 4 pixels.
QByteArray imageMagickXpm()
{
    QByteArray xpm = "/* XPM */\nstatic char *im[] = {\n/* columns rows colors chars-per-pixel */\n"
                     "\"64 4 1 1 \",\n\"  c red\",\n/* pixels */\n";
    for (int row = 0; row < 4; ++row)
        xpm += '"' + QByteArray(64, ' ') + (row < 3 ? "\",\n" : "\"\n");
    return xpm + "};\n";
}

QByteArray twoColourXpm()
{
    return "/* XPM */\nstatic char *s[] = {\n\"16 1 2 1\",\n\"a c #ff0000\",\n\"b c None\",\n"
           "\"abababababababab\"\n};\n";
}

// Plain (ASCII) PBM and PGM of 48 x 6 pixels, 32 cells of 3, from the drawn
// noise.
QByteArray plainPnm(char kind, int maxValue)
{
    QByteArray pnm =
        QByteArray("P") + kind + "\n48 6\n" + (maxValue > 1 ? QByteArray::number(maxValue) + "\n" : "");
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 48; ++x)
            pnm += QByteArray::number(mixed(quint32(y * 48 + x)) % (maxValue + 1)) + (x < 47 ? " " : "\n");
    }
    return pnm;
}

// An XBM of 16 x 2 pixels whose last line has no line end.
const QByteArray xbm =
    "#define s_width 16\n#define s_height 2\nstatic char s_bits[] = {0x55, 0xaa, 0x0f, 0xf0};";

// A PNG of side x side RGBA pixels in bands: every cell of a row of cells
// (side / 16 pixels) a colour of its own, and the rows alike. Written here,
// as the rows repeat: the image library would not read it back.
QRgb stripeColour(int cell)
{
    return qRgba(40 + 13 * cell, 200 - 11 * cell, 7 * cell, 255);
}

QByteArray stripedPng(int side)
{
    const int cellSide = side / 16;
    QByteArray row(1 + 4 * qsizetype(side), '\0');
    for (int x = 0; x < side; ++x) {
        const QRgb colour = stripeColour(qMin(x / cellSide, 15));
        const char pixel[] = {char(qRed(colour)), char(qGreen(colour)), char(qBlue(colour)),
                              char(qAlpha(colour))};
        std::memcpy(row.data() + 1 + 4 * qsizetype(x), pixel, 4);
    }
    QByteArray rows;
    rows.reserve(row.size() * side);
    for (int y = 0; y < side; ++y)
        rows += row;
    const QByteArray header =
        bigEndian32(quint32(side)) + bigEndian32(quint32(side)) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return pngSignature() + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(rows, 1).mid(4))
        + pngChunk("IEND", QByteArray());
}

// Icons 001.png ... hold the first count cells of stripedPng(side), each one
// plain colour.
Check stripedIconsCheck(int side, int count)
{
    return [=](const QDir &dir) -> QString {
        for (int k = 0; k < count; ++k) {
            const QString path = dir.filePath(QStringLiteral("faces/") + iconName(k + 1));
            QImage expected(side / 16, side / 16, QImage::Format_ARGB32);
            expected.fill(stripeColour(k));
            const QString mismatch = pixelMismatch(QImage(path), expected);
            if (!mismatch.isEmpty())
                return path + QStringLiteral(": ") + mismatch;
        }
        return QString();
    };
}

// ---------------------------------------------------------------------------
// Lists.

QByteArray randomBytes(int count, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(count, '\0');
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Letters, the characters XML escapes, and characters of two, three and four
// UTF-8 bytes (the last one a UTF-16 surrogate pair), never a TAB or line end,
// so that reads in blocks split characters and the line stays one code.
QByteArray longLine(qsizetype atLeast, quint32 seed)
{
    static const QByteArrayList pieces{
        "a", "Z", "7", " ", "&", "<", ">", "\"", "'", "\xC3\xBC", "\xE2\x98\xBA", "\xF0\x9F\x98\x80", ":-)"};
    QRandomGenerator generator(seed);
    QByteArray line;
    line.reserve(atLeast + 4);
    while (line.size() < atLeast)
        line += pieces.at(generator.bounded(int(pieces.size())));
    return line;
}

// ---------------------------------------------------------------------------
// Reading documents back.

// Decoders differ in how many replacement characters one bad sequence gives;
// only where replacements stand is compared.
QString withReplacementRunsJoined(QString text)
{
    static const QString twice(2, QChar::ReplacementCharacter);
    while (text.contains(twice))
        text.replace(twice, QString(QChar::ReplacementCharacter));
    return text;
}

// The pack "faces" as a document that is valid UTF-8 and a well-formed icon
// set of that name; error tells what is not.
IconDocument readPackDocument(const QDir &dir, QString *error)
{
    const QByteArray bytes = readFile(dir.filePath(QStringLiteral("faces/icondef.xml")));
    // Qt's decoder holds UTF-8 to RFC 3629: overlong forms, surrogates and
    // anything above U+10FFFF are errors, and so is a sequence cut short at
    // the end, which a stateless decoder does not keep for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // decoded only as it becomes a QString
    if (utf8.hasError()) {
        *error = QStringLiteral("icondef.xml is not valid UTF-8");
        return {};
    }
    IconDocument document = parseIconDocument(bytes);
    if (!document.error.isEmpty())
        *error = QStringLiteral("icondef.xml: ") + document.error;
    else if (document.name != QLatin1String("faces"))
        *error = QStringLiteral("pack name %1 in the document").arg(document.name);
    return document;
}

// The pack's document is valid UTF-8 without a character XML 1.0 forbids, its
// entries hold the expected codes once every run of replacement characters is
// taken as one, and the pack holds their icons.
Check packDecodes(const QSize &sheetSize, const QList<QStringList> &expected)
{
    return [=](const QDir &dir) -> QString {
        QString error;
        readPackDocument(dir, &error);
        if (!error.isEmpty())
            return error;
        return packMismatch(dir.filePath(QStringLiteral("faces")), QStringLiteral("faces"), expected,
                            noiseSheet(sheetSize), withReplacementRunsJoined);
    };
}

// What any list, however damaged, must come to: the run survives, and the
// document is valid UTF-8 and a well-formed icon set as it stands, with an
// entry and an icon for each line up to the last cell. Which codes the lines
// make is left to the rows whose lines are written out.
Check packSurvives(int lines, const QSize &sheetSize)
{
    return [=](const QDir &dir) -> QString {
        QString error;
        const IconDocument document = readPackDocument(dir, &error);
        if (!error.isEmpty())
            return error;
        const int icons = qMin(lines, cellCountOf(sheetSize));
        if (document.icons.size() != icons)
            return QStringLiteral("%1 icon entries, expected %2").arg(document.icons.size()).arg(icons);
        return packFilesMismatch(dir.filePath(QStringLiteral("faces")), noiseSheet(sheetSize), icons);
    };
}

// ---------------------------------------------------------------------------
// File systems.

// A file system of its own at name, a tmpfs with these options; unmounted at
// the end of the case. Mounting needs privileges that not every test run has.
Setup smallFileSystem(const QString &name, const QByteArray &options)
{
    return [=](Context &context) {
        const QByteArray path = QFile::encodeName(context.dir.filePath(name));
        if (!context.dir.mkpath(name))
            return false;
        if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0) {
            context.skipReason = QStringLiteral("cannot mount a tmpfs here: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        context.cleanups << [path] { ::umount(path.constData()); };
        return true;
    };
}

// A small tmpfs whose every inode is taken, so that nothing more can be made
// in it: the root directory takes the one inode there is.
Setup withoutFreeInodes(const QString &name)
{
    return smallFileSystem(name, "size=64k,nr_inodes=1");
}

// ---------------------------------------------------------------------------
// Kinds of cases.

// The worked example converted from a picture file of these bytes, in
// whatever format: the icons are the cells of the picture the image library
// makes of the whole file.
Case workedExampleFrom(const Setup &picture, const QByteArray &bytes)
{
    return converted(all({picture, file(txt, workedExampleList)}))
        .checks(packHolds("faces", QImage::fromData(bytes), documentOf("faces", workedExampleCodes()), 3));
}

// Converts the worked example into "faces", whatever stands in the way.
Case workedExampleConverted(const Setup &setup)
{
    return converted(setup).checks(
        packHolds("faces", noiseSheet(smallSheet), documentOf("faces", workedExampleCodes()), 3));
}

// The worked example from a picture whose pixels are these.
Case workedExampleShowing(const Setup &picture, const QImage &pixels)
{
    return converted(all({picture, file(txt, workedExampleList)}))
        .checks(packHolds("faces", pixels, documentOf("faces", workedExampleCodes()), 3));
}

// A file that claims this many bytes and holds a picture at its start:
// sparse, made in no time.
Setup sparseFile(const QString &name, const QByteArray &start, qint64 size)
{
    return [=](Context &context) {
        QFile out(context.dir.filePath(name));
        return out.open(QIODevice::WriteOnly) && out.write(start) == start.size() && out.resize(size);
    };
}

// Sheets made byte by byte for the faults each format's own library tells.
QByteArray paletteWithTransparency(QImage *pixels)
{
    PngLayout layout;
    layout.width = 32;
    layout.height = 2;
    layout.colourType = 3;
    layout.beforeData = pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9))
        + pngChunk("tRNS", QByteArray("\x00\x80", 2));
    const QRgb colours[] = {qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 255)};
    *pixels = QImage(32, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        QByteArray row;
        for (int x = 0; x < 32; ++x) {
            row += char((x + 2 * y) % 3);
            pixels->setPixel(x, y, colours[(x + 2 * y) % 3]);
        }
        layout.rows << row;
    }
    return pngMadeOf(layout);
}

QByteArray deepPngWithUnusedTrns(QImage *pixels)
{
    PngLayout layout;
    layout.width = 16;
    layout.height = 1;
    layout.depth = 16;
    layout.colourType = 2;
    layout.beforeData = pngChunk("tRNS", bigEndian16(1) + bigEndian16(2) + bigEndian16(3));
    *pixels = QImage(16, 1, QImage::Format_ARGB32);
    QByteArray row;
    for (int x = 0; x < 16; ++x) {
        const int level = 4112 * x; // 16 * 257: exact in 8 bits
        row += bigEndian16(65535) + bigEndian16(level) + bigEndian16(0);
        pixels->setPixel(x, 0, qRgba(255, level / 257, 0, 255));
    }
    layout.rows << row;
    return pngMadeOf(layout);
}

QByteArray bmp565(QImage *pixels)
{
    QList<quint16> values;
    *pixels = QImage(16, 2, QImage::Format_RGB32);
    for (int k = 0; k < 32; ++k) {
        const int red = k % 2 == 0 ? 31 : k % 32;
        const int green = k % 2 == 0 ? 63 : k;
        values << quint16(red << 11 | green << 5 | 31);
        pixels->setPixel(k % 16, k / 16, qRgb((red * 510 + 31) / 62, (green * 510 + 63) / 126, 255));
    }
    return bmp565Of(16, 2, values);
}

} // namespace

class BadInputTest : public QObject
{
    Q_OBJECT

private slots:
    void packconvertBadInput_data();
    void packconvertBadInput();
    void picturesWholeOrRefused_data();
    void picturesWholeOrRefused();
    void unusableNames_data();
    void unusableNames();
    void inputNamesAsGiven_data();
    void inputNamesAsGiven();
    void largePackUnderMemoryLimit();
    void listLinesWithinMemory_data();
    void listLinesWithinMemory();
    void largePackShortOfMemory();
    void pictureTextWithinMemory();
    void addressSpaceLadder_data();
    void addressSpaceLadder();
    void nothingLoadedMidRun_data();
    void nothingLoadedMidRun();
    void openFilesShort();
    void manyIconsUnderTheLeastOpenFileLimit();
    void filesNamedWithoutTheLinkPrivilege_data();
    void filesNamedWithoutTheLinkPrivilege();
    void namesForConsecutiveRuns();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void interruptedWhileWriting_data();
    void interruptedWhileWriting();
    void interruptedAtRandomMoments_data();
    void interruptedAtRandomMoments();
};

// ---------------------------------------------------------------------------

void BadInputTest::packconvertBadInput_data()
{
    QTest::addColumn<Case>("row");

    const Setup listThere = file(txt, workedExampleList);
    const Setup sheetThere = sheet(png);
    const QByteArray typedFaces = "faces\n";
    const QByteArray unreadablePicture = cannotReadMessage(png);

    // A damaged picture. The image library refuses each of these outright
    // (a cut file, a wrong CRC in a critical chunk, corrupt pixel data)
    // rather than handing back part of a picture, so there is no icon to cut.
    QTest::newRow("PNG cut in half") << refusedInput(all({damagedPicture(png, Damage::CutInHalf), listThere}))
                                            .exits(1)
                                            .says(unreadablePicture);
    QTest::newRow("PNG with a wrong CRC in IHDR")
        << refusedInput(all({damagedPicture(png, Damage::IhdrCrc), listThere}))
               .exits(1)
               .says(unreadablePicture);
    QTest::newRow("PNG with a flipped byte in IDAT data")
        << refusedInput(all({damagedPicture(png, Damage::IdatData), listThere}))
               .exits(1)
               .says(unreadablePicture);
    QTest::newRow("PNG with a wrong CRC in IDAT")
        << refusedInput(all({damagedPicture(png, Damage::IdatCrc), listThere}))
               .exits(1)
               .says(unreadablePicture);
    // A damaged ancillary chunk is damage like any other: dropping it
    // could drop what the pixels mean (tRNS: their transparency).
    QTest::newRow("PNG with a wrong CRC in an ancillary chunk")
        << refusedInput(all({damagedPicture(png, Damage::AncillaryCrc), listThere}))
               .exits(1)
               .says(unreadablePicture);
    // 100000 x 100000 RGBA is 40 GB decoded. It must be refused from the
    // header alone; the 1 GiB address space keeps a run that tried to decode
    // it from making the machine page. So must one just past 1 GiB.
    QTest::newRow("PNG header claiming 100000 x 100000 pixels")
        << refusedInput(all({forgedPicture(png, 100000), listThere}))
               .withMemoryLimitMiB(1024)
               .exits(1)
               .says(unreadablePicture)
               .failsOn(
                   png.toUtf8(),
                   "100000 x 100000 pixels, 38147 MiB decoded: more than the 1024 MiB a picture may take");
    QTest::newRow("PNG header claiming 16385 x 16385 pixels")
        << refusedInput(all({forgedPicture(png, 16385), listThere}))
               .withMemoryLimitMiB(1024)
               .exits(1)
               .says(unreadablePicture)
               .failsOn(png.toUtf8(),
                        "16385 x 16385 pixels, 1025 MiB decoded: more than the 1024 MiB a picture may take");
    // Encoding threads speed the conversion up. Their stacks are the size
    // the encoding needs, not the stack limit, which here is far above the
    // memory limit; and a thread that cannot start is no reason to give up,
    // let alone to crash.
    QTest::newRow("no encoding thread can start") << workedExampleConverted(all({sheetThere, listThere}))
                                                         .withMemoryLimitMiB(1024)
                                                         .withThreadStacksMiB(4096);

    // A picture where the list belongs is refused as no list, whatever its
    // format, before the prompt; named twice, the hint names the list beside.
    {
        const QImage drawn = noiseSheet(smallSheet).convertToFormat(QImage::Format_RGB32);
        const QList<QPair<QString, QByteArray>> pictures{
            {"list.png", pngOf(drawn)},
            {"list.jpg", encodedAs(drawn, "jpeg")},
            {"list.bmp", encodedAs(drawn, "bmp")},
            {"list.gif", QByteArray("GIF89a\x40\x00\x08\x00\x80\x00\x00", 13)},
            {"list.webp", QByteArray("RIFF\x1A\x00\x00\x00WEBPVP8L\x0D\x00\x00\x00", 20)},
            {"list.tif", QByteArray("II*\x00\x08\x00\x00\x00\x00\x00", 10)},
            {"list.tiff", QByteArray("MM\x00*\x00\x00\x00\x08\x00\x00", 10)}};
        for (const auto &[name, bytes] : pictures)
            QTest::newRow(qPrintable(QStringLiteral("a picture as the list: ") + name))
                << refusedInput(all({sheetThere, file(name, bytes)}))
                       .args({png, name})
                       .exits(4)
                       .says(cannotReadMessage(name))
                       .failsOn(name.toUtf8(), "a picture, not a smile list");
        QTest::newRow("the picture named twice")
            << refusedInput(all({sheetThere, listThere}))
                   .args({png, png})
                   .exits(4)
                   .says(cannotReadMessage(png))
                   .failsOn(png.toUtf8(),
                            "a picture, not a smile list; smiles.png is the picture, and the "
                            "list comes second: packconvert smiles.png smiles.txt");
        QTest::newRow("the picture named twice, its own list beside it")
            << refusedInput(
                   all({directory("packs"), sheet("packs/A.png"), file("packs/A.txt", workedExampleList)}))
                   .args({"packs/A.png", "packs/A.png"})
                   .exits(4)
                   .says(cannotReadMessage("packs/A.png"))
                   .failsOn("packs/A.png",
                            "a picture, not a smile list; packs/A.png is the picture, and the "
                            "list comes second: packconvert packs/A.png packs/A.txt");
        QTest::newRow("the picture named twice, a blank in its name")
            << refusedInput(all({sheet("my faces.png"), file("my faces.txt", workedExampleList)}))
                   .args({"my faces.png", "my faces.png"})
                   .exits(4)
                   .says(cannotReadMessage("my faces.png"))
                   .failsOn("my faces.png",
                            "a picture, not a smile list; my faces.png is the picture, and the "
                            "list comes second: packconvert 'my faces.png' 'my faces.txt'");
        // Text that starts as a signature does: no picture.
        QTest::newRow("a list starting with BM, GIF and RIFF codes")
            << converted(all({sheetThere, file(txt, "BM\tBMW\nGIF\nRIFF\tWEBP\n")}))
                   .checks(packEntriesAre("faces", {"001.png", "002.png", "003.png", "icondef.xml"}));
    }

    // Lists no one would write by hand.
    {
        const QSize size(64, 16); // 64 cells: more than the lines of the list
        // Read as UTF-8: a start that happens to be a UTF-16 byte-order mark
        // would make it a UTF-16 list, whose lines do not end at LF bytes.
        const QByteArray list = "b" + randomBytes(4096, 20261215);
        const int lines = int(list.count('\n')) + (list.endsWith('\n') ? 0 : 1);
        QTest::newRow("list of random binary bytes")
            << converted(all({sheet(png, size), file(txt, list)})).checks(packSurvives(lines, size));
    }
    {
        // A line is held whole while it is converted, so none may be longer
        // than a mebibyte; an endless one is cut off there, not read for ever.
        QByteArray longest = longLine(1024 * 1024 - 4, 7);
        longest += QByteArray(1024 * 1024 - longest.size(), 'a');
        QTest::newRow("list line of exactly 1 MiB")
            << converted(all({sheetThere, file(txt, longest + "\nnext\n")}))
                   .checks(packHolds("faces", noiseSheet(smallSheet),
                                     documentOf("faces", {{escaped(longest)}, {"next"}}), 2));
        QTest::newRow("list line one byte over 1 MiB")
            << refusedPack(all({sheetThere, file(txt, "first\n" + longest + "x\nnext\n")}))
                   .types(typedFaces)
                   .exits(4)
                   .says(cannotReadListMessage(txt))
                   .creates({"faces"})
                   .failsOn(txt.toUtf8(), "line 2 is longer than 1048576 bytes")
                   .checks(noDocumentLeft("faces"));
        QTest::newRow("list of endless zeros")
            << refusedPack(all({requireFixture("/dev/zero"), sheetThere}))
                   .args({png, "/dev/zero"})
                   .types(typedFaces)
                   .exits(4)
                   .says(cannotReadListMessage("/dev/zero"))
                   .creates({"faces"})
                   .failsOn("/dev/zero", "line 1 is longer than 1048576 bytes");
    }
    {
        // Each kind of bad byte has its row in the list reader's table and
        // each character XML cannot hold in the text table; a list holding
        // them all shows that the program's document stays valid UTF-8 and
        // well-formed. What XML cannot hold stands as U+FFFD, a CR is
        // dropped wherever it stands, DEL is a character like any other.
        const QString r(QChar::ReplacementCharacter);
        static const char hostileBytes[] = "ok\xFFok\n"          // a byte that never starts a character
                                           "\xC3(\t\xE2\x82(\n"  // sequences cut short by the next one
                                           "\xED\xA0\x80x\n"     // an encoded surrogate
                                           "\xF4\x90\x80\x80z\n" // above U+10FFFF
                                           "a\x01"
                                           "b\tc\n"         // a control inside a code
                                           "\x00\x7F\n"     // NUL and DEL
                                           "x\ry\n"         // a lone CR amid a code
                                           "\t\x1B\t\n"     // a control between TABs
                                           "\x80\x00\xFF\n" // stray bytes around a NUL
                                           "valid \xE2\x98\xBA \xF0\x9F\x98\x80\n"
                                           "end\xE2\x82"; // cut short by the end of the list
        const QByteArray list(hostileBytes, sizeof hostileBytes - 1);
        const QList<QStringList> codes{{"ok" + r + "ok"},
                                       {r + "(", r + "(", r + "("},
                                       {r + "x"},
                                       {r + "z"},
                                       {"a" + r + "b", "c", "a" + r + "b"},
                                       {r + QStringLiteral("\u007F")},
                                       {"xy"},
                                       {r, ""},
                                       {r},
                                       {QStringLiteral("valid \u263A \U0001F600")},
                                       {"end" + r}};
        QTest::newRow("invalid UTF-8, control and stray bytes in the list")
            << converted(all({sheetThere, file(txt, list)})).checks(packDecodes(smallSheet, codes));
    }

    // The pack cannot be written.
    QTest::newRow("pack being written by another run")
        << refusedPack(
               all({sheetThere, listThere, lockedDirectory("faces"), file("faces/001.png", "earlier run's")}))
               .types(typedFaces)
               .exits(3)
               .says(documentUnopenableMessage)
               .failsOn("faces", "another run of packconvert is writing this pack");
    // The directory cannot be made: the error names it, with mkdir's reason.
    QTest::newRow("pack directory in an immutable parent")
        << refusedPack(all({sheetThere, listThere, directory("ro"), immutable("ro")}))
               .types("ro/faces\n")
               .exits(3)
               .says(documentUnopenableMessage)
               .failsOn("ro/faces", "Operation not permitted");
    QTest::newRow("pack directory on a file system without a free inode")
        << refusedPack(all({sheetThere, listThere, withoutFreeInodes("full")}))
               .types("full/faces\n")
               .exits(3)
               .says(documentUnopenableMessage)
               .failsOn("full/faces", "No space left on device");
    QTest::newRow("pack directory immutable")
        << refusedPack(all({sheetThere, listThere, directory("faces"), immutable("faces")}))
               .types(typedFaces)
               .exits(3)
               .says(documentUnopenableMessage);
    // A write past the file size limit fails as on a full disk. Lines of
    // 20000 characters make a document longer than 100 KiB within 6 icons.
    {
        QByteArray list;
        for (int k = 1; k <= 20; ++k)
            list += longLine(20000, quint32(k)) + "\n";
        QTest::newRow("document past the file size limit")
            << refusedPack(all({sheetThere, file(txt, list)}))
                   .withFileSizeLimitKiB(100)
                   .types(typedFaces)
                   .exits(3)
                   .says(cannotWriteMessage("faces/icondef.xml"))
                   .creates({"faces"})
                   .checks(noDocumentLeft("faces"))
                   .failsOn("faces/icondef.xml", "File too large");
        // A document on a file system that has room for the icons but not
        // for it: four lines of 12000 characters, a document written out
        // whole at the end.
        QByteArray fourLines;
        for (int k = 1; k <= 4; ++k)
            fourLines += longLine(12000, quint32(k)) + "\n";
        QTest::newRow("document on a full file system")
            << refusedPack(all({sheetThere, file(txt, fourLines), smallFileSystem("full", "size=64k")}))
                   .types("full/faces\n")
                   .exits(3)
                   .says(cannotWriteMessage("full/faces/icondef.xml"))
                   .creates({"full/faces"})
                   .checks(noDocumentLeft("full/faces"))
                   .failsOn("full/faces/icondef.xml", "No space left on device");
    }
    // Every write reached the file system, which reports at the close that
    // it could not keep them: the document is not done.
    QTest::newRow("document's close reports an I/O error")
        << refusedPack(all({failingCloseBuilt(), sheetThere, listThere}))
               .withEnvironment("LD_PRELOAD", failingClosePath)
               .withEnvironment("FAILING_CLOSE_SUFFIX", "/faces/.icondef.xml.part")
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/icondef.xml"))
               .creates({"faces"})
               .checks(noDocumentLeft("faces"))
               .failsOn("faces/icondef.xml", "Input/output error");
    // Where the file system has no unnamed files (as NFS), each file is
    // written under a hidden temporary name and renamed into place: the
    // pack comes out the same, with no temporary name left.
    QTest::newRow("pack on a file system without unnamed files")
        << workedExampleConverted(all({failingCloseBuilt(), sheetThere, listThere}))
               .withEnvironment("LD_PRELOAD", failingClosePath);
    // Icons of noise hardly compress: 256-pixel cells make PNGs of about
    // 256 KiB, and the first one past the limit must not stay behind empty.
    QTest::newRow("icon past the file size limit")
        << refusedPack(all({sheet(png, QSize(4096, 256)), listThere}))
               .withFileSizeLimitKiB(200)
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/001.png"))
               .creates({"faces"})
               .checks(packEntriesAre("faces", {}))
               .failsOn("faces/001.png", "File too large");
    // /proc/self/mem opens, but no read of its first page succeeds.
    QTest::newRow("list that cannot be read")
        << refusedPack(all({requireFixture("/proc/self/mem"), sheetThere}))
               .args({png, "/proc/self/mem"})
               .types(typedFaces)
               .exits(4)
               .says(cannotReadListMessage("/proc/self/mem"))
               .creates({"faces"})
               .checks(noDocumentLeft("faces"));

    // A name that would break the error line in two is quoted as the shell
    // writes it, so that the line still names the file.
    QTest::newRow("picture named with a line feed")
        << refusedInput(listThere)
               .args({"no\nsuch.png", txt})
               .exits(1)
               .says(cannotReadMessage("no\nsuch.png"))
               .failsOn("$'no\\nsuch.png'", "No such file or directory");
    QTest::newRow("picture named with a tab, an escape and a quote")
        << refusedInput(listThere)
               .args({"it's\t\x1b.png", txt})
               .exits(1)
               .says(cannotReadMessage("it's\t\x1b.png"))
               .failsOn("$'it\\'s\\t\\x1B.png'", "No such file or directory");

    // Inputs inside the pack directory are never written over.
    QTest::newRow("list icondef.xml in the pack directory")
        << refusedPack(all({sheetThere, directory("faces"), file("faces/icondef.xml", workedExampleList)}))
               .args({png, "faces/icondef.xml"})
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/icondef.xml"));
    // "." names no directory of its own: refused before anything is made.
    QTest::newRow("list icondef.xml, pack named .")
        << refusedPack(all({sheetThere, file("icondef.xml", workedExampleList)}))
               .args({png, "icondef.xml"})
               .types(".\n")
               .exits(5)
               .says(nameUnusableMessage)
               .failsOn(".");
    QTest::newRow("list icondef.xml, pack named by its absolute path")
        << refusedPack(all({sheetThere, file("icondef.xml", workedExampleList)}))
               .args({png, "icondef.xml"})
               .types("@\n")
               .exits(3)
               .says(cannotWriteMessage("@/icondef.xml"));
    QTest::newRow("list named through a symlink to icondef.xml in the pack")
        << refusedPack(all({sheetThere, directory("faces"), file("faces/icondef.xml", workedExampleList),
                            symbolicLink("codes.txt", "faces/icondef.xml")}))
               .args({png, "codes.txt"})
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/icondef.xml"));
    // The document appears only when whole, so a run refused at an icon
    // leaves none.
    QTest::newRow("picture 001.png in the pack directory")
        << refusedPack(all({directory("faces"), sheet("faces/001.png"), listThere}))
               .args({"faces/001.png", txt})
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/001.png"))
               .checks(noDocumentLeft("faces"));
    QTest::newRow("picture 002.png in the pack directory")
        << refusedPack(all({directory("faces"), sheet("faces/002.png"), listThere}))
               .args({"faces/002.png", txt})
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/002.png"))
               .creates({"faces/001.png"});
    QTest::newRow("picture 001.png, pack named by its absolute path")
        << refusedPack(all({sheet("001.png"), listThere}))
               .args({"001.png", txt})
               .types("@\n")
               .exits(3)
               .says(cannotWriteMessage("@/001.png"))
               .checks(noDocumentLeft("."));
    // Other names of the inputs in the pack directory, and links: every
    // file of the pack is made anew at its name, so the inputs and any file
    // outside the pack stay as they are (the snapshot shows that).
    QTest::newRow("icondef.xml in the pack a symlink to the list") << workedExampleConverted(
        all({sheetThere, listThere, directory("faces"), symbolicLink("faces/icondef.xml", "../smiles.txt")}));
    // A second name of an input in the pack, as a hard link or as the name a
    // file system that folds case finds under another case, is the input.
    QTest::newRow("icondef.xml in the pack a hard link to the list")
        << refusedPack(all({sheetThere, listThere, directory("faces"), hardLink("faces/icondef.xml", txt)}))
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/icondef.xml"))
               .failsOn("faces/icondef.xml");
    QTest::newRow("001.png in the pack a symlink to the picture") << workedExampleConverted(
        all({sheetThere, listThere, directory("faces"), symbolicLink("faces/001.png", "../smiles.png")}));
    QTest::newRow("001.png in the pack a hard link to the picture")
        << refusedPack(all({sheetThere, listThere, directory("faces"), hardLink("faces/001.png", png)}))
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/001.png"))
               .checks(noDocumentLeft("faces"))
               .failsOn("faces/001.png");
    QTest::newRow("003.png in the pack a hard link to the list")
        << refusedPack(all({sheetThere, listThere, directory("faces"), hardLink("faces/003.png", txt)}))
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/003.png"))
               .creates({"faces/001.png", "faces/002.png"})
               .failsOn("faces/003.png");
    // An earlier pack's document goes before the first icon is replaced, so
    // a run refused halfway leaves no document listing another pack's icons.
    QTest::newRow("earlier pack's document, run refused at icon 002.png")
        << refusedPack(all({sheetThere, listThere, directory("faces"),
                            file("faces/icondef.xml", "<icondef><icon>an earlier pack's</icon></icondef>\n"),
                            hardLink("faces/002.png", txt)}))
               .types(typedFaces)
               .exits(3)
               .says(cannotWriteMessage("faces/002.png"))
               .creates({"faces"})
               .checks(noDocumentLeft("faces"))
               .failsOn("faces/002.png");
    QTest::newRow("icondef.xml a symlink to a file outside the pack") << workedExampleConverted(
        all({sheetThere, listThere, directory("faces"), file("outside.xml", "keep me\n"),
             symbolicLink("faces/icondef.xml", "../outside.xml")}));
    QTest::newRow("icondef.xml a symlink to /dev/full")
        << workedExampleConverted(all({requireFixture("/dev/full"), sheetThere, listThere, directory("faces"),
                                       symbolicLink("faces/icondef.xml", "/dev/full")}));
    QTest::newRow("002.png a symlink to icondef.xml") << workedExampleConverted(
        all({sheetThere, listThere, directory("faces"), symbolicLink("faces/002.png", "icondef.xml")}));
    // A backup made with cp -al shares every file with the pack.
    QTest::newRow("pack hard-linked to a backup") << workedExampleConverted(all(
        {sheetThere, listThere, directory("faces"), directory("backup"),
         file("backup/icondef.xml", "old document\n"), file("backup/001.png", "old icon"),
         hardLink("faces/icondef.xml", "backup/icondef.xml"), hardLink("faces/001.png", "backup/001.png")}));
}

void BadInputTest::packconvertBadInput()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// A picture is converted only when the whole of it is there: a file cut
// short would otherwise become icons the decoder filled up with black. The
// formats that need an image plugin (GIF, JPEG) and pipes, which can be read
// only once, take other ways through the loader.
void BadInputTest::picturesWholeOrRefused_data()
{
    QTest::addColumn<Case>("row");

    const Setup listThere = file(txt, workedExampleList);
    const QImage drawn = noiseSheet(smallSheet);
    const QByteArray bmp = encodedAs(drawn, "bmp");
    const QByteArray bmp8 = encodedAs(drawSheet(smallSheet, QImage::Format_Indexed8), "bmp");
    const QByteArray gif = gifOf(drawSheet(smallSheet, QImage::Format_Indexed8));
    const QByteArray jpeg = encodedAs(drawn.convertToFormat(QImage::Format_RGB32), "jpeg");
    QVERIFY(!bmp.isEmpty() && !bmp8.isEmpty() && !jpeg.isEmpty());
    const QByteArray progressive = progressiveJpegOf(drawn.convertToFormat(QImage::Format_RGB32));
    QVERIFY(cellsAllDiffer(QImage::fromData(jpeg)) && cellsAllDiffer(QImage::fromData(progressive)));
    const QByteArray xbmNotTaken =
        "XBM pictures are not taken (its reader fills a picture cut short without a word): convert the sheet "
        "to PNG";
    const QByteArray imageMagickXpm = ::imageMagickXpm();
    const QByteArray twoColourXpm = ::twoColourXpm();
    const QByteArray plainPbm = plainPnm('1', 1);
    const QByteArray plainPgm = plainPnm('2', 255);

    const auto refusedFor = [&](const Setup &picture, const QByteArray &reason) {
        return refusedInput(all({picture, listThere}))
            .exits(1)
            .says(cannotReadMessage(png))
            .failsOn(png.toUtf8(), reason);
    };
    const auto cutShort = [&](const QByteArray &bytes) {
        return refusedFor(file(png, bytes), "the data ends before the picture its header declares");
    };
    QTest::newRow("BMP whole") << workedExampleFrom(file(png, bmp), bmp);
    QTest::newRow("BMP cut after 100 bytes") << cutShort(bmp.left(100));
    QTest::newRow("BMP cut in its pixel rows") << cutShort(bmp.left(bmp.size() / 2 + 1));
    QTest::newRow("BMP without its last byte") << cutShort(bmp.chopped(1));
    // The reader itself refuses this one, in its own words.
    QTest::newRow("palette BMP cut in half")
        << refusedFor(file(png, bmp8.left(bmp8.size() / 2)), "Unable to read image data");
    // GIF is taken, vouched for by giflib, which reads every frame to its
    // last pixel: an early end code or a cut is refused, never filled.
    QTest::newRow("GIF whole") << workedExampleFrom(file(png, gif), gif);
    QTest::newRow("GIF with an early end code")
        << refusedFor(file(png,
                           gifOf(drawSheet(smallSheet, QImage::Format_Indexed8),
                                 smallSheet.width() * smallSheet.height() / 2)),
                      {});
    QTest::newRow("GIF cut in half") << refusedFor(file(png, gif.left(gif.size() / 2)), {});
    QTest::newRow("JPEG whole") << workedExampleFrom(file(png, jpeg), jpeg);
    QTest::newRow("JPEG cut in half") << refusedFor(file(png, jpeg.left(jpeg.size() / 2)), {});
    // The JPEG library tells of a cut in its own words.
    QTest::newRow("JPEG without its end marker")
        << refusedFor(file(png, jpeg.chopped(2)), "Premature end of JPEG file");
    {
        // The JPEG library tells of the missing data; the end marker is there.
        const QList<JpegScan> scans = jpegScans(jpeg);
        QVERIFY(scans.size() == 1);
        const qsizetype half = (scans.first().dataEnd - scans.first().dataStart) / 2;
        QTest::newRow("JPEG with its scan cut, ending with its end marker")
            << refusedFor(file(png, jpeg.left(scans.first().dataStart + half) + "\xFF\xD9"),
                          "Corrupt JPEG data: premature end of data segment");
        // Cut where a scan ends, a progressive JPEG still reads, without the
        // later scans' detail and without a word.
        const QList<JpegScan> progressiveScans = jpegScans(progressive);
        QVERIFY(progressiveScans.size() > 2);
        QTest::newRow("progressive JPEG whole") << workedExampleFrom(file(png, progressive), progressive);
        QTest::newRow("progressive JPEG cut after its first scan") << refusedFor(
            file(png, progressive.left(progressiveScans.first().dataEnd)), "Premature end of JPEG file");
    }

    // Each fault of the picture side at the end a user sees it.
    {
        QImage pixels;
        const QByteArray palette = paletteWithTransparency(&pixels);
        QTest::newRow("palette PNG whole, its tRNS kept") << workedExampleShowing(file(png, palette), pixels);
        const auto trns = firstChunk(palette, "tRNS");
        QVERIFY(trns.has_value());
        QTest::newRow("palette PNG with a byte changed in tRNS")
            << refusedFor(file(png, flippedAt(palette, trns->dataStart + 1)), "tRNS: CRC error");
        PngLayout pastPalette;
        pastPalette.width = 16;
        pastPalette.height = 1;
        pastPalette.colourType = 3;
        pastPalette.beforeData = pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\xff\x00", 6));
        pastPalette.rows << QByteArray("\x00\x01\x00\x01\x00\x09\x00\x01\x00\x01\x00\x01\x00\x01\x00\x01",
                                       16);
        QTest::newRow("palette PNG with an index past PLTE") << refusedFor(
            file(png, pngMadeOf(pastPalette)), "the palette index 9 is past the 2 colours of PLTE");
        const QByteArray deep = deepPngWithUnusedTrns(&pixels);
        QTest::newRow("16-bit RGB PNG with a tRNS no pixel has")
            << workedExampleShowing(file(png, deep), pixels);
        QTest::newRow("BMP of 5-6-5 bit fields, white full")
            << workedExampleShowing(file(png, bmp565(&pixels)), pixels);
    }
    QTest::newRow("BMP header claiming 30000 x 30000 pixels")
        << refusedFor(file(png, bmp565Of(30000, 30000, {})),
                      "30000 x 30000 pixels, 3434 MiB decoded: more than the 1024 MiB a picture may take");
    {
        PngLayout claim;
        claim.width = 12000;
        claim.height = 12000;
        claim.depth = 16;
        claim.colourType = 6;
        QTest::newRow("16-bit PNG header claiming 12000 x 12000 pixels") << refusedFor(
            file(png, pngMadeOf(claim)),
            "12000 x 12000 pixels, 1099 MiB decoded: more than the 1024 MiB a picture may take");
    }
    QTest::newRow("BMP header past the limit, QT_IMAGEIO_MAXALLOC=0")
        << refusedFor(file(png, bmp565Of(30000, 30000, {})),
                      "30000 x 30000 pixels, 3434 MiB decoded: more than the 1024 MiB a picture may take")
               .withEnvironment(QStringLiteral("QT_IMAGEIO_MAXALLOC"), QStringLiteral("0"));
    QTest::newRow("picture file of 4 GiB, sparse") << refusedFor(
        sparseFile(png, pngOf(drawn), qint64(4) << 30), "larger than 256 MiB, more than a smile file can be");
    // The JPEG library warns of the missing data: a warning, never an abort.
    QTest::newRow("JPEG with its scan cut, QT_FATAL_WARNINGS=1")
        << refusedFor(file(png, jpeg.left(jpeg.size() * 3 / 4) + "\xFF\xD9"), {})
               .withEnvironment(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"))
               .withEnvironment(QStringLiteral("QT_FATAL_CRITICALS"), QStringLiteral("1"));
    {
        QByteArray tga(18, '\0');
        tga[2] = 2;
        tga[12] = 16;
        tga[14] = 2;
        tga[16] = 32;
        tga[17] = 8;
        tga += QByteArray(16 * 2 * 4, '\x7f');
        QTest::newRow("TGA sheet") << refusedFor(
            file(png, tga),
            "TGA pictures are not taken (its reader hands out a picture cut short without a word): convert "
            "the sheet to PNG");
    }
    {
        GifWriting animated;
        animated.screen = smallSheet;
        const QImage first = drawSheet(smallSheet, QImage::Format_Indexed8);
        animated.table = first.colorTable();
        animated.frames << GifFrameWriting{first, QPoint(), false, false, -1}
                        << GifFrameWriting{drawSheet(smallSheet, QImage::Format_Indexed8, 2), QPoint(), false,
                                           false, -1};
        const QByteArray gif = gifWritten(animated);
        const QByteArray cellsLeftOut =
            "the picture has room for 32 icons but the list has 3 lines: 29 cells "
            "with a picture in them after the last line were left out";
        QTest::newRow("animated GIF of two frames")
            << workedExampleFrom(file(png, gif), gif)
                   .warns({"the picture holds 2 frames: only the first was converted", cellsLeftOut});
        QTest::newRow("interlaced GIF") << [&] {
            GifWriting interlaced = animated;
            interlaced.frames.removeLast();
            interlaced.frames.first().interlaced = true;
            const QByteArray bytes = gifWritten(interlaced);
            return workedExampleFrom(file(png, bytes), bytes);
        }();
        JpegWriting turned;
        turned.orientation = 6;
        const QByteArray turnedJpeg = jpegOf(drawn.convertToFormat(QImage::Format_RGB32), turned);
        QTest::newRow("JPEG whose EXIF orientation asks for a turn")
            << converted(all({file(png, turnedJpeg), listThere}))
                   .warns(
                       {"the picture asks to be shown turned or mirrored (its EXIF orientation): its cells "
                        "were cut as it is stored",
                        cellsLeftOut});
    }

    // Text formats, read to their end whole or not.
    QTest::newRow("XPM that lost its closing brace")
        << refusedFor(file(png, twoColourXpm.chopped(3)),
                      "the XPM does not end with its closing \"};\": the picture may be cut short");
    QTest::newRow("XPM with a pixel whose key its table lacks")
        << refusedFor(file(png, QByteArray(twoColourXpm).replace("abababababababab", "abababababababzb")),
                      "pixel 15 of row 1 has the key \"z\", which the colour table lacks");
    QTest::newRow("XPM with the colour bogusname")
        << refusedFor(file(png, QByteArray(twoColourXpm).replace("#ff0000", "bogusname")),
                      "the colour \"bogusname\" of the key \"a\" names no colour");
    QTest::newRow("plain PGM with a sample above its maximum")
        << refusedFor(file(png, plainPnm('2', 255).replace("\n255\n", "\n100\n")),
                      "a sample of 183 is above the picture's maximum of 100");
    QTest::newRow("XPM as ImageMagick writes it")
        << workedExampleFrom(file(png, imageMagickXpm), imageMagickXpm);
    QTest::newRow("XPM of two colours and 16 x 1 pixels")
        << workedExampleFrom(file(png, twoColourXpm), twoColourXpm);
    QTest::newRow("XPM cut in its pixel rows")
        << refusedFor(file(png, imageMagickXpm.left(imageMagickXpm.size() - 40)), {});
    QTest::newRow("plain PBM without a final line end")
        << workedExampleFrom(file(png, plainPbm.chopped(1)), plainPbm);
    QTest::newRow("plain PGM") << workedExampleFrom(file(png, plainPgm), plainPgm);
    QTest::newRow("plain PGM without a final line end")
        << workedExampleFrom(file(png, plainPgm.chopped(1)), plainPgm);
    // Its reader fills a picture cut short without a word, so XBM is not
    // taken at all; the same by name and through a pipe.
    QTest::newRow("XBM without a final line end") << refusedFor(file(png, xbm), xbmNotTaken);
    QTest::newRow("XBM from a FIFO") << refusedFor(fifo(png, xbm), xbmNotTaken);

    // Larger than the image library takes by default, up to 1 GiB decoded.
    QTest::newRow("PNG of 5793 x 5793 pixels, over 128 MiB decoded")
        << converted(all({file(png, stripedPng(5793)), listThere})).checks(stripedIconsCheck(5793, 3));

    // Read once: a FIFO opened a second time waits for a writer for ever.
    QTest::newRow("PNG from a FIFO") << workedExampleFrom(fifo(png, pngOf(drawn)), pngOf(drawn));
    QTest::newRow("GIF from a FIFO") << workedExampleFrom(fifo(png, gif), gif);
    QTest::newRow("JPEG from a FIFO") << workedExampleFrom(fifo(png, jpeg), jpeg);
    QTest::newRow("BMP cut short from a FIFO")
        << refusedInput(all({fifo(png, bmp.left(bmp.size() / 2)), listThere}))
               .exits(1)
               .says(cannotReadMessage(png));
    QTest::newRow("picture that fails to read")
        << refusedInput(all({requireFixture("/proc/self/mem"), listThere}))
               .args({"/proc/self/mem", txt})
               .exits(1)
               .says(cannotReadMessage("/proc/self/mem"))
               .failsOn("/proc/self/mem", "Input/output error");
    QTest::newRow("endless zeros as the picture")
        << refusedInput(all({requireFixture("/dev/zero"), listThere}))
               .args({"/dev/zero", txt})
               .exits(1)
               .says(cannotReadMessage("/dev/zero"));

    // A whole picture that holds no whole cell.
    QTest::newRow("picture lower than one cell")
        << refusedInput(all({sheetFile(png, noiseSheet(QSize(384, 10))), listThere}))
               .exits(1)
               .says(tooShortMessage(png))
               .failsOn(png.toUtf8(), "10 pixels high, lower than its 24-pixel cells");
    QTest::newRow("picture narrower than 16 pixels")
        << refusedInput(all({file(png, pngOf(noiseSheet(QSize(15, 40)))), listThere}))
               .exits(1)
               .says(tooNarrowMessage(png));
}

void BadInputTest::picturesWholeOrRefused()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// The typed name becomes a path: a NUL byte would end it early (a name saved
// as UTF-16 is full of them), bytes that are no UTF-8 would turn into U+FFFD
// and make two names one, and an endless line would never end the prompt.
// None of them gets a directory, and nothing outside changes.
void BadInputTest::unusableNames_data()
{
    QTest::addColumn<Case>("row");

    const Setup inputs = all({sheet(png), file(txt, workedExampleList), file("notes", "precious\n")});
    const auto refused = [&](const QByteArray &typed, const QByteArray &reason) {
        return refusedPack(inputs)
            .types(typed)
            .exits(5)
            .says(nameUnusableMessage)
            .failsOn("standard input", reason);
    };
    QTest::newRow("NUL after an outside file's name")
        << refused(QByteArray("notes\0x\n", 8), "the name holds a NUL byte (is it saved as UTF-16?)");
    QTest::newRow("name saved as UTF-16") << refused(QByteArray("f\0a\0c\0e\0s\0\n\0", 12),
                                                     "the name holds a NUL byte (is it saved as UTF-16?)");
    QTest::newRow("Latin-1 name") << refused("caf\xE9\n", "the name holds bytes that are no UTF-8");
    QTest::newRow("name of 4097 bytes")
        << refused(QByteArray(4097, 'a') + "\n", "the name is longer than 4096 bytes");
    QTest::newRow("a megabyte without a line end")
        << refused(QByteArray(1 << 20, 'a'), "the name is longer than 4096 bytes");
    // Taken as a name, and refused only where the file system refuses it.
    QTest::newRow("name of 4096 bytes") << refusedPack(inputs)
                                               .types(QByteArray(4096, 'a') + "\n")
                                               .exits(3)
                                               .says(documentUnopenableMessage)
                                               .failsOn(QByteArray(4096, 'a'), "File name too long");
}

void BadInputTest::unusableNames()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

// Input names are the argument's bytes, whatever they are, and reach standard
// error only quoted: no control character, no terminal escape raw.
void BadInputTest::inputNamesAsGiven_data()
{
    QTest::addColumn<Case>("row");

    // The shell gives the program a name that is no UTF-8: s, 0xFF, .png.
    const auto startedWith = [](const Case &c, const QString &words) {
        return c.startedAs("/bin/sh").args({"-c", "exec \"$0\" " + words, converterPath});
    };
    const QString notUtf8 = QStringLiteral("\"$(printf 's\\377.png')\" smiles.txt");
    const Setup byteNamedSheet = all({sheet("s.png"), renamedToBytes("s.png", "s\xFF.png")});
    QTest::newRow("picture named with a byte that is no UTF-8")
        << startedWith(workedExampleConverted(all({byteNamedSheet, file(txt, workedExampleList)})), notUtf8);
    // Qt's own decoding would make both names one, and take this one.
    QTest::newRow("the same, beside a file named with U+FFFD")
        << startedWith(workedExampleConverted(all({byteNamedSheet, file(txt, workedExampleList),
                                                   file(QStringLiteral("s\uFFFD.png"), "no picture\n")})),
                       notUtf8);
    QTest::newRow("missing picture named with a byte that is no UTF-8")
        << startedWith(Case::of(file(txt, workedExampleList)), notUtf8)
               .exits(1)
               .says(usageOf(converterPath) + cannotReadMessage(QStringLiteral("s\uFFFD.png")))
               .failsOn("$'s\\xFF.png'", "No such file or directory");

    // A warning that names an argument quotes it as the error line does.
    const Case worked = workedExampleConverted(all({sheet(png), file(txt, workedExampleList)}));
    QTest::newRow("an argument holding a terminal escape")
        << worked.args({png, txt, "x\x1b[2Jy"})
               .warns(
                   {"argument 3, \"$'x\\x1B[2Jy'\", names nothing and was left alone (only \"-up\" may "
                    "follow the two file names)",
                    "the picture has room for 32 icons but the list has 3 lines: 29 cells with a picture in "
                    "them after the last line were left out"});

    // A hint that shows a command quotes its names for the shell: pasted,
    // it runs nothing but packconvert.
    QTest::newRow("swapped names holding $(...) and a blank")
        << refusedInput(all({sheet("my faces.png"), file("$(touch x);.txt", workedExampleList)}))
               .args({"$(touch x);.txt", "my faces.png"})
               .exits(1)
               .says(cannotReadMessage("$(touch x);.txt"))
               .failsOn("$(touch x);.txt",
                        "Unsupported image format; my faces.png is the picture, and the "
                        "picture comes first: packconvert 'my faces.png' '$(touch x);.txt'");

    QTest::newRow("the picture named twice, names holding a blank and a quote")
        << refusedInput(all({sheet("my faces.png"), file("my faces.txt", workedExampleList)}))
               .args({"my faces.png", "my faces.png"})
               .exits(4)
               .says(cannotReadMessage("my faces.png"))
               .failsOn("my faces.png",
                        "a picture, not a smile list; my faces.png is the picture, and the list "
                        "comes second: packconvert 'my faces.png' 'my faces.txt'");

    // Entry names of a jar that could be meant, listed in the reason. libzip
    // gives no C0 control in a name (it reads such a name as code page 437),
    // but the C1 ones of UTF-8: U+009B starts an escape sequence as ESC [
    // does on many terminals.
    const QByteArray sheetBytes = pngOf(noiseSheet(smallSheet));
    const QByteArray twoSheets = jarOf({{QStringLiteral("a\u009B2J/smiles.png"), sheetBytes},
                                        {"b/smiles.png", sheetBytes},
                                        {"images/smiles.txt", workedExampleList}});
    QTest::newRow("jar entry names holding a terminal escape")
        << refusedInput(file("client.jar", twoSheets))
               .args({"client.jar"})
               .exits(1)
               .says(cannotReadMessage("client.jar!/images/smiles.png"))
               .failsOn("client.jar!/images/smiles.png",
                        "the jar holds 2 entries named smiles.png: $'a\\u009B2J/smiles.png', b/smiles.png");
}

void BadInputTest::inputNamesAsGiven()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

namespace {

// A sheet of cells that each hold a picture rather than noise: a gradient
// between two colours, a few translucent rectangles, a disc and scattered
// dots, all from a fixed seed.
QImage detailedSheet(const QSize &size, quint32 seed)
{
    QImage sheet(size, QImage::Format_ARGB32);
    QRandomGenerator generator(seed);
    const int side = size.width() / 16;
    for (int top = 0; top + side <= size.height(); top += side) {
        for (int left = 0; left + side <= size.width(); left += side) {
            const QRgb from = generator.generate() | 0xFF000000U;
            const QRgb to = generator.generate() | 0x80000000U;
            for (int y = 0; y < side; ++y) {
                auto *line = reinterpret_cast<QRgb *>(sheet.scanLine(top + y)) + left;
                for (int x = 0; x < side; ++x) {
                    const int t = (x + y) * 255 / (2 * side - 2);
                    const auto blend = [t](int a, int b) { return (a * (255 - t) + b * t) / 255; };
                    line[x] = qRgba(blend(qRed(from), qRed(to)), blend(qGreen(from), qGreen(to)),
                                    blend(qBlue(from), qBlue(to)), blend(qAlpha(from), qAlpha(to)));
                }
            }
            const int rectangles = 2 + generator.bounded(4);
            for (int r = 0; r < rectangles; ++r) {
                const int x0 = generator.bounded(side), y0 = generator.bounded(side);
                const int x1 = x0 + generator.bounded(side - x0), y1 = y0 + generator.bounded(side - y0);
                const QRgb colour = generator.generate();
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x)
                        sheet.setPixel(left + x, top + y, colour);
                }
            }
            const int cx = generator.bounded(side), cy = generator.bounded(side);
            const int radius = 2 + generator.bounded(side / 3);
            const QRgb disc = generator.generate() | 0xFF000000U;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                        sheet.setPixel(left + x, top + y, disc);
                }
            }
            for (int dot = 0; dot < side; ++dot)
                sheet.setPixel(left + generator.bounded(side), top + generator.bounded(side),
                               generator.generate());
        }
    }
    return sheet;
}

// A pack of icons "k1", ":1:" and so on, as many as the sheet has cells, laid
// out in dir; the codes they make.
QList<QByteArrayList> layOutDetailedPack(const QDir &dir, const QImage &drawn)
{
    QByteArray list;
    QList<QByteArrayList> codes;
    for (int k = 1; k <= cellCountOf(drawn.size()); ++k) {
        const QByteArray n = QByteArray::number(k);
        list += "k" + n + "\t:" + n + ":\n";
        codes << QByteArrayList{"k" + n, ":" + n + ":", "k" + n};
    }
    if (!writeFile(dir.filePath(png), pngOf(drawn)) || !writeFile(dir.filePath(txt), list))
        return {};
    return codes;
}

Launch convertingInto(const QDir &dir, const QString &pack)
{
    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    launch.input = pack.toUtf8() + "\n";
    launch.watchMemory = true;
    launch.timeoutMs = 600000;
    return launch;
}

// "-h" in the directory, its address space measured: where a run of the
// program itself starts, before it reads anything.
Launch helpInto(const QDir &dir)
{
    Launch help;
    help.program = converterPath;
    help.workingDirectory = dir.path();
    help.arguments = QStringList{QStringLiteral("-h")};
    help.watchMemory = true;
    return help;
}

// The least address space, in 512 KiB steps, under which "-h" ends with its
// usage: where the ladder of a conversion starts. Found by runs, not from a
// peak polled in /proc, which a short run can end before it is read.
qint64 lowestHelpLimitKiB(const QDir &dir)
{
    Launch help = helpInto(dir);
    help.watchMemory = false;
    const auto runs = [&](qint64 limitKiB) {
        help.limits.memoryKiB = limitKiB;
        const Run run = runProgram(help);
        return run.finished && run.exitCode == 0;
    };
    qint64 high = 16 * 1024;
    while (!runs(high)) {
        high *= 2;
        if (high > 4 * 1024 * 1024)
            return 0;
    }
    qint64 low = 0;
    while (high - low > 512) {
        const qint64 middle = (low + high) / 2 / 512 * 512;
        (runs(middle) ? high : low) = middle;
    }
    return high;
}

} // namespace

// The decoded sheet is the one thing of a conversion that grows with the
// pack; everything else (the program and its libraries, the encoding threads,
// a batch of cells) is the same for a small pack. So the program's own peaks
// on a small pack, measured here in the same run, stand for all of that on
// whatever machine the test runs, and the large pack may add its sheet and as
// much again, no more. Resident memory decides: under an address space limit
// glibc gives up the arena space it reserves for threads, which leaves room
// for a run that held two or three more copies of the sheet than it needs;
// the limit (of the small pack's address space and as much again) only keeps
// a run gone wrong from making the machine page.
void BadInputTest::largePackUnderMemoryLimit()
{
    // The peaks are read from the program's /proc status.
    SKIP_WITHOUT_FIXTURE(QStringLiteral("/proc/self/status"));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());

    // 16 x 32 cells of 32 pixels: every encoding thread gets work, and the
    // run is long enough for the memory watch to see its peak.
    QVERIFY(!layOutDetailedPack(dir, detailedSheet(QSize(512, 1024), 4242)).isEmpty());
    const Run small = runProgram(convertingInto(dir, QStringLiteral("small")));
    QVERIFY2(small.finished && small.exitCode == 0 && small.vmPeakKiB > 0 && small.vmHwmKiB > 0,
             qPrintable(describe(small)));

    // 16 x 500 cells of 32 pixels.
    const QSize size(512, 16000);
    const QImage drawn = detailedSheet(size, 424242);
    const QList<QByteArrayList> codes = layOutDetailedPack(dir, drawn);
    QCOMPARE(codes.size(), 8000);
    const qint64 sheetKiB = qint64(size.width()) * size.height() * 4 / 1024;
    Launch launch = convertingInto(dir, QStringLiteral("big"));
    if (memoryLimitsApply)
        launch.limits.memoryKiB = small.vmPeakKiB + 2 * sheetKiB;
    else
        qInfo("sanitizer build: run without the memory limit");
    const Run run = runProgram(launch);
    qInfo("small pack: VmPeak %lld KiB, VmHWM %lld KiB; limit %lld KiB (sheet %lld KiB); "
          "large pack: VmPeak %lld KiB, VmHWM %lld KiB",
          small.vmPeakKiB, small.vmHwmKiB, launch.limits.memoryKiB, sheetKiB, run.vmPeakKiB, run.vmHwmKiB);

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    // Sanitizers keep freed memory resident in their quarantine.
    if (memoryLimitsApply)
        QVERIFY2(
            run.vmHwmKiB <= small.vmHwmKiB + 2 * sheetKiB,
            qPrintable(QStringLiteral("the large pack was resident with %1 KiB, more than the small one's "
                                      "%2 KiB and twice its sheet of %3 KiB")
                           .arg(run.vmHwmKiB)
                           .arg(small.vmHwmKiB)
                           .arg(sheetKiB)));
    VERIFY_NO_MISMATCH(consoleMismatch(run.out, namePrompt));
    const QString packPath = dir.filePath(QStringLiteral("big"));
    VERIFY_NO_MISMATCH(
        bytesMismatch(readFile(packPath + QStringLiteral("/icondef.xml")), documentOf("big", codes)));
    VERIFY_NO_MISMATCH(packEntriesMismatch(packPath, int(codes.size())));
    VERIFY_NO_MISMATCH(iconsMismatch(packPath, drawn, int(codes.size())));
}

// However long its lines, a list costs a run no more than a few of them: a
// line is held whole only up to the limit, and an endless one is cut off.
void BadInputTest::listLinesWithinMemory_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QByteArray>("content"); // null: the list is a device
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QSize>("sheetSize");

    QTest::newRow("a line at the length limit") << txt << QByteArray(1024 * 1024, 'x') + "\n"
                                                << 0 << smallSheet;
    QTest::newRow("endless zeros") << QStringLiteral("/dev/zero") << QByteArray() << 4 << smallSheet;
    // Lines held at once are bounded in bytes, not only in number. 13 rows
    // of 4-pixel cells: 208 cells, a small sheet.
    QByteArray longLines;
    for (int k = 0; k < 200; ++k)
        longLines += QByteArray(1024 * 1024 - 8, char('a' + k % 26)) + "\t" + QByteArray::number(k) + "\n";
    QTest::newRow("200 lines of 1 MiB") << txt << longLines << 0 << QSize(64, 52);
}

void BadInputTest::listLinesWithinMemory()
{
    QFETCH(QString, list);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QSize, sheetSize);
    SKIP_WITHOUT_FIXTURE(QStringLiteral("/proc/self/status"));
    if (content.isNull())
        SKIP_WITHOUT_FIXTURE(list);
    if (!memoryLimitsApply)
        QSKIP("sanitizer build: its quarantine keeps freed memory resident");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(saveSheet(noiseSheet(sheetSize), dir.filePath(png)).isEmpty());
    if (!content.isNull())
        QVERIFY(writeFile(dir.filePath(list), content));

    Launch launch;
    launch.program = converterPath;
    launch.arguments = QStringList{png, list};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("faces\n");
    launch.watchMemory = true;
    const Run run = runProgram(launch);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, exitCode);
    const qint64 limitKiB = 64 * 1024;
    QVERIFY2(
        run.vmHwmKiB > 0 && run.vmHwmKiB < limitKiB,
        qPrintable(
            QStringLiteral("resident at most %1 KiB, the bound is %2 KiB").arg(run.vmHwmKiB).arg(limitKiB)));
}

// Short of memory, a run ends with exit code 6 and "packconvert: out of
// memory" alone on standard error, never with a crash, an abort or another
// failure's message; and a run that ends with 0 has written the whole pack.
// The limits come from peaks measured here, on this machine: the program
// started (its usage) and the whole conversion, both without a limit. Just
// above the first, or half the decoded sheet above it, the program starts but
// cannot hold the sheet; the second and the sheet once more is room enough.
void BadInputTest::largePackShortOfMemory()
{
    if (!memoryLimitsApply)
        QSKIP("sanitizer build: no address space limit can hold it");
    // The peaks are read from the program's /proc status.
    SKIP_WITHOUT_FIXTURE(QStringLiteral("/proc/self/status"));
    const QSize size(512, 8000); // 4000 cells of 32 pixels, 16 MB decoded
    const int icons = 4000;
    const qint64 sheetKiB = qint64(size.width()) * size.height() * 4 / 1024;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(png), pngOf(detailedSheet(size, 77))));
    QByteArray list;
    for (int k = 1; k <= icons; ++k)
        list += "k" + QByteArray::number(k) + "\n";
    QVERIFY(writeFile(dir.filePath(txt), list));

    const Run started = runProgram(helpInto(dir));
    QVERIFY2(started.finished && started.exitCode == 0 && started.vmPeakKiB > 0,
             qPrintable(describe(started)));
    const Run whole = runProgram(convertingInto(dir, QStringLiteral("measured")));
    QVERIFY2(whole.finished && whole.exitCode == 0 && whole.vmPeakKiB > 0, qPrintable(describe(whole)));
    VERIFY_NO_MISMATCH(packEntriesMismatch(dir.filePath(QStringLiteral("measured")), icons));
    qInfo("VmPeak started %lld KiB, whole conversion %lld KiB; sheet %lld KiB", started.vmPeakKiB,
          whole.vmPeakKiB, sheetKiB);

    const qint64 tooLittle[] = {started.vmPeakKiB + 1024, started.vmPeakKiB + sheetKiB / 2};
    for (const qint64 limitKiB : tooLittle) {
        Launch launch = convertingInto(dir, QStringLiteral("short"));
        launch.watchMemory = false;
        launch.limits.memoryKiB = limitKiB;
        const Run run = runProgram(launch);
        const QString where = QStringLiteral("under %1 KiB: ").arg(limitKiB);
        QVERIFY2(run.finished, qPrintable(where + describe(run)));
        QVERIFY2(run.exitCode == outOfMemoryExitCode,
                 qPrintable(where + QStringLiteral("exit code %1\n").arg(run.exitCode) + describe(run)));
        const QString err = bytesMismatch(run.err, "packconvert: out of memory\n");
        QVERIFY2(err.isEmpty(), qPrintable(where + QStringLiteral("standard error: ") + err));
    }

    Launch enough = convertingInto(dir, QStringLiteral("big"));
    enough.watchMemory = false;
    enough.limits.memoryKiB = whole.vmPeakKiB + sheetKiB;
    const Run run = runProgram(enough);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    VERIFY_NO_MISMATCH(packEntriesMismatch(dir.filePath(QStringLiteral("big")), icons));
}

// Text chunks are no part of a sheet: a PNG carrying sixty that inflate to
// nearly 8 MB each (the most the PNG library inflates one to) costs a run no
// more than the same sheet without them, give or take 64 MiB.
void BadInputTest::pictureTextWithinMemory()
{
    SKIP_WITHOUT_FIXTURE(QStringLiteral("/proc/self/status"));
    if (!memoryLimitsApply)
        QSKIP("sanitizer build: its quarantine keeps freed memory resident");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QByteArray plain = pngOf(noiseSheet(smallSheet));
    const auto ihdr = firstChunk(plain, "IHDR");
    QVERIFY(ihdr.has_value());
    const QByteArray inflated = qCompress(QByteArray(7900000, 'a'), 9).mid(4);
    QByteArray chunks;
    for (int k = 0; k < 60; ++k)
        chunks += pngChunk("zTXt", "note" + QByteArray::number(k) + QByteArray(2, '\0') + inflated);
    const QByteArray withText = QByteArray(plain).insert(ihdr->crcStart() + 4, chunks);
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    const QByteArray pictures[] = {plain, withText};
    qint64 peakKiB[2] = {};
    qint64 plainAddressSpaceKiB = 0;
    for (int k = 0; k < 2; ++k) {
        QVERIFY(writeFile(dir.filePath(png), pictures[k]));
        Launch launch;
        launch.program = converterPath;
        launch.workingDirectory = dir.path();
        launch.input = QByteArray(k == 0 ? "plain\n" : "text\n");
        launch.watchMemory = true;
        // A run that held the text would take gigabytes: it is stopped at
        // a quarter of one.
        launch.limits.memoryKiB = k == 0 ? 0 : plainAddressSpaceKiB + 256 * 1024;
        const Run run = runProgram(launch);
        VERIFY_RUN(run);
        COMPARE_EXIT_CODE(run, 0);
        peakKiB[k] = run.vmHwmKiB;
        plainAddressSpaceKiB = qMax(plainAddressSpaceKiB, run.vmPeakKiB);
    }
    VERIFY_NO_MISMATCH(iconsMismatch(dir.filePath(QStringLiteral("text")), noiseSheet(smallSheet), 3));
    QVERIFY2(peakKiB[0] > 0 && peakKiB[1] < peakKiB[0] + 64 * 1024,
             qPrintable(QStringLiteral("resident with %1 KiB for the text chunks, %2 KiB without")
                            .arg(peakKiB[1])
                            .arg(peakKiB[0])));
}

// What a run may call is linked, never loaded in the middle of it: under any
// address space limit from the lowest at which "-h" runs, in 512 KiB steps,
// a conversion ends with the whole pack or with exit code 6 and "out of
// memory" alone, never by a signal, whatever the sheet's format and for a
// jar. The steps are sampled here (every other one, one run each, up to
// where it converts a few steps in a row); PACKCONVERT_LADDER_RUNS=10 and
// PACKCONVERT_LADDER_STRIDE=1 climb the whole ladder ten times a step.
void BadInputTest::addressSpaceLadder_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("list"); // empty: the input is a jar

    const QImage sheet = noiseSheet(smallSheet);
    QTest::newRow("PNG sheet") << png << pngOf(sheet) << txt;
    QTest::newRow("JPEG sheet") << png << encodedAs(sheet.convertToFormat(QImage::Format_RGB32), "jpeg")
                                << txt;
    QTest::newRow("GIF sheet") << png << gifOf(drawSheet(smallSheet, QImage::Format_Indexed8)) << txt;
    {
        TiffWriting tiff;
        tiff.compression = COMPRESSION_LZW;
        QTest::newRow("TIFF sheet") << png
                                    << tiffOf(tiffSamples(smallSheet.width(), smallSheet.height(), tiff),
                                              smallSheet.width(), smallSheet.height(), tiff)
                                    << txt;
    }
    QTest::newRow("WebP sheet") << png << webpOf(sheet, true) << txt;
    QTest::newRow("jar") << QStringLiteral("smiles.jar")
                         << jarOf({{QStringLiteral("images/smiles.png"), pngOf(sheet)},
                                   {QStringLiteral("images/smiles.txt"), workedExampleList}})
                         << QString();
}

void BadInputTest::addressSpaceLadder()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    QFETCH(QString, list);
    if (!memoryLimitsApply)
        QSKIP("sanitizer build: no address space limit can hold it");
    QVERIFY(!content.isEmpty());
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(input), content));
    if (!list.isEmpty())
        QVERIFY(writeFile(dir.filePath(list), workedExampleList));

    const qint64 startKiB = lowestHelpLimitKiB(dir);
    QVERIFY2(startKiB > 0, "\"-h\" did not run under 4 GiB");
    const int runsPerStep = qMax(1, qEnvironmentVariableIntValue("PACKCONVERT_LADDER_RUNS"));
    const int stride = qMax(1,
                            qEnvironmentVariableIsSet("PACKCONVERT_LADDER_STRIDE")
                                ? qEnvironmentVariableIntValue("PACKCONVERT_LADDER_STRIDE")
                                : 2);
    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    if (list.isEmpty())
        launch.arguments = QStringList{input};
    const int wholeStepsWanted = 4;
    int wholeSteps = 0;
    int outOfMemory = 0;
    int converted = 0;
    qint64 firstConvertedKiB = 0;
    for (int step = 0; step < 800 && wholeSteps < wholeStepsWanted; step += stride) {
        launch.limits.memoryKiB = startKiB + 512 * step;
        bool whole = true;
        for (int k = 0; k < runsPerStep; ++k) {
            QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
            launch.input = QByteArray("faces\n");
            const Run run = runProgram(launch);
            const QString where = QStringLiteral("under %1 KiB (\"-h\" from %2 KiB): ")
                                      .arg(launch.limits.memoryKiB)
                                      .arg(startKiB);
            QVERIFY2(run.finished && run.problem.isEmpty(), qPrintable(where + describe(run)));
            if (run.exitCode == 0) {
                VERIFY_NO_MISMATCH(packEntriesMismatch(dir.filePath(QStringLiteral("faces")), 3));
                ++converted;
                if (firstConvertedKiB == 0)
                    firstConvertedKiB = launch.limits.memoryKiB;
                continue;
            }
            whole = false;
            ++outOfMemory;
            QVERIFY2(run.exitCode == outOfMemoryExitCode && run.err == "packconvert: out of memory\n",
                     qPrintable(where + describe(run)));
        }
        wholeSteps = whole ? wholeSteps + 1 : 0;
    }
    qInfo("\"-h\" runs from %lld KiB; first pack under %lld KiB; %d runs converted, %d out of memory",
          startKiB, firstConvertedKiB, converted, outOfMemory);
    QCOMPARE(wholeSteps, wholeStepsWanted);
}

// What reads a sheet, in every format, and a jar, is linked into the
// program: the dynamic loader, asked to tell every file it maps, names none
// that a call in the middle of the run brought in (an image library's plugin,
// say), only those the program was linked with.
void BadInputTest::nothingLoadedMidRun_data()
{
    addressSpaceLadder_data();
}

void BadInputTest::nothingLoadedMidRun()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    QFETCH(QString, list);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(input), content));
    if (!list.isEmpty())
        QVERIFY(writeFile(dir.filePath(list), workedExampleList));
    QTemporaryDir loaderLog;
    QVERIFY(loaderLog.isValid());

    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    if (list.isEmpty())
        launch.arguments = QStringList{input};
    launch.input = QByteArray("faces\n");
    launch.environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    launch.environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), loaderLog.filePath(QStringLiteral("files")));
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    VERIFY_NO_MISMATCH(packEntriesMismatch(dir.filePath(QStringLiteral("faces")), 3));

    // One log a process; the loader says "dynamically loaded by" for a file
    // that dlopen() brought in, "needed by" for one the program links.
    const QStringList logs = QDir(loaderLog.path()).entryList(QDir::Files);
    QVERIFY2(!logs.isEmpty(), "the dynamic loader wrote no log");
    for (const QString &log : logs) {
        QFile file(loaderLog.filePath(log));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("needed by"), qPrintable(QStringLiteral("no library in %1").arg(log)));
        for (const QByteArray &line : text.split('\n'))
            QVERIFY2(!line.contains("dynamically loaded by"), line.constData());
    }
}

// Descriptors running out while the sheet is read are told as that, never as
// a picture in no known format: under open file limits from three up, a run
// ends with the pack or the reason "Too many open files".
void BadInputTest::openFilesShort()
{
    // A sanitizer's runtime opens files of its own to check a call, and so
    // reports a fault of its own where the program runs out of descriptors.
    if (TESTS_SANITIZED)
        QSKIP("sanitizer build: its runtime needs descriptors of its own");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(png),
                      encodedAs(noiseSheet(smallSheet).convertToFormat(QImage::Format_RGB32), "jpeg")));
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    int converted = 0;
    for (int step = 0; step < 24 && converted == 0; ++step) {
        launch.limits.openFiles = 3 + step;
        QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
        launch.input = QByteArray("faces\n");
        const Run run = runProgram(launch);
        const QString where = QStringLiteral("under %1 files: ").arg(launch.limits.openFiles);
        QVERIFY2(run.finished, qPrintable(where + describe(run)));
        // Too few for the system's loader to start the program (the test's
        // runner may hand the child descriptors of its own): no run of ours.
        if (run.out.isEmpty() && run.err.contains("error while loading shared libraries"))
            continue;
        if (run.exitCode == 0) {
            ++converted;
            continue;
        }
        QVERIFY2(run.err.endsWith(": Too many open files\n"), qPrintable(where + describe(run)));
    }
    QCOMPARE(converted, 1);
}

// Icons are made ahead on several threads, each file holding a descriptor
// until it is put in place; under the least open-file limit at which a small
// pack converts, a pack of many icons converts too.
void BadInputTest::manyIconsUnderTheLeastOpenFileLimit()
{
    if (TESTS_SANITIZED)
        QSKIP("sanitizer build: its runtime needs descriptors of its own");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir small(temp.filePath(QStringLiteral("small")));
    const QDir large(temp.filePath(QStringLiteral("large")));
    QVERIFY(QDir().mkpath(small.path()) && QDir().mkpath(large.path()));
    QVERIFY(writeFile(small.filePath(png), pngOf(noiseSheet(smallSheet))));
    QVERIFY(writeFile(small.filePath(txt), workedExampleList));
    // 320 icons: five times the icons made together.
    const QImage manyCells = noiseSheet(QSize(16 * 8, 20 * 8));
    const int icons = 320;
    QVERIFY(writeFile(large.filePath(png), pngOf(manyCells)));
    QVERIFY(writeFile(large.filePath(txt), numberedList(icons)));

    const auto runUnder = [](const QDir &dir, int openFiles) {
        QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
        Launch launch;
        launch.program = converterPath;
        launch.workingDirectory = dir.path();
        launch.input = QByteArray("faces\n");
        launch.limits.openFiles = openFiles;
        return runProgram(launch);
    };
    int least = 0;
    for (int openFiles = 3; openFiles < 32 && least == 0; ++openFiles) {
        const Run run = runUnder(small, openFiles);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        if (run.exitCode == 0)
            least = openFiles;
    }
    QVERIFY2(least > 0, "the small pack converts under no limit below 32 files");
    for (int round = 0; round < 3; ++round) {
        const Run run = runUnder(large, least);
        const QString where = QStringLiteral("under %1 files: ").arg(least);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(where + describe(run)));
        VERIFY_NO_MISMATCH(
            packHolds("faces", manyCells, documentOf("faces", numberedCodes(icons)), icons)(large));
    }
}

// A file under no name is given its name with AT_EMPTY_PATH, which kernels
// before 6.10 allow only a process holding CAP_DAC_READ_SEARCH; any other
// names it through /proc/self/fd, which is what most users' runs do. Without
// that capability (dropped for good where the test runs as root), or with
// AT_EMPTY_PATH refused outright, a pack of several batches comes out whole,
// with no temporary name left.
void BadInputTest::filesNamedWithoutTheLinkPrivilege_data()
{
    QTest::addColumn<bool>("refusedOutright");
    QTest::newRow("capability dropped") << false;
    QTest::newRow("AT_EMPTY_PATH refused") << true;
}

void BadInputTest::filesNamedWithoutTheLinkPrivilege()
{
    QFETCH(bool, refusedOutright);
    if (refusedOutright && emptyPathRefusedPath.isEmpty())
        QSKIP("sanitizer build: its runtime must be the first library loaded, so no other can be put in "
              "front of the C library");
    // Where the test runs as root, the run goes through setpriv, which
    // drops the capability for good before it starts the converter.
    QStringList wrapper;
    if (!refusedOutright && ::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("no setpriv (util-linux) to drop the capability with");
        wrapper = QStringList{setpriv, QStringLiteral("--bounding-set=-dac_read_search"),
                              QStringLiteral("--inh-caps=-dac_read_search")};
    }
    const auto launchOf = [&wrapper](const QString &program, const QStringList &arguments) {
        Launch launch;
        launch.program = wrapper.isEmpty() ? program : wrapper.first();
        launch.arguments =
            wrapper.mid(1) + (wrapper.isEmpty() ? QStringList() : QStringList{program}) + arguments;
        return launch;
    };
    if (!refusedOutright) {
        // The capability is gone for the run: bit 2 of its effective set.
        const Run status = runProgram(launchOf(
            QStringLiteral("/bin/grep"), {QStringLiteral("^CapEff:"), QStringLiteral("/proc/self/status")}));
        // Dropping a capability from the bounding set takes CAP_SETPCAP,
        // which some containers withhold even from root.
        if (!wrapper.isEmpty() && status.finished && status.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("setpriv cannot drop the capability here: ")
                             + visible(status.err)));
        QVERIFY2(status.finished && status.exitCode == 0, qPrintable(describe(status)));
        bool parsed = false;
        const qulonglong effective =
            status.out.mid(status.out.indexOf(':') + 1).trimmed().toULongLong(&parsed, 16);
        QVERIFY2(parsed && (effective & (1ULL << 2)) == 0, status.out.constData());
    }

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage sheet = noiseSheet(QSize(16 * 8, 10 * 8));
    const int icons = 160;
    QVERIFY(writeFile(dir.filePath(png), pngOf(sheet)));
    QVERIFY(writeFile(dir.filePath(txt), numberedList(icons)));
    const QString log = temp.filePath(QStringLiteral("links.log"));
    Launch launch = launchOf(converterPath, {});
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("faces\n");
    if (refusedOutright) {
        launch.environment.insert(QStringLiteral("LD_PRELOAD"), emptyPathRefusedPath);
        launch.environment.insert(QStringLiteral("EMPTY_PATH_REFUSED_LOG"), log);
    }
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    VERIFY_NO_MISMATCH(packHolds("faces", sheet, documentOf("faces", numberedCodes(icons)), icons)(dir));
    // Every icon and the document went that way.
    if (refusedOutright)
        QCOMPARE(readFile(log).count('\n'), icons + 1);
}

// Names for several runs in one file: each run takes its own line and leaves
// the next for the next run.
void BadInputTest::namesForConsecutiveRuns()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(png), pngOf(noiseSheet(smallSheet))));
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    Launch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("\"$0\" && \"$0\""), converterPath};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("first\nsecond\n");
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    for (const char *pack : {"first", "second"}) {
        const QByteArray document = readFile(dir.filePath(QString::fromLatin1(pack) + "/icondef.xml"));
        const QByteArray expected = documentOf(pack, workedExampleCodes());
        const QString mismatch = bytesMismatch(document, expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QString::fromLatin1(pack) + QStringLiteral(": ") + mismatch));
    }
}

// A standard stream closed by the caller is a stream that fails, told as
// such; no file the program opens is ever taken for it.
void BadInputTest::closedStandardStreams_data()
{
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("standard input closed")
        << QStringLiteral("<&-") << 5 << namePrompt + nameUnusableMessage
        << QByteArray("packconvert: error: standard input: Bad file descriptor\n");
    QTest::newRow("standard output closed")
        << QStringLiteral(">&-") << 3 << QByteArray()
        << QByteArray("packconvert: error: standard output: Bad file descriptor\n");
}

void BadInputTest::closedStandardStreams()
{
    QFETCH(QString, redirection);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(png), pngOf(noiseSheet(smallSheet))));
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    Launch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments =
        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + redirection, converterPath};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("faces\n");
    const Run run = runProgram(launch);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, exitCode);
    if (!out.isEmpty())
        VERIFY_NO_MISMATCH(consoleMismatch(run.out, out));
    else
        VERIFY_NO_MISMATCH(bytesMismatch(run.out, out));
    VERIFY_NO_MISMATCH(bytesMismatch(run.err, err));
    QCOMPARE(entriesOf(dir.path()), QStringList({png, txt}));
}

namespace {

// A run of packconvert into "faces" that may end by a signal; the process's
// exit code is the signal's number then.
struct Ending
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QByteArray err;
};

Ending convertInto(const QDir &dir, const QMap<QString, QString> &environment, int signal = 0,
                   int afterMs = 0)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    process.setWorkingDirectory(dir.path());
    process.start(converterPath, {});
    Ending ending;
    if (!process.waitForStarted(defaultTimeoutMs))
        return ending;
    process.write("faces\n");
    process.closeWriteChannel();
    ending.finished = signal != 0 && process.waitForFinished(afterMs);
    if (signal != 0 && !ending.finished)
        ::kill(pid_t(process.processId()), signal);
    ending.finished = ending.finished || process.waitForFinished(defaultTimeoutMs);
    ending.status = process.exitStatus();
    ending.code = process.exitCode();
    ending.err = process.readAllStandardError();
    return ending;
}

// What a run ended by a signal may leave: icons 001.png on, each whole, and
// the document only when it is whole.
QString leftWhole(const QDir &dir, const QImage &sheet, const QByteArray &document)
{
    const QString packPath = dir.filePath(QStringLiteral("faces"));
    QStringList entries = entriesOf(packPath);
    if (entries.removeAll(QStringLiteral("icondef.xml")) > 0) {
        const QString mismatch = bytesMismatch(readFile(packPath + QStringLiteral("/icondef.xml")), document);
        if (!mismatch.isEmpty())
            return QStringLiteral("icondef.xml is there, but not whole: ") + mismatch;
    }
    for (int k = 1; k <= entries.size(); ++k) {
        if (!entries.contains(iconName(k)))
            return QStringLiteral("the pack holds %1, and not %2")
                .arg(entries.join(QLatin1String(", ")), iconName(k));
    }
    return iconsMismatch(packPath, sheet, int(entries.size()));
}

} // namespace

// A signal that ends the run while a file is half written, on a file system
// without unnamed files (where the file has a temporary name while it is
// written): the file goes, and the run ends by that signal, so that its
// caller sees why.
void BadInputTest::interruptedWhileWriting_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("write");
    QTest::addColumn<QStringList>("left");

    for (const auto &[signal, name] :
         {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        QTest::addRow("%s in icon 002.png", name) << signal << QStringLiteral("/faces/.002.png.part") << 1
                                                  << QStringList{QStringLiteral("001.png")};
        // The document is written last, when every icon is in place.
        QTest::addRow("%s in the document after the icons", name)
            << signal << QStringLiteral("/faces/.icondef.xml.part") << 1
            << QStringList{QStringLiteral("001.png"), QStringLiteral("002.png"), QStringLiteral("003.png")};
    }
}

void BadInputTest::interruptedWhileWriting()
{
    QFETCH(int, signal);
    QFETCH(QString, file);
    QFETCH(int, write);
    QFETCH(QStringList, left);
    if (interruptingWritePath.isEmpty())
        QSKIP("sanitizer build: its runtime must be the first library loaded, so no other can be put in "
              "front of the C library");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage sheet = noiseSheet(smallSheet);
    QVERIFY(writeFile(dir.filePath(png), pngOf(sheet)));
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    const Ending ending = convertInto(dir,
                                      {{"LD_PRELOAD", interruptingWritePath},
                                       {"INTERRUPTING_WRITE_SUFFIX", file},
                                       {"INTERRUPTING_WRITE_AT", QString::number(write)},
                                       {"INTERRUPTING_WRITE_SIGNAL", QString::number(signal)}});
    QVERIFY(ending.finished);
    QVERIFY2(ending.status == QProcess::CrashExit && ending.code == signal,
             qPrintable(QStringLiteral("ended with status %1, code %2; standard error: %3")
                            .arg(int(ending.status))
                            .arg(ending.code)
                            .arg(visible(ending.err))));
    QCOMPARE(entriesOf(dir.filePath(QStringLiteral("faces"))), left);
    VERIFY_NO_MISMATCH(iconsMismatch(dir.filePath(QStringLiteral("faces")), sheet, int(left.size())));
}

// The same at whatever moment the signal comes, in a pack of large icons
// that takes a while to write. SIGKILL (what the OOM killer and timeout -s
// KILL send) gives the program no say at all: no file of the pack may stand
// cut short even then, as each appears under its name only when whole.
void BadInputTest::interruptedAtRandomMoments_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("runs");
    QTest::newRow("SIGINT") << SIGINT << 8;
    QTest::newRow("SIGTERM") << SIGTERM << 8;
    QTest::newRow("SIGHUP") << SIGHUP << 8;
    QTest::newRow("SIGKILL") << SIGKILL << 100;
}

void BadInputTest::interruptedAtRandomMoments()
{
    QFETCH(int, signal);
    QFETCH(int, runs);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    // 64 cells of 256 pixels: icons of noise of about 256 KiB each.
    const QImage sheet = noiseSheet(QSize(4096, 1024));
    const int icons = 64;
    QVERIFY(writeFile(dir.filePath(png), pngOf(sheet)));
    QVERIFY(writeFile(dir.filePath(txt), numberedList(icons)));
    const QByteArray document = documentOf("faces", numberedCodes(icons));

    QElapsedTimer timer;
    timer.start();
    const Ending whole = convertInto(dir, {});
    const int durationMs = int(timer.elapsed());
    QVERIFY(whole.finished && whole.status == QProcess::NormalExit && whole.code == 0);
    VERIFY_NO_MISMATCH(packHolds("faces", sheet, document, icons)(dir));

    QRandomGenerator random(quint32(20261215 + signal));
    int interrupted = 0;
    for (int run = 0; run < runs; ++run) {
        QVERIFY(QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively());
        const int afterMs = int(random.bounded(durationMs + 1));
        const Ending ending = convertInto(dir, {}, signal, afterMs);
        const QString where = QStringLiteral("signal after %1 of %2 ms: ").arg(afterMs).arg(durationMs);
        QVERIFY2(ending.finished, qPrintable(where + QStringLiteral("still running")));
        if (ending.status == QProcess::NormalExit) {
            QVERIFY2(ending.code == 0, qPrintable(where + QStringLiteral("exit code %1").arg(ending.code)));
            VERIFY_NO_MISMATCH(packHolds("faces", sheet, document, icons)(dir));
            continue;
        }
        ++interrupted;
        QVERIFY2(ending.code == signal,
                 qPrintable(where + QStringLiteral("ended by signal %1").arg(ending.code)));
        const QString left = leftWhole(dir, sheet, document);
        QVERIFY2(left.isEmpty(), qPrintable(where + left));
    }
    qInfo("%d of %d runs ended by the signal", interrupted, runs);
}

QTEST_GUILESS_MAIN(BadInputTest)
#include "tst_badinput.moc"
