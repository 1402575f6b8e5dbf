// SPDX-License-Identifier: MIT
// The decoders of the picture formats that their own libraries vouch for:
// sheets those libraries wrote come back pixel for pixel (the lossy ones
// within their loss), and a table of damage names each format's verdict on
// cut and changed files. No library may write on standard error.

#include "formatfixtures.h"
#include "picturesupport.h"

#include "inputs/decodedpicture.h"
#include "inputs/gifpicture.h"
#include "inputs/jpegpicture.h"
#include "inputs/tiffpicture.h"
#include "inputs/webppicture.h"

#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <functional>

#include <unistd.h>

namespace {

using Decoder = Result<DecodedPicture> (*)(const QByteArray &);

// Success and refusal become one string, so the damage table can state either in a single column
// and a failed check can print it.
QString reasonOf(const Result<DecodedPicture> &result)
{
    return result ? QStringLiteral("taken") : result.failure().reason;
}

QByteArray cutAt(const QByteArray &bytes, qsizetype size)
{
    return bytes.left(size);
}

// The first frame of a GIF as the format shows it: on a transparent
// screen, its transparent index showing the screen; a frame that fills the
// screen keeps its table, padded to a power of two as giflib writes it.
QImage firstFrameShown(const support::GifWriting &writing)
{
    // Only the first frame is used, whatever follows it, because that is the picture
    // decodeGifPicture is expected to return for an animation too.
    const support::GifFrameWriting &frame = writing.frames.first();
    QList<QRgb> table = frame.ownTable ? frame.indexed.colorTable() : writing.table;
    // The size doubles from 2 until the table fits: 5 colours give 8 entries, 16 stay 16. The
    // added entries are black, and the comparison of indexed images needs them if the decoder
    // returns the table as stored.
    int count = 2;
    while (count < table.size())
        count *= 2;
    table.resize(count, qRgb(0, 0, 0));
    // A negative index means that the frame has no transparent colour. Otherwise the entry loses
    // both its colour and its alpha, so both ways of building the image below show the screen
    // there.
    if (frame.transparent >= 0)
        table[frame.transparent] = qRgba(0, 0, 0, 0);
    // A frame that covers the screen leaves no pixel without an index, so the picture can stay
    // indexed. Size and position both have to match: a frame of another size takes the path below.
    if (frame.at == QPoint() && frame.indexed.size() == writing.screen) {
        QImage shown = frame.indexed.copy();
        shown.setColorTable(table);
        return shown;
    }
    // A smaller frame leaves pixels that no index describes, so the result is a 32-bit image that
    // starts out transparent.
    QImage shown(writing.screen, QImage::Format_ARGB32);
    shown.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < frame.indexed.height(); ++y) {
        // Frame coordinates are moved by the frame's position: with the frame at 5, 11 its pixel
        // 0, 0 lands at 5, 11. The table turns the index into a colour, which is transparent where
        // the entry was cleared above.
        for (int x = 0; x < frame.indexed.width(); ++x)
            shown.setPixel(frame.at + QPoint(x, y), table.at(frame.indexed.pixelIndex(x, y)));
    }
    return shown;
}

support::GifWriting gifOfFrames(const QSize &screen, const QList<support::GifFrameWriting> &frames)
{
    // The one-pixel image is made for its colour table alone. The full-screen frames of the GIF
    // tests are made with the same 256 and 7, so a frame without a table of its own can rely on
    // this one.
    return support::GifWriting{screen, support::gifFrameImage(QSize(1, 1), 256, 7).colorTable(), frames};
}

