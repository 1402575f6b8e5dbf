// SPDX-License-Identifier: MIT
// The smile picture as the run loads it: its format found from its content,
// the library made for that format decoding it, and the verdict on whole,
// cut and changed files of every format, each named; the formats refused
// whole with their own reasons; the sizes refused from the header. Every
// picture is made here, most byte by byte.

#include "picturesupport.h"

#include "inputs/smilepicture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace support;

namespace {

// Checks decodeSmilePicture() and loadSmilePicture() against pictures built in memory. Most
// helpers come in pairs, one giving a file's bytes and one the pixels they decode to, both from
// the same formula, so neither can change alone. formatsAndDamage_data() turns them into rows of
// bytes, verdict, expected image and reason, and formatsAndDamage() decodes each row. A refusal
// must contain the row's text, a taken picture must have an accepted format and one frame, and
// only an exact one is compared by pixel. pastTheFileLimit() stands apart, as it needs a file on
// disk.
enum class Verdict {
    Exact,   // taken, every pixel as expected
    Taken,   // taken: the format holds nothing that tells this change
    Refused, // refused, the reason holding the text given
};

// Works for either outcome and asks failure() only of a failed result, so it can serve as a
// QVERIFY2 message, which may be built even when the check passes.
QString reasonOf(const Result<DecodedPicture> &result)
{
    return result ? QStringLiteral("taken") : result.failure().reason;
}

// Size of the drawn sheet alone: the palette and PGM helpers write out their own 32 x 4 and do not
// follow a change here.
const QSize sheetSize(32, 4);

// A palette PNG of 32 x 4 pixels, indices 0..3 in turn, PLTE of four
// colours and tRNS giving the first three alphas.
PngLayout palettePng()
{
    PngLayout layout;
    layout.width = 32;
    layout.height = 4;
    layout.colourType = 3;
    // Three bytes a colour, so 12 bytes make four. The lengths are given because both literals
    // hold zero bytes, at which a plain conversion would stop. PLTE has to come before tRNS.
    layout.beforeData = pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30", 12))
        + pngChunk("tRNS", QByteArray("\x00\x80\xff", 3));
    // Each row starts one index further on than the row above: row 1 reads 1, 2, 3, 0.
    for (int y = 0; y < 4; ++y) {
        QByteArray row;
        for (int x = 0; x < 32; ++x)
            row += char((x + y) % 4);
        layout.rows << row;
    }
    return layout;
}

QImage palettePngPixels()
{
    // The fourth colour is opaque because tRNS ends after three alphas, and entries it leaves out
    // count as 255.
    const QRgb colours[] = {qRgba(255, 0, 0, 0), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 255),
                            qRgba(16, 32, 48, 255)};
    // Not premultiplied, so the fully transparent entry keeps its red of 255; a premultiplied
    // format would hold 0 there.
    QImage image(32, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, colours[(x + y) % 4]);
    }
    return image;
}

// A 16-bit RGB PNG of 16 x 1 pixels, opaque red and green in turn, with a
// tRNS naming a colour no pixel has.
QByteArray deepRgbPngWithTrns()
{
    PngLayout layout;
    layout.width = 16;
    layout.height = 1;
    layout.depth = 16;
    layout.colourType = 2;
    // For colour type 2, tRNS is one colour in three 16-bit samples, not a list of alphas. A pixel
    // would turn transparent only by matching 1, 2, 3 exactly.
    layout.beforeData = pngChunk("tRNS", bigEndian16(1) + bigEndian16(2) + bigEndian16(3));
    QByteArray row;
    for (int x = 0; x < 16; ++x)
        row += x % 2 == 0 ? bigEndian16(65535) + bigEndian16(0) + bigEndian16(0)
                          : bigEndian16(0) + bigEndian16(40000) + bigEndian16(7);
    layout.rows << row;
    return pngMadeOf(layout);
}

QImage deepRgbPixels()
{
    // Sixteen bits a channel, so that a loss of depth shows: 40000 is 0x9C40, and cut to its high
    // byte and widened again it would be 0x9C9C, or 40092, while 7 would become 0.
    QImage image(16, 1, QImage::Format_RGBA64);
    for (int x = 0; x < 16; ++x)
        image.setPixelColor(x, 0,
                            QColor::fromRgba64(x % 2 == 0 ? QRgba64::fromRgba64(65535, 0, 0, 65535)
                                                          : QRgba64::fromRgba64(0, 40000, 7, 65535)));
    return image;
}