// A TIFF page's samples as the format says they are shown: grey from black
// or from white, palette entries, colours with their alpha (associated alpha
// divided out, rounded), CMYK inks taken from white. Each in the image format
// of its depth.
QImage tiffShown(const QByteArray &samples, int width, int height, const support::TiffWriting &writing)
{
    // Samples are packed without gaps within a row, and each row starts on a new byte: 37 pixels
    // of one 1-bit sample take (37 + 7) / 8 = 5 bytes.
    const int rowBytes = (width * writing.samples * writing.bits + 7) / 8;
    // Reads sample s of a pixel as the raw number stored, before any reversal or alpha is applied.
    // Rows must hold the samples of a pixel side by side, even where the file will store them in
    // separate planes.
    const auto sample = [&](int x, int y, int s) -> uint {
        const char *row = samples.constData() + qsizetype(y) * rowBytes;
        const int index = x * writing.samples + s;
        // The samples are in the byte order of the machine, also for a file written in the other
        // order; the swapping is left to libtiff on both ways.
        if (writing.bits == 16)
            return qFromUnaligned<quint16>(row + 2 * index);
        if (writing.bits == 8)
            return uchar(row[index]);
        // Samples below 8 bits are packed from the high end of the byte. For 2 bits at index 5,
        // bit is 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const int bit = index * writing.bits;
        return (uchar(row[bit / 8]) >> (8 - writing.bits - bit % 8)) & ((1u << writing.bits) - 1);
    };
    // An extra sample that is declared to have no meaning is not alpha: such a picture is expected
    // as opaque, with the sample ignored.
    const bool alpha = writing.extra == EXTRASAMPLE_ASSOCALPHA || writing.extra == EXTRASAMPLE_UNASSALPHA;
    const bool white = writing.photometric == PHOTOMETRIC_MINISWHITE;
    // This is the full value of a sample and also the alpha of an opaque pixel. Depths below 8
    // bits share the 255, which does no harm since they are shown through a colour table and never
    // reach the arithmetic.
    const uint max = writing.bits == 16 ? 65535 : 255;
    // Undoes the multiplication by alpha: a value of 60 at alpha 120 gives 60 * 255 / 120 = 127.5,
    // rounded to 128. Alpha 0 would divide by zero and gives 0, and a colour above its alpha is
    // held at the maximum.
    const auto straight = [&](uint value, uint a) {
        if (writing.extra != EXTRASAMPLE_ASSOCALPHA || a == max)
            return value;
        return a == 0 ? 0u : qMin(max, uint(std::lround(double(value) * max / a)));
    };
    const bool grey = writing.photometric == PHOTOMETRIC_MINISBLACK || white;
    // RGB32 is what stays for CMYK, which the last branch leaves out. The order of the branches
    // matters: grey of 1 bit has to be caught before the other greys, and grey with alpha falls
    // through to the colour formats, since the greyscale formats hold no alpha.
    QImage::Format format = QImage::Format_RGB32;
    if (writing.photometric == PHOTOMETRIC_PALETTE)
        format = QImage::Format_Indexed8;
    else if (grey && writing.bits == 1)
        format = QImage::Format_Mono;
    else if (grey && !alpha)
        format = writing.bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    else if (writing.photometric != PHOTOMETRIC_SEPARATED)
        format = writing.bits == 16 ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                    : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage shown(width, height, format);
    // The palette may be longer than the depth can address: at 4 bits only the first 16 of 256
    // entries belong to the picture, and the comparison is with a table of that size.
    if (format == QImage::Format_Indexed8)
        shown.setColorTable(writing.palette.mid(0, 1 << writing.bits));
    // Which end is white is expressed by the colour table, not by changing the bits, so the raw
    // sample serves as the index for both kinds.
    if (format == QImage::Format_Mono)
        shown.setColorTable(white ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                  : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is the last sample of a pixel, whether one grey or three colours come before
            // it.
            const uint a = alpha ? sample(x, y, writing.samples - 1) : max;
            if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
                // For these two formats setPixel takes an index into the colour table, not a
                // colour.
                shown.setPixel(x, y, sample(x, y, 0));
            } else if (format == QImage::Format_Grayscale8) {
                // The grey is written straight into the row, because setPixel takes an RGB colour
                // for this format and would work out the grey itself. Grey counted from white is
                // reversed: 255 becomes 0.
                shown.scanLine(y)[x] = uchar(white ? 255 - sample(x, y, 0) : sample(x, y, 0));
            } else if (format == QImage::Format_Grayscale16) {
                // A QRgb has only 8 bits a channel, so the 16 bits have to be stored directly to
                // survive. Counted from white, 1000 becomes 64535.
                reinterpret_cast<quint16 *>(shown.scanLine(y))[x] =
                    quint16(white ? 65535 - sample(x, y, 0) : sample(x, y, 0));
            } else if (writing.photometric == PHOTOMETRIC_SEPARATED) {
                // The black ink is turned into the light it lets through, and each colour ink dims
                // that further. Cyan 55 with black 155 gives 100 * 200 / 255 = 78, the fraction
                // dropped.
                const uint k = 255 - sample(x, y, 3);
                shown.setPixel(x, y,
                               qRgb(int(k * (255 - sample(x, y, 0)) / 255),
                                    int(k * (255 - sample(x, y, 1)) / 255),
                                    int(k * (255 - sample(x, y, 2)) / 255)));
            } else {
                // For grey, the one sample serves all three channels. Taking s as 1 would read the
                // alpha of a grey pixel, so green and blue copy red instead.
                const uint r = straight(sample(x, y, 0), a);
                const uint g = grey ? r : straight(sample(x, y, 1), a);
                const uint b = grey ? r : straight(sample(x, y, 2), a);
                // The 16-bit case goes through QRgba64, since the integer constructor of QColor
                // takes 0 to 255 only.
                shown.setPixelColor(
                    x, y,
                    max == 255 ? QColor(int(r), int(g), int(b), int(a))
                               : QColor(QRgba64::fromRgba64(quint16(r), quint16(g), quint16(b), quint16(a))));
            }
        }
    }
    return shown;
}

// Associated alpha as a writer makes it: no colour sample above its alpha.
QByteArray premultipliedSamples(QByteArray samples, int samplesPerPixel, int bits)
{
    // Only 8-bit samples are changed; other depths are returned as they came.
    if (bits == 8) {
        for (qsizetype k = 0; k + samplesPerPixel <= samples.size(); k += samplesPerPixel) {
            // Each colour is limited to the pixel's alpha, the last sample: 200, 50, 120 with
            // alpha 100 becomes 100, 50, 100. Without this, dividing the alpha out would give
            // colours past the maximum and the test would measure the clamping instead.
            for (int c = 0; c < samplesPerPixel - 1; ++c)
                samples[k + c] =
                    char(qMin(uchar(samples.at(k + c)), uchar(samples.at(k + samplesPerPixel - 1))));
        }
    }
    return samples;
}

} // namespace

// QTest carries the values of a row as QVariants, which have to know these types. The macro
// specialises a template of Qt's and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Decoder)
Q_DECLARE_METATYPE(support::TiffWriting)
Q_DECLARE_METATYPE(support::GifWriting)

class PictureDecodersTest : public QObject
{
    Q_OBJECT

private slots:
    void jpegSheets_data();
    void jpegSheets();
    void jpegLossyColour();
    void jpegInks();
    void jpegTurn_data();
    void jpegTurn();

    void gifSheets_data();
    void gifSheets();

    void webpSheets_data();
    void webpSheets();
    void webpAnimation();

    void tiffSheets_data();
    void tiffSheets();
    void tiffPages();

    // Both this table and nothingOnStandardError draw on damageCases, so a case added there is
    // tested for its verdict and decoded with standard error captured.
    void damage_data();
    void damage();
    void sizePastLimit_data();
    void sizePastLimit();
    void nothingOnStandardError();
};

void PictureDecodersTest::jpegSheets_data()
{
    QTest::addColumn<QImage>("sheet");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("storedRgb");
    // Both sides are multiples of 8, the size of a JPEG block, so no block is filled up beyond the
    // edge of the sheet.
    const QImage grey = support::flatBlockSheet(QSize(64, 40), QImage::Format_Grayscale8);
    const QImage colour = support::flatBlockSheet(QSize(64, 40), QImage::Format_RGB32);
    QTest::newRow("grey") << grey << false << false;
    QTest::newRow("grey, progressive") << grey << true << false;
    // Colour is stored as RGB here because the way to YCbCr and back rounds, which would spoil an
    // exact comparison even with flat blocks.
    QTest::newRow("colour stored as RGB") << colour << false << true;
    QTest::newRow("colour stored as RGB, progressive") << colour << true << true;
}

// Flat blocks at full quality lose nothing, so what comes out is what the
// sheet holds, in the format its components say.
void PictureDecodersTest::jpegSheets()
{
    QFETCH(QImage, sheet);
    QFETCH(bool, progressive);
    QFETCH(bool, storedRgb);
    support::JpegWriting writing;
    writing.progressive = progressive;
    writing.storedRgb = storedRgb;
    const auto decoded = decodeJpegPicture(support::jpegOf(sheet, writing));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    // The helper's answer is empty when the images agree; otherwise its text shows up in the
    // failure message.
    QCOMPARE(support::exactMismatch(decoded->image, sheet), QString());
    QCOMPARE(decoded->frames, 1);
    QVERIFY(!decoded->turnAsked);
}

// The usual JPEG: YCbCr, detail everywhere. Nothing is exact, but every
// pixel is near its source (an image shifted or with channels swapped is
// far off).
void PictureDecodersTest::jpegLossyColour()
{
    const QImage sheet = support::drawSheet(QSize(64, 32), QImage::Format_RGB32);
    const auto decoded = decodeJpegPicture(support::jpegOf(sheet));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(decoded->image.format(), QImage::Format_RGB32);
    QCOMPARE_LE(support::largestDifference(decoded->image, sheet), 12);
    // The lower bound is a check of its own: a negative answer from the helper would pass the
    // upper bound without the pixels having been near.
    QCOMPARE_GE(support::largestDifference(decoded->image, sheet), 0);
}

// Adobe's inverted inks: no ink is white, full black ink is black, cyan
// alone takes the red away.
void PictureDecodersTest::jpegInks()
{
    const int width = 32;
    const int height = 8;
    // Four bars of four stored values each. The values are inverted, so 255 means no ink, and a
    // bar is 8 pixels wide so that it is flat across a whole JPEG block.
    const QList<QList<int>> inks = {
        {255, 255, 255, 255}, {255, 255, 255, 0}, {0, 255, 255, 255}, {255, 155, 55, 200}};
    // The last bar shows the arithmetic: its stored black value 200 scales the others, so 255,
    // 155, 55 become 200, 121 and 43.
    const QList<QRgb> colours = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 255, 255),
                                 qRgb(200, 155 * 200 / 255, 55 * 200 / 255)};
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (const int ink : inks.at(x / 8))
                pixels.append(char(ink));
        }
    }
    const auto decoded = decodeJpegPicture(support::jpegOfInks(pixels, width, height));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(decoded->image.format(), QImage::Format_RGB32);
    for (int block = 0; block < 4; ++block) {
        QImage expected(8, height, QImage::Format_RGB32);
        expected.fill(colours.at(block));
        // Each bar is compared by itself; a difference of 2 leaves room for the loss of the
        // compression and for rounding.
        QCOMPARE_LE(support::largestDifference(decoded->image.copy(8 * block, 0, 8, height), expected), 2);
    }
}

void PictureDecodersTest::jpegTurn_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("turnAsked");
    // Orientation 0 stands for writing no EXIF block at all, not for a block that holds 0.
    QTest::newRow("no EXIF block") << 0 << false << false;
    QTest::newRow("as stored") << 1 << false << false;
    QTest::newRow("mirrored") << 2 << false << true;
    QTest::newRow("turned right, Intel order") << 6 << false << true;
    QTest::newRow("turned right, Motorola order") << 6 << true << true;
    QTest::newRow("turned left") << 8 << true << true;
    // EXIF defines the values 1 to 8. A 9 is treated like a missing orientation: no turn is noted,
    // and the picture is still taken.
    QTest::newRow("a value no orientation has") << 9 << false << false;
}

// Only the wish is noted: the pixels stay as stored.
void PictureDecodersTest::jpegTurn()
{
    QFETCH(int, orientation);
    QFETCH(bool, bigEndian);
    QFETCH(bool, turnAsked);
    const QImage sheet = support::flatBlockSheet(QSize(32, 16), QImage::Format_Grayscale8);
    support::JpegWriting writing;
    writing.orientation = orientation;
    writing.exifBigEndian = bigEndian;
    const auto decoded = decodeJpegPicture(support::jpegOf(sheet, writing));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(decoded->turnAsked, turnAsked);
    // A grey sheet of flat blocks survives the compression exactly, so any turning or mirroring by
    // the decoder would show here.
    QCOMPARE(support::exactMismatch(decoded->image, sheet), QString());
}

void PictureDecodersTest::gifSheets_data()
{
    QTest::addColumn<support::GifWriting>("writing");
    QTest::addColumn<int>("frames");
    // The smaller frames are placed to fit this screen. The 10 x 10 one at 38, 11 ends exactly at
    // 48 and 21, so it also tests that touching the edges is allowed.
    const QSize screen(48, 21);
    const QImage global = support::gifFrameImage(screen, 256, 7);
    const QImage small = support::gifFrameImage(QSize(20, 9), 16, 3);
    const QImage other = support::gifFrameImage(QSize(10, 10), 4, 5);
    using Frame = support::GifFrameWriting;
    // The values after the image are the position, whether the frame has its own table, whether it
    // is interlaced, and the transparent index, with -1 for none.
    QTest::newRow("plain") << gifOfFrames(screen, {Frame{global, {}, false, false, -1}}) << 1;
    QTest::newRow("interlaced") << gifOfFrames(screen, {Frame{global, {}, false, true, -1}}) << 1;
    QTest::newRow("transparent index") << gifOfFrames(screen, {Frame{global, {}, false, false, 9}}) << 1;
    QTest::newRow("own table") << gifOfFrames(screen, {Frame{global, {}, true, false, -1}}) << 1;
    QTest::newRow("frame within the screen")
        << gifOfFrames(screen, {Frame{small, {5, 11}, true, true, 2}}) << 1;
    // The first frame is the small one and the second covers the screen, so a decoder that
    // returned a later frame, or drew the frames over each other, would be found out.
    QTest::newRow("animated") << gifOfFrames(screen,
                                             {Frame{small, {3, 1}, true, false, -1},
                                              Frame{global, {}, false, true, 4},
                                              Frame{other, {38, 11}, true, false, 1}})
                              << 3;
    // Transparency belongs to a single frame: if the second frame's index 3 were applied to the
    // first, pixels would vanish from the expected picture.
    QTest::newRow("animated, a transparent index for the second frame only")
        << gifOfFrames(screen, {Frame{global, {}, false, false, -1}, Frame{small, {1, 1}, true, false, 3}})
        << 2;
}