// 16-bit grey, 16 x 2, every sample its own.
QByteArray deepGreyPng()
{
    PngLayout layout;
    layout.width = 16;
    layout.height = 2;
    layout.depth = 16;
    layout.colourType = 0;
    // The sample depends only on the pixel's index, y * 16 + x, which deepGreyPixels() works out
    // in the same way.
    for (int y = 0; y < 2; ++y) {
        QByteArray row;
        for (int x = 0; x < 16; ++x)
            row += bigEndian16(int(mixed(quint32(y * 16 + x)) & 0xFFFF));
        layout.rows << row;
    }
    return pngMadeOf(layout);
}

QImage deepGreyPixels()
{
    QImage image(16, 2, QImage::Format_Grayscale16);
    // Samples are stored here in the machine's own byte order, whereas the PNG holds them high
    // byte first.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<quint16 *>(image.scanLine(y))[x] = quint16(mixed(quint32(y * 16 + x)) & 0xFFFF);
    }
    return image;
}

// A PNG header alone: the size, depth and colour type claimed, no pixels.
QByteArray pngClaiming(int width, int height, int depth, int colourType)
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.depth = depth;
    layout.colourType = colourType;
    return pngMadeOf(layout);
}

// Aims at the middle of the first IDAT chunk, which lies in the compressed data and away from the
// zlib header. Without such a chunk the result is empty.
QByteArray idatFlipped(const QByteArray &png)
{
    const auto idat = firstChunk(png, "IDAT");
    return idat ? flippedAt(png, idat->dataStart + idat->length / 2) : QByteArray();
}

// Changes the first data byte and leaves the stored CRC alone, so the two disagree. In IHDR that
// byte is the highest of the width, yet the CRC has to be what is reported.
QByteArray chunkDataFlipped(const QByteArray &png, const QByteArray &type)
{
    const auto chunk = firstChunk(png, type);
    return chunk ? flippedAt(png, chunk->dataStart) : QByteArray();
}

QByteArray plainPgm(bool finalLineEnd)
{
    QByteArray pgm = "P2\n# drawn\n32 4\n255\n";
    for (int k = 0; k < 32 * 4; ++k)
        pgm += QByteArray::number(mixed(quint32(k)) & 0xFF) + (k % 32 == 31 ? "\n" : " ");
    // Without the line end, the last sample is ended by the end of the data alone.
    return finalLineEnd ? pgm : pgm.chopped(1);
}

QImage pgmPixels()
{
    // Sample k goes to row k / 32 and column k % 32: sample 37 is row 1, column 5.
    QImage image(32, 4, QImage::Format_Grayscale8);
    for (int k = 0; k < 32 * 4; ++k)
        image.scanLine(k / 32)[k % 32] = uchar(mixed(quint32(k)) & 0xFF);
    return image;
}

QByteArray rawPgm(int maximum, uchar last)
{
    // One byte a sample, so the maximum must stay below 256. The first 15 samples rise from 0 and
    // stay under it (for 100: 0, 6, 13 and on to 93), so only the last can exceed it.
    QByteArray pgm = "P5 16 1 " + QByteArray::number(maximum) + "\n";
    for (int k = 0; k < 15; ++k)
        pgm += char(k * maximum / 15);
    return pgm + char(last);
}

QByteArray xpmOf(const QByteArray &colours, const QByteArray &rows, const QByteArray &end = "};\n")
{
    // The values line gives width, height, number of colours and characters per key. Colours and
    // rows passed in have to keep to it: two colours, and two rows of 16 one-letter keys.
    return "/* XPM */\nstatic char *s[] = {\n\"16 2 2 1\",\n" + colours + rows + end;
}

const QByteArray xpmColours = "\"a c #ff0000\",\n\"b c None\",\n";
const QByteArray xpmRows = "\"abababababababab\",\n\"babababababababa\"\n";

QImage xpmPixels()
{
    QImage image(16, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, (x + y) % 2 == 0 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 0));
    }
    return image;
}

// Only the low bytes of width and height are written, so both must stay below 256. All pixels are
// present: 16 x 2 gives 18 + 128 bytes, so the file is not refused for being short.
QByteArray tgaOf(int width, int height)
{
    QByteArray tga(18, '\0');
    tga[2] = 2; // true colour, uncompressed
    tga[12] = char(width);
    tga[14] = char(height);
    tga[16] = 32;
    tga[17] = 8;
    return tga + QByteArray(width * height * 4, '\x7f');
}

} // namespace

// Lets QVariant carry a Verdict through the test table. It has to stand outside the unnamed
// namespace, since it specialises a Qt template.
Q_DECLARE_METATYPE(Verdict)

class SmilePictureTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: the slot ending in _data fills the table, and the other then
    // runs once for each row.
    void formatsAndDamage_data();
    void formatsAndDamage();
    void pastTheFileLimit();
};

void SmilePictureTest::formatsAndDamage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<QString>("reason");

    // A null expected image is allowed: the row then checks only that the picture is taken.
    const auto exact = [](const char *name, const QByteArray &bytes, const QImage &expected) {
        QTest::newRow(name) << bytes << Verdict::Exact << expected << QString();
    };
    const auto refused = [](const char *name, const QByteArray &bytes, const QString &reason) {
        QTest::newRow(name) << bytes << Verdict::Refused << QImage() << reason;
    };
    const auto taken = [](const char *name, const QByteArray &bytes) {
        QTest::newRow(name) << bytes << Verdict::Taken << QImage() << QString();
    };
    const QString cut = QStringLiteral("the data ends before the picture its header declares");

    // PNG: libpng checks every chunk's CRC and the zlib stream's checksum.
    const QImage drawn = drawSheet(sheetSize);
    const QByteArray png = pngOf(drawn);
    exact("PNG whole", png, drawn);
    refused("PNG cut in half", png.left(png.size() / 2), cut);
    // IEND is 12 bytes: length, type and CRC of four each, with no data. All the pixels are still
    // there, and the picture is refused even so.
    refused("PNG without IEND", png.chopped(12), cut);
    // Only the chunk's name is asked for, as the words after it may depend on which check fails
    // first.
    refused("PNG with a byte flipped in its pixel data", idatFlipped(png), QStringLiteral("IDAT: "));
    refused("PNG with a byte flipped in IHDR", chunkDataFlipped(png, "IHDR"),
            QStringLiteral("IHDR: CRC error"));
    const QByteArray palette = pngMadeOf(palettePng());
    exact("palette PNG with tRNS whole", palette, palettePngPixels());
    refused("palette PNG with a byte flipped in tRNS", chunkDataFlipped(palette, "tRNS"),
            QStringLiteral("tRNS: CRC error"));
    refused("palette PNG with a byte flipped in PLTE", chunkDataFlipped(palette, "PLTE"),
            QStringLiteral("PLTE: CRC error"));
    {
        PngLayout layout = palettePng();
        // This pixel held (5 + 2) % 4 = 3. It is changed before the PNG is put together, so the
        // checksums match and only the index is wrong.
        layout.rows[2][5] = char(7);
        refused("palette PNG with an index past PLTE", pngMadeOf(layout),
                QStringLiteral("the palette index 7 is past the 4 colours of PLTE"));
        PngLayout twoBits = palettePng();
        // Four pixels share a byte at this depth, so a row of 32 takes 8 bytes. The new PLTE has
        // two colours, and replacing beforeData drops tRNS too.
        twoBits.depth = 2;
        twoBits.beforeData = pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\xff\x00", 6));
        for (QByteArray &row : twoBits.rows)
            row = QByteArray(8, '\x05'); // indices 0 and 1; the last row 0 and 3
        // The bits 00 00 00 11 put index 3 in the very last pixel, so a check that stopped early
        // would miss it.
        twoBits.rows[3][7] = char(0x03);
        refused("2-bit palette PNG with an index past PLTE", pngMadeOf(twoBits), QStringLiteral("palette"));
    }
    {
        // Skipped chunks are still checked.
        const QByteArray gamma = pngChunk("gAMA", bigEndian32(45455));
        // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, CRC 4. Eight bytes
        // further on, past its own length and type, the data of an inserted chunk begins.
        const qsizetype afterHeader = 8 + 25;
        const QByteArray withGamma = QByteArray(png).insert(afterHeader, gamma);
        // The expected image is the unchanged drawing: gAMA must not alter the samples.
        exact("PNG with gAMA", withGamma, drawn);
        refused("PNG with a byte flipped in gAMA", flippedAt(withGamma, afterHeader + 8),
                QStringLiteral("gAMA: CRC error"));
        // Each list has a name of its own, a zero byte, a depth of 8 and 20000 entries of 6 bytes.
        // Forty of them come to about 4.8 million bytes to be passed over before the pixels.
        QByteArray manyLists;
        for (int k = 0; k < 40; ++k)
            manyLists += pngChunk("sPLT",
                                  "list" + QByteArray::number(k) + QByteArray(1, '\0') + char(8)
                                      + QByteArray(6 * 20000, 'x'));
        exact("PNG with many sPLT chunks", QByteArray(png).insert(afterHeader, manyLists), drawn);
    }
    exact("16-bit RGB PNG with a tRNS no pixel has", deepRgbPngWithTrns(), deepRgbPixels());
    exact("16-bit grey PNG", deepGreyPng(), deepGreyPixels());
    // 12000 x 12000 x 8 bytes are 1152000000, or 1098.6 MiB, which the message rounds up.
    refused(
        "PNG header claiming 12000 x 12000 16-bit RGBA pixels", pngClaiming(12000, 12000, 16, 6),
        QStringLiteral("12000 x 12000 pixels, 1099 MiB decoded: more than the 1024 MiB a picture may take"));
    // Wider than libpng's own limit: the bytes it takes decide, and here
    // the data is missing.
    refused("PNG header claiming 3000000 x 1 pixels", pngClaiming(3000000, 1, 8, 6),
            QStringLiteral("Not enough image data"));

    // BMP: the rows are counted; nothing in the format tells a changed pixel.
    const QByteArray bmp = encodedAs(drawn, "bmp");
    exact("BMP whole", bmp, drawn.convertToFormat(QImage::Format_RGB32));
    // Rows are the last thing in the file, so 40 bytes off the end leave the headers whole.
    refused("BMP cut in its rows", bmp.left(bmp.size() - 40), cut);
    taken("BMP with a byte flipped in its pixel data", flippedAt(bmp, bmp.size() - 30));
    // The compression field begins 16 bytes into the info header, which follows a file header of
    // 14 bytes: 14 + 16 = 30.
    refused("BMP with its compression field changed", flippedAt(bmp, 30),
            QStringLiteral("compressed BMP pictures are not taken"));
    {
        QList<quint16> pixels;
        QImage widened(16, 2, QImage::Format_RGB32);
        // Widening rounds to the nearest: (v * 510 + 31) / 62 is v * 255 / 31 plus a half, in
        // whole numbers. Pixel 1 has red 1, green 2 and blue 30, stored as 2142, and widens to 8,
        // 8 and 247.
        for (int k = 0; k < 32; ++k) {
            const int red = k % 32;
            const int green = (k * 2) % 64;
            const int blue = 31 - k % 32;
            pixels << quint16(red << 11 | green << 5 | blue);
            widened.setPixel(k % 16, k / 16,
                             qRgb((red * 510 + 31) / 62, (green * 510 + 63) / 126, (blue * 510 + 31) / 62));
        }
        // The loop gives green only even values, so its top value of 63 never occurs. White checks
        // that full fields widen to exactly 255.
        pixels[0] = 0xFFFF;
        widened.setPixel(0, 0, qRgb(255, 255, 255));
        exact("BMP of 5-6-5 bit fields", bmp565Of(16, 2, pixels), widened);
        // The limit counts decoded pixels of 4 bytes, not the 2 stored: 3600000000 bytes are
        // 3433.2 MiB, rounded up to 3434.
        refused("BMP header claiming 30000 x 30000 pixels", bmp565Of(30000, 30000, {}),
                QStringLiteral(
                    "30000 x 30000 pixels, 3434 MiB decoded: more than the 1024 MiB a picture may take"));
    }

    // PBM, PGM, PPM: nothing but the count of samples and their maximum.
    const QImage opaque = drawn.convertToFormat(QImage::Format_RGB32);
    const QByteArray ppm = encodedAs(opaque, "ppm");
    exact("raw PPM whole", ppm, opaque);
    // No text is given, so any reason for the refusal will do.
    refused("raw PPM cut in half", ppm.left(ppm.size() / 2), {});
    taken("raw PPM with a byte flipped in its pixel data", flippedAt(ppm, ppm.size() - 30));
    exact("plain PGM", plainPgm(true), pgmPixels());
    exact("plain PGM without a final line end", plainPgm(false), pgmPixels());
    // The line end in the pattern aims at the header's maximum, since samples inside a line are
    // followed by a space. The row relies on one of those being above 200.
    refused("plain PGM with a sample above its maximum", QByteArray(plainPgm(true)).replace("255\n", "200\n"),
            QStringLiteral("above the picture's maximum of 200"));
    // A sample equal to the maximum is still allowed, and the next row's 101 is the first that is
    // not. No image is given, so the pixels are not compared.
    exact("raw PGM of maximum 100", rawPgm(100, 100), {});
    refused("raw PGM with a sample above its maximum", rawPgm(100, 101),
            QStringLiteral("a sample of 101 is above the picture's maximum of 100"));

    // XPM: a text whose end, keys and colours are all checked.
    exact("XPM whole", xpmOf(xpmColours, xpmRows), xpmPixels());
    exact("XPM without a final line end", xpmOf(xpmColours, xpmRows, "};"), xpmPixels());
    refused("XPM without its closing brace", xpmOf(xpmColours, xpmRows, "\n"), QStringLiteral("\"};\""));
    // Both numbers in the reason count from one: the z is the fourteenth letter of the second row.
    refused("XPM with a pixel whose key its table lacks",
            xpmOf(xpmColours, "\"abababababababab\",\n\"bababababababzba\"\n"),
            QStringLiteral("pixel 14 of row 2 has the key \"z\", which the colour table lacks"));
    refused("XPM with the colour bogusname", xpmOf("\"a c bogusname\",\n\"b c None\",\n", xpmRows),
            QStringLiteral("the colour \"bogusname\" of the key \"a\" names no colour"));
    // Two hex digits cannot be divided among three channels.
    refused("XPM with the colour #12", xpmOf("\"a c #12\",\n\"b c None\",\n", xpmRows),
            QStringLiteral("the colour \"#12\" of the key \"a\" names no colour"));
    exact("XPM with a colour named in words", xpmOf("\"a c red\",\n\"b c None\",\n", xpmRows), xpmPixels());

    // Refused whole, each with its own reason.
    refused(
        "XBM", "#define s_width 16\n#define s_height 2\nstatic char s_bits[] = {0x55, 0xaa, 0x0f, 0xf0};",
        QStringLiteral("XBM pictures are not taken (its reader fills a picture cut short without a word)"));
    refused("TGA", tgaOf(16, 2), QStringLiteral("TGA pictures are not taken"));
    // The length is given because the literal starts with a zero byte. The third byte tells the
    // kinds apart: 1 for an icon, 2 for the cursor in the next row.
    refused("ICO", QByteArray("\0\0\1\0\1\0", 6) + QByteArray(16, '\x10'),
            QStringLiteral("ICO pictures are not taken (an icon file holds icons, not a sheet)"));
    refused("CUR", QByteArray("\0\0\2\0\1\0", 6) + QByteArray(16, '\x10'), QStringLiteral("CUR pictures"));
    refused("MNG", QByteArray("\x8aMNG\r\n\x1a\n", 8) + QByteArray(40, '\0'), QStringLiteral("MNG pictures"));
    // A complete picture again: 0x10 and 0x02 are width 16 and height 2, followed by 4 bytes of
    // one-bit pixels.
    refused("WBMP", QByteArray("\0\0\x10\x02", 4) + QByteArray(4, '\x55'), QStringLiteral("WBMP pictures"));
    refused("ICNS", "icns" + bigEndian32(8), QStringLiteral("ICNS pictures"));
    refused("no format", "no picture\n", QStringLiteral("Unsupported image format"));
}