void PictureDecodersTest::gifSheets()
{
    QFETCH(support::GifWriting, writing);
    QFETCH(int, frames);
    const auto decoded = decodeGifPicture(support::gifWritten(writing));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(support::exactMismatch(decoded->image, firstFrameShown(writing)), QString());
    QCOMPARE(decoded->frames, frames);
    QVERIFY(!decoded->turnAsked);
}

void PictureDecodersTest::webpSheets_data()
{
    QTest::addColumn<QImage>("sheet");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<int>("loss");
    const QImage opaque = support::drawSheet(QSize(48, 21), QImage::Format_RGB32);
    QImage translucent = support::drawSheet(QSize(48, 21), QImage::Format_ARGB32);
    // The colour of a pixel of no alpha is kept too.
    translucent.setPixel(3, 2, qRgba(200, 100, 50, 0));
    // At alpha 1 a premultiplied pixel could not keep its colour: 205, 31, 97 would be stored as
    // 1, 0, 0 and come back as 255, 0, 0. The exact comparison thus shows that straight alpha is
    // kept.
    translucent.setPixel(4, 2, qRgba(205, 31, 97, 1));
    QTest::newRow("lossless") << opaque << true << 0;
    QTest::newRow("lossless, alpha") << translucent << true << 0;
    // Lossy WebP halves the colour's resolution: a smooth sheet, so that
    // any pixel far off is a fault of the decoding, not of the loss.
    QImage smooth(48, 24, QImage::Format_RGB32);
    // The steps keep each channel within a byte over the whole sheet: red ends at 40 + 4 * 47 =
    // 228, green at 30 + 8 * 23 = 214, and blue falls to 200 - 94 - 69 = 37. A larger sheet would
    // wrap around and no longer be smooth.
    for (int y = 0; y < smooth.height(); ++y) {
        for (int x = 0; x < smooth.width(); ++x)
            smooth.setPixel(x, y, qRgb(40 + 4 * x, 30 + 8 * y, 200 - 2 * x - 3 * y));
    }
    QTest::newRow("lossy") << smooth << false << 12;
}

// Lossless sheets come back exactly, straight alpha and all; lossy ones
// near, and opaque.
void PictureDecodersTest::webpSheets()
{
    QFETCH(QImage, sheet);
    QFETCH(bool, lossless);
    QFETCH(int, loss);
    const auto decoded = decodeWebpPicture(support::webpOf(sheet, lossless));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    if (lossless)
        QCOMPARE(support::exactMismatch(decoded->image, sheet), QString());
    // The format tells whether the decoder saw alpha: opaque sheets have to come back as RGB32,
    // the translucent one as ARGB32.
    QCOMPARE(decoded->image.format(), sheet.format());
    QCOMPARE_LE(support::largestDifference(decoded->image, sheet), loss);
    QCOMPARE(decoded->frames, 1);
}

// The first frame on a transparent canvas, every frame decoded.
void PictureDecodersTest::webpAnimation()
{
    // The first frame covers only part of the canvas and the second all of it, so a picture taken
    // after the wrong frame differs widely. The offsets are even, because WebP stores them halved.
    const QImage first = support::drawSheet(QSize(20, 9), QImage::Format_ARGB32, 3);
    const QList<support::WebpFrame> frames = {
        {first, QPoint(6, 10)},
        {support::drawSheet(QSize(48, 21), QImage::Format_ARGB32, 4), QPoint()},
        {support::drawSheet(QSize(8, 8), QImage::Format_RGB32, 5), QPoint(2, 2)}};
    const auto decoded = decodeWebpPicture(support::webpAnimationOf(QSize(48, 21), frames));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QImage shown(48, 21, QImage::Format_ARGB32);
    shown.fill(qRgba(0, 0, 0, 0));
    // The frame is copied pixel by pixel, alpha included: on an empty, transparent canvas nothing
    // is there to blend with.
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x)
            shown.setPixel(6 + x, 10 + y, first.pixel(x, y));
    }
    QCOMPARE(support::exactMismatch(decoded->image, shown), QString());
    QCOMPARE(decoded->frames, 3);
}

void PictureDecodersTest::tiffSheets_data()
{
    QTest::addColumn<support::TiffWriting>("writing");
    QTest::addColumn<bool>("turnAsked");
    const auto layout = [](int bits, int samples, int photometric, int extra, int compression) {
        support::TiffWriting writing;
        writing.bits = bits;
        writing.samples = samples;
        writing.photometric = photometric;
        writing.extra = extra;
        writing.compression = compression;
        // With 4 rows a strip, the 21 rows of the test sheet make five full strips and a last one
        // of a single row.
        writing.rowsPerStrip = 4;
        return writing;
    };
    QTest::newRow("grey, 8 bits") << layout(8, 1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_NONE) << false;
    QTest::newRow("grey from white, 8 bits, LZW")
        << layout(8, 1, PHOTOMETRIC_MINISWHITE, -1, COMPRESSION_LZW) << false;
    QTest::newRow("grey, 16 bits, deflate")
        << layout(16, 1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_ADOBE_DEFLATE) << false;
    QTest::newRow("grey from white, 16 bits")
        << layout(16, 1, PHOTOMETRIC_MINISWHITE, -1, COMPRESSION_NONE) << false;
    // Only the file's byte order differs here. The samples and the expected picture stay in the
    // machine's order, so a missing or doubled swap shows up as wrong values.
    support::TiffWriting motorola = layout(16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW);
    motorola.bigEndian = true;
    QTest::newRow("RGBA, 16 bits, Motorola's byte order") << motorola << false;
    QTest::newRow("black and white, PackBits")
        << layout(1, 1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_PACKBITS) << false;
    QTest::newRow("white and black") << layout(1, 1, PHOTOMETRIC_MINISWHITE, -1, COMPRESSION_NONE) << false;
    QTest::newRow("grey and alpha, 8 bits")
        << layout(8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW) << false;
    QTest::newRow("grey and alpha, 16 bits")
        << layout(16, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE) << false;
    QTest::newRow("RGB, 8 bits") << layout(8, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_NONE) << false;
    QTest::newRow("RGB, 8 bits, LZW") << layout(8, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW) << false;
    QTest::newRow("RGBA, 8 bits, straight")
        << layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_ADOBE_DEFLATE) << false;
    QTest::newRow("RGBA, 8 bits, associated")
        << layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE) << false;
    QTest::newRow("RGB and a sample of no meaning")
        << layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED, COMPRESSION_NONE) << false;
    QTest::newRow("RGB, 16 bits") << layout(16, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_LZW) << false;
    QTest::newRow("RGBA, 16 bits, straight")
        << layout(16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE) << false;
    support::TiffWriting palette = layout(8, 1, PHOTOMETRIC_PALETTE, -1, COMPRESSION_LZW);
    palette.palette = support::gifFrameImage(QSize(1, 1), 256, 9).colorTable();
    QTest::newRow("palette, 8 bits") << palette << false;
    // Each row holds its own copy of the settings, so the same variable can be changed for the
    // next one. The palette keeps its 256 entries, of which 16 can be addressed at 4 bits and 4 at
    // 2 bits.
    palette.bits = 4;
    QTest::newRow("palette, 4 bits") << palette << false;
    palette.bits = 2;
    QTest::newRow("palette, 2 bits") << palette << false;
    // Each sample now lies in strips of its own, so the decoder has to gather one pixel from four
    // places.
    support::TiffWriting separate = layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW);
    separate.separate = true;
    QTest::newRow("RGBA, a plane a sample") << separate << false;
    // Tiles of 16 cut the 37 x 21 sheet into three columns and two rows. The last column holds 5
    // columns of the picture and the last row 5 rows; the rest of those tiles is filling that must
    // not reach the image.
    support::TiffWriting tiled = layout(8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW);
    tiled.tile = 16;
    QTest::newRow("RGBA, tiles") << tiled << false;
    tiled.separate = true;
    QTest::newRow("RGBA, tiles, a plane a sample") << tiled << false;
    // At one bit a sample, a row of a tile is 2 bytes, and the last tile of a row contributes only
    // 5 bits.
    tiled = layout(1, 1, PHOTOMETRIC_MINISBLACK, -1, COMPRESSION_NONE);
    tiled.tile = 16;
    QTest::newRow("black and white, tiles") << tiled << false;
    QTest::newRow("CMYK, through libtiff's colours")
        << layout(8, 4, PHOTOMETRIC_SEPARATED, -1, COMPRESSION_LZW) << false;
    // The expected picture is still built in the order the rows are stored; only turnAsked
    // changes.
    support::TiffWriting turned = layout(8, 3, PHOTOMETRIC_RGB, -1, COMPRESSION_NONE);
    turned.orientation = ORIENTATION_BOTLEFT;
    QTest::newRow("stored from the bottom") << turned << true;
}

// Sample for sample: alpha exact, 16 bits kept, every strip and tile in its
// place (the sheet is no multiple of a strip's or a tile's size).
void PictureDecodersTest::tiffSheets()
{
    QFETCH(support::TiffWriting, writing);
    QFETCH(bool, turnAsked);
    const int width = 37;
    const int height = 21;
    QByteArray samples = support::tiffSamples(width, height, writing);
    // This has to happen before the file is written, because the same samples are used again to
    // build the expected picture.
    if (writing.extra == EXTRASAMPLE_ASSOCALPHA)
        samples = premultipliedSamples(samples, writing.samples, writing.bits);
    const auto decoded = decodeTiffPicture(support::tiffOf(samples, width, height, writing));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(support::exactMismatch(decoded->image, tiffShown(samples, width, height, writing)), QString());
    QCOMPARE(decoded->frames, 1);
    QCOMPARE(decoded->turnAsked, turnAsked);
}

// The pages are counted, the first converted.
void PictureDecodersTest::tiffPages()
{
    support::TiffWriting writing;
    writing.pages = 3;
    const QByteArray samples = support::tiffSamples(16, 4, writing);
    const auto decoded = decodeTiffPicture(support::tiffOf(samples, 16, 4, writing));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QCOMPARE(decoded->frames, 3);
    QCOMPARE(support::exactMismatch(decoded->image, tiffShown(samples, 16, 4, writing)), QString());
}