void SmilePictureTest::formatsAndDamage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Verdict, verdict);
    QFETCH(QImage, expected);
    QFETCH(QString, reason);
    // A helper that finds no chunk to damage returns nothing; without this check, such a row might
    // pass as a refusal.
    QVERIFY(!bytes.isEmpty());
    const Result<DecodedPicture> decoded = decodeSmilePicture(bytes);
    if (verdict == Verdict::Refused) {
        QVERIFY2(!decoded, "taken");
        QVERIFY2(decoded.failure().reason.contains(reason), qPrintable(decoded.failure().reason));
        return;
    }
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QVERIFY2(isDecodedPictureFormat(decoded->image.format()),
             qPrintable(QString::number(decoded->image.format())));
    QCOMPARE(decoded->frames, 1);
    // The helper returns a text, empty when the images agree, so a failed comparison prints what
    // differs.
    if (verdict == Verdict::Exact && !expected.isNull())
        QCOMPARE(deepPixelMismatch(decoded->image, expected), QString());
}

// A file is judged by its size before it is read: one that claims
// gigabytes (sparse, made in no time) is refused at once, as from a pipe.
void SmilePictureTest::pastTheFileLimit()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile file(directory.filePath(QStringLiteral("smiles.png")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A real PNG at the start, so that the size is the only thing to refuse it for.
    QVERIFY(file.write(pngOf(drawSheet(sheetSize))) > 0);
    // The shift is done in 64 bits because 4 GiB does not fit an int.
    QVERIFY(file.resize(qint64(4) << 30));
    QVERIFY(file.seek(0));
    const Result<DecodedPicture> decoded = loadSmilePicture(file);
    QVERIFY(!decoded);
    QCOMPARE(decoded.failure().reason, QStringLiteral("larger than 256 MiB, more than a smile file can be"));
    // Still at the start, where seek() left it: the refusal has used up nothing of the file.
    QCOMPARE(file.pos(), 0);
}

// Runs without a GUI application, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(SmilePictureTest)
#include "tst_smilepicture.moc"