namespace {

// One damaged (or whole) file and what its decoder must say of it: "taken",
// or words its refusal holds.
struct DamageCase
{
    QString name;
    Decoder decoder;
    QByteArray bytes;
    // The verdict is looked for anywhere in the reason, so part of a message is enough.
    QString verdict;
};

QList<DamageCase> jpegDamage()
{
    const QByteArray jpeg = support::jpegOf(support::drawSheet(QSize(64, 32), QImage::Format_RGB32));
    support::JpegWriting writing;
    writing.progressive = true;
    const QByteArray progressive =
        support::jpegOf(support::drawSheet(QSize(64, 32), QImage::Format_RGB32), writing);
    // The place of the first scan separates the tables and headers before it from the pixel data
    // after it; the cuts below are measured from it.
    const qsizetype scan = support::jpegMarkers(jpeg, 0xDA).value(0);
    // The fourth and fifth scans are used below, so the progressive file has to hold at least
    // five.
    const QList<qsizetype> scans = support::jpegMarkers(progressive, 0xDA);
    const QByteArray endMarker("\xFF\xD9", 2);
    const QString cut = QStringLiteral("Premature end of JPEG file");
    const Decoder jpegDecoder = decodeJpegPicture;
    // The end marker decides which complaint is expected. Without it libjpeg runs out of input;
    // with it put back after a cut, the file ends properly and the gap is noticed in the data
    // itself. Cutting exactly at the fifth scan leaves whole scans only, so what is missing is the
    // coefficients.
    QList<DamageCase> cases = {
        {"whole", jpegDecoder, jpeg, "taken"},
        {"progressive, whole", jpegDecoder, progressive, "taken"},
        {"empty", jpegDecoder, QByteArray(), "Empty input file"},
        {"cut in the header", jpegDecoder, cutAt(jpeg, scan / 2), cut},
        {"cut in the scan", jpegDecoder, cutAt(jpeg, (scan + jpeg.size()) / 2), cut},
        {"cut before the end marker", jpegDecoder, cutAt(jpeg, jpeg.size() - 2), cut},
        {"cut in the scan, end marker after", jpegDecoder, cutAt(jpeg, (scan + jpeg.size()) / 2) + endMarker,
         "Corrupt JPEG data: premature end of data segment"},
        {"progressive, cut in a scan", jpegDecoder, cutAt(progressive, (scans.at(3) + scans.at(4)) / 2), cut},
        {"progressive, last scans missing", jpegDecoder, cutAt(progressive, scans.at(4)) + endMarker,
         "coefficients were never sent"},
        {"start marker changed", jpegDecoder, support::flippedAt(jpeg, 1),
         "Not a JPEG file: starts with 0xff 0xd9"},
        {"frame header changed", jpegDecoder,
         support::flippedAt(jpeg, support::jpegMarkers(jpeg, 0xC0).value(0) + 9), "Bogus marker length"},
    };
    // Entropy-coded data has no check of its own: most changes decode to
    // other pixels without a word, some break the data's structure.
    const auto scanChanged = [&](int seventh) {
        // The 20 bytes lead past the scan's own header into the coded data, and the rest picks a
        // seventh of the way through. With the scan at 600 in a file of 1300 bytes, 3 gives 600 +
        // 20 + 300 = 920.
        return support::flippedAt(jpeg, scan + 20 + seventh * (jpeg.size() - scan) / 7);
    };
    cases.append({"scan data changed, still decodable", jpegDecoder, scanChanged(1), "taken"});
    // The 256 depends on this sheet, its encoding and the byte that is changed. Another sheet or
    // position needs its verdict found anew.
    cases.append({"scan data changed, out of step", jpegDecoder, scanChanged(3),
                  "Corrupt JPEG data: 256 extraneous bytes before marker 0xd9"});
    // Names such as "whole" and "empty" occur for each format, and the prefix keeps the rows of
    // the joined table apart.
    for (DamageCase &c : cases)
        c.name.prepend(QStringLiteral("jpeg: "));
    return cases;
}

QList<DamageCase> gifDamage()
{
    using Frame = support::GifFrameWriting;
    const QSize screen(48, 21);
    const QImage global = support::gifFrameImage(screen, 256, 7);
    const QImage small = support::gifFrameImage(QSize(20, 9), 16, 3);
    const QByteArray gif = support::gifWritten(gifOfFrames(screen, {Frame{global, {}, false, true, -1}}));
    const QByteArray animated = support::gifWritten(
        gifOfFrames(screen, {Frame{global, {}, false, false, -1}, Frame{small, {4, 4}, true, false, 3}}));
    // 0x2C opens a frame's descriptor. The search runs from the end, so it finds the second frame
    // as long as no later byte has that value.
    const qsizetype secondFrame = animated.lastIndexOf(char(0x2C));
    const QImage sheet = support::drawSheet(QSize(32, 8), QImage::Format_Indexed8);
    const QString cut = QStringLiteral("Failed to read from given file");
    const Decoder gifDecoder = decodeGifPicture;
    // A GIF's signature and screen descriptor take 13 bytes and the table of 256 colours 768. A
    // cut at 9 thus falls into the descriptor, one at 400 into the table, and (800 + size) / 2
    // into the pixel data. The search for the frame descriptor starts at 13 + 768 so that no
    // colour is mistaken for it; the byte 5 further on is the width, which goes from 48 to 49 and
    // no longer fits the screen.
    QList<DamageCase> cases = {
        {"whole", gifDecoder, gif, "taken"},
        {"empty", gifDecoder, QByteArray(), cut},
        {"cut in the screen descriptor", gifDecoder, cutAt(gif, 9), "No screen descriptor detected"},
        {"cut in the colour table", gifDecoder, cutAt(gif, 400), "No screen descriptor detected"},
        {"cut in the pixel data", gifDecoder, cutAt(gif, (800 + gif.size()) / 2), cut},
        {"cut before the trailer", gifDecoder, cutAt(gif, gif.size() - 1), cut},
        {"pixel data ending early", gifDecoder, support::gifOf(sheet, 200),
         "Image EOF detected before image complete"},
        {"colours past the table", gifDecoder, support::gifWithTableCut(support::gifOf(sheet), 4),
         "frame 1 uses a colour past the 16 of its colour table"},
        {"signature changed", gifDecoder, support::flippedAt(gif, 0), "Data is not in GIF format"},
        {"frame placed outside the screen", gifDecoder,
         support::gifWritten(gifOfFrames(screen, {Frame{small, {30, 4}, true, false, -1}})),
         "frame 1 (20 x 9 at 30, 4) lies outside the GIF's 48 x 21 screen"},
        {"frame descriptor changed", gifDecoder,
         support::flippedAt(gif, gif.indexOf(char(0x2C), 13 + 768) + 5),
         "frame 1 (49 x 21 at 0, 0) lies outside"},
        {"pixel data changed", gifDecoder, support::flippedAt(gif, (800 + gif.size()) / 2),
         "Image EOF detected before image complete"},
        {"screen of no width", gifDecoder, support::gifClaimingScreen(gif, 0, 21),
         "the GIF's screen is 0 x 21 pixels"},
        {"animated, whole", gifDecoder, animated, "taken"},
        {"animated, second frame cut", gifDecoder, cutAt(animated, (secondFrame + animated.size()) / 2), cut},
        {"animated, second frame's data changed", gifDecoder,
         support::flippedAt(animated, animated.size() - 12), "Image EOF detected before image complete"},
    };
    for (DamageCase &c : cases)
        c.name.prepend(QStringLiteral("gif: "));
    return cases;
}

QList<DamageCase> webpDamage()
{
    const QByteArray lossless =
        support::webpOf(support::drawSheet(QSize(48, 21), QImage::Format_ARGB32), true);
    const QByteArray lossy = support::webpOf(support::drawSheet(QSize(48, 21), QImage::Format_ARGB32), false);
    const QByteArray animated = support::webpAnimationOf(
        QSize(48, 21),
        {{support::drawSheet(QSize(48, 21), QImage::Format_ARGB32, 2), QPoint()},
         {support::drawSheet(QSize(20, 10), QImage::Format_ARGB32, 3), QPoint(4, 6)}});
    // The last ANMF chunk is the second frame's, and the later cases cut or change the file
    // relative to its start.
    const qsizetype secondFrame = animated.lastIndexOf("ANMF");
    // Each frame of an animation is composed on the whole canvas.
    const support::WebpFrame dot{support::drawSheet(QSize(2, 2)), QPoint()};
    // A canvas of 9000 x 9000 at 4 bytes a pixel takes 309 MiB, within the 1024 MiB for one
    // picture. Thirteen of them make 4017 MiB and fourteen 4326, so 14 is the smallest number that
    // passes 4096. The frames themselves are 2 x 2, and only the header claims the large canvas.
    const QByteArray manyFrames = support::webpClaimingCanvas(
        support::webpAnimationOf(QSize(4, 4), QList<support::WebpFrame>(14, dot)), 9000, 9000);
    QByteArray movedOut = animated;
    // The 8 bytes of the chunk's head come first, then the halved x in three bytes, lowest first.
    // The frame stood at 4, stored as 2; with 0x10 in the second byte it becomes 4098, which is x
    // = 8196 on a canvas 48 wide.
    movedOut[secondFrame + 8 + 1] = char(0x10); // x / 2 past 4096
    const qsizetype alpha = support::webpChunk(lossy, "ALPH");
    // The blank belongs to the name: chunk names have four characters, and this is the one for
    // lossy colour.
    const qsizetype colour = support::webpChunk(lossy, "VP8 ");
    const QString cut = QStringLiteral("the WebP data ends before the picture its header declares");
    const QString damaged = QStringLiteral("the WebP data is damaged (libwebp: bitstream error)");
    // Entropy-coded pixels have no check of their own in either kind of
    // WebP: a change may decode to other pixels without a word.
    const Decoder webpDecoder = decodeWebpPicture;
    // Twenty bytes are the 12 of the file's header and the 8 of a chunk's head, so the first cut
    // leaves no picture data at all. For the changed chunk size, byte 6 of the head is the third
    // byte of the size, where a single step is 65536. Changes in mid-data are expected as taken,
    // while those near the start of a frame's or the alpha's data hit its coding tables or header
    // and are refused.
    QList<DamageCase> cases = {
        {"lossless, whole", webpDecoder, lossless, "taken"},
        {"lossy with alpha, whole", webpDecoder, lossy, "taken"},
        {"animated, whole", webpDecoder, animated, "taken"},
        {"empty", webpDecoder, QByteArray(), cut},
        {"lossless, cut in the header", webpDecoder, cutAt(lossless, 20), cut},
        {"lossless, cut in the pixels", webpDecoder, cutAt(lossless, lossless.size() / 2), cut},
        {"lossless, last byte cut", webpDecoder, cutAt(lossless, lossless.size() - 1), cut},
        {"lossless, signature changed", webpDecoder, support::flippedAt(lossless, 0), damaged},
        {"lossless, pixel data changed", webpDecoder, support::flippedAt(lossless, lossless.size() / 2),
         "taken"},
        {"lossy, cut in the alpha", webpDecoder, cutAt(lossy, alpha + 20), cut},
        {"lossy, cut in the colour", webpDecoder, cutAt(lossy, (colour + lossy.size()) / 2), cut},
        {"lossy, last byte cut", webpDecoder, cutAt(lossy, lossy.size() - 1), cut},
        {"lossy, alpha data changed", webpDecoder, support::flippedAt(lossy, alpha + 12), damaged},
        {"lossy, colour data changed", webpDecoder, support::flippedAt(lossy, (colour + lossy.size()) / 2),
         "taken"},
        {"lossy, chunk size changed", webpDecoder, support::flippedAt(lossy, colour + 6), damaged},
        {"animated, frames past the bound together", webpDecoder, manyFrames,
         "14 frames that decode to 4326 MiB together: more than the 4096 MiB an animation's frames may take"},
        {"animated, second frame cut", webpDecoder, cutAt(animated, (secondFrame + animated.size()) / 2),
         cut},
        {"animated, second frame's data changed", webpDecoder,
         support::flippedAt(animated, (secondFrame + animated.size()) / 2), "taken"},
        {"animated, second frame placed outside the canvas", webpDecoder, movedOut,
         "the WebP animation's chunks are damaged"},
        {"animated, second frame's code changed", webpDecoder, support::flippedAt(animated, secondFrame + 40),
         "frame 2 of the WebP animation is damaged"},
    };
    for (DamageCase &c : cases)
        c.name.prepend(QStringLiteral("webp: "));
    return cases;
}

QList<DamageCase> tiffDamage()
{
    support::TiffWriting plain;
    const QByteArray samples = support::tiffSamples(37, 21, plain);
    const QByteArray tiff = support::tiffOf(samples, 37, 21, plain);
    support::TiffWriting packed;
    packed.compression = COMPRESSION_LZW;
    const QByteArray lzw = support::tiffOf(samples, 37, 21, packed);
    // The header takes 8 bytes and the directory about 200. The value is halved before use, so it
    // only has to end somewhere inside the strip.
    const quint32 lzwBytes = quint32(lzw.size() - 8 - 200); // roughly the strip's
    support::TiffWriting inks;
    // Four inks and an alpha make five samples.
    inks.samples = 5;
    inks.photometric = PHOTOMETRIC_SEPARATED;
    inks.extra = EXTRASAMPLE_UNASSALPHA;
    // Uncompressed and LZW data have no check of their own; a strip whose
    // data is gone is refused, and so is a directory libtiff has to mend.
    const Decoder tiffDecoder = decodeTiffPicture;
    // The directory stands behind the pixels. Half the file has lost it altogether, while the last
    // byte belongs to the BitsPerSample values stored outside their entry. A strip said to be as
    // long as the file cannot fit behind the header. Changing the first byte turns 0x49 into 0x48,
    // and the two order bytes then read as 0x4948, or 18760.
    QList<DamageCase> cases = {
        {"whole", tiffDecoder, tiff, "taken"},
        {"LZW, whole", tiffDecoder, lzw, "taken"},
        {"empty", tiffDecoder, QByteArray(), "Cannot read TIFF header"},
        {"cut in the header", tiffDecoder, cutAt(tiff, 6), "Cannot read TIFF header"},
        {"cut in the pixels", tiffDecoder, cutAt(tiff, tiff.size() / 2), "Can not read TIFF directory count"},
        {"last byte cut", tiffDecoder, cutAt(tiff, tiff.size() - 1),
         "TIFFReadDirectory: IO error during reading of \"BitsPerSample\""},
        {"strip past the end", tiffDecoder,
         support::tiffWithTag(tiff, TIFFTAG_STRIPBYTECOUNTS, quint32(tiff.size())),
         "Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"LZW strip cut short", tiffDecoder, support::tiffWithTag(lzw, TIFFTAG_STRIPBYTECOUNTS, lzwBytes / 2),
         "Strip 0 not terminated with EOI code"},
        {"byte order changed", tiffDecoder, support::flippedAt(tiff, 0),
         "Not a TIFF or MDI file, bad magic number 18760 (0x4948)"},
        {"pixel data changed", tiffDecoder, support::flippedAt(tiff, 100), "taken"},
        {"LZW data changed", tiffDecoder, support::flippedAt(lzw, 100), "taken"},
        {"sample depth changed", tiffDecoder, support::tiffWithTag(tiff, TIFFTAG_BITSPERSAMPLE, 7),
         "Cannot handle different values per sample for \"BitsPerSample\""},
        {"no width", tiffDecoder, support::tiffWithTag(lzw, TIFFTAG_IMAGEWIDTH, 0),
         "Computed scanline size is zero"},
        {"CMYK with alpha", tiffDecoder, support::tiffOf(support::tiffSamples(8, 4, inks), 8, 4, inks),
         "a TIFF of photometric 5 with alpha: libtiff's colours would premultiply it"},
    };
    for (DamageCase &c : cases)
        c.name.prepend(QStringLiteral("tiff: "));
    return cases;
}

QList<DamageCase> damageCases()
{
    return jpegDamage() + gifDamage() + webpDamage() + tiffDamage();
}

} // namespace

void PictureDecodersTest::damage_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("verdict");
    // The row is named from a temporary that lives until the statement ends, long enough because
    // QTest copies the name.
    for (const DamageCase &c : damageCases())
        QTest::newRow(qPrintable(c.name)) << c.decoder << c.bytes << c.verdict;
}

void PictureDecodersTest::damage()
{
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, verdict);
    const QString reason = reasonOf(decoder(bytes));
    QVERIFY2(reason.contains(verdict), qPrintable(reason));
}

void PictureDecodersTest::sizePastLimit_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("size");
    const QByteArray jpeg = support::jpegOf(support::flatBlockSheet(QSize(32, 16), QImage::Format_RGB32));
    // The expected size counts 4 bytes a pixel and rounds up: 65000 * 65000 * 4 bytes are a little
    // over 16117 MiB, named as 16118.
    QTest::newRow("jpeg") << Decoder(decodeJpegPicture) << support::jpegClaimingSize(jpeg, 65000, 65000)
                          << QStringLiteral("65000 x 65000 pixels, 16118 MiB decoded");
    const QByteArray gif = support::gifWritten(
        gifOfFrames(QSize(8, 8), {{support::gifFrameImage(QSize(8, 8), 4), {}, false, false, -1}}));
    // The size is reckoned at 4 bytes a pixel although a GIF stores indices: 65535 * 65535 * 4
    // bytes round up to 16384 MiB.
    QTest::newRow("gif") << Decoder(decodeGifPicture) << support::gifClaimingScreen(gif, 65535, 65535)
                         << QStringLiteral("65535 x 65535 pixels, 16384 MiB decoded");
    const QByteArray animated = support::webpAnimationOf(
        QSize(8, 8),
        {{support::drawSheet(QSize(8, 8)), QPoint()}, {support::drawSheet(QSize(8, 8)), QPoint()}});
    support::TiffWriting packed;
    packed.compression = COMPRESSION_LZW;
    const QByteArray tiff = support::tiffOf(support::tiffSamples(8, 8, packed), 8, 8, packed);
    // One strip still, so that libtiff finds the directory whole.
    QByteArray huge = support::tiffWithTag(tiff, TIFFTAG_IMAGEWIDTH, 40000);
    huge = support::tiffWithTag(support::tiffWithTag(huge, TIFFTAG_IMAGELENGTH, 40000), TIFFTAG_ROWSPERSTRIP,
                                40000);
    QTest::newRow("tiff") << Decoder(decodeTiffPicture) << huge
                          << QStringLiteral("40000 x 40000 pixels, 6104 MiB decoded");
    // A still picture's canvas is at most 16384 pixels a side, under the
    // bound: an extended header may claim more.
    QTest::newRow("webp, animated") << Decoder(decodeWebpPicture)
                                    << support::webpClaimingCanvas(animated, 20000, 20000)
                                    << QStringLiteral("20000 x 20000 pixels, 4578 MiB decoded");
}

// Refused by the header alone, with the size and the limit named.
void PictureDecodersTest::sizePastLimit()
{
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, size);
    const QString reason = reasonOf(decoder(bytes));
    // The start and the end are checked apart, so each format may have its own words between the
    // size and the limit.
    QVERIFY2(reason.startsWith(size), qPrintable(reason));
    QVERIFY2(reason.endsWith(QStringLiteral("more than the 1024 MiB a picture may take")),
             qPrintable(reason));
}

// Standard error is pointed at a file while every damaged file of the
// table is decoded: no library may have written there.
void PictureDecodersTest::nothingOnStandardError()
{
    // The cases are built first, so the libraries' work of writing the sheets happens before
    // standard error is redirected.
    const QList<DamageCase> cases = damageCases();
    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Text still waiting in the stream belongs to the real standard error and must go out before
    // the descriptor changes.
    fflush(stderr);
    // This copy is the only way back to the real standard error once dup2 has replaced it.
    const int kept = ::dup(STDERR_FILENO);
    QVERIFY(kept >= 0);
    QVERIFY(::dup2(int(capture.handle()), STDERR_FILENO) >= 0);
    // The results are dropped, since damage already checks them. No check stands inside the loop:
    // one that failed would return with standard error still pointing at the file.
    for (const DamageCase &c : cases)
        [[maybe_unused]] const auto result = c.decoder(c.bytes);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    QCOMPARE(capture.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(PictureDecodersTest)
#include "tst_picturedecoders.moc"
