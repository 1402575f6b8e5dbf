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
#include "inputs/webppicture.h"

#include <QTemporaryFile>
#include <QTest>

#include <functional>

#include <unistd.h>

namespace {

using Decoder = Result<DecodedPicture> (*)(const QByteArray &);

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
    const support::GifFrameWriting &frame = writing.frames.first();
    QList<QRgb> table = frame.ownTable ? frame.indexed.colorTable() : writing.table;
    int count = 2;
    while (count < table.size())
        count *= 2;
    table.resize(count, qRgb(0, 0, 0));
    if (frame.transparent >= 0)
        table[frame.transparent] = qRgba(0, 0, 0, 0);
    if (frame.at == QPoint() && frame.indexed.size() == writing.screen) {
        QImage shown = frame.indexed.copy();
        shown.setColorTable(table);
        return shown;
    }
    QImage shown(writing.screen, QImage::Format_ARGB32);
    shown.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < frame.indexed.height(); ++y) {
        for (int x = 0; x < frame.indexed.width(); ++x)
            shown.setPixel(frame.at + QPoint(x, y), table.at(frame.indexed.pixelIndex(x, y)));
    }
    return shown;
}

support::GifWriting gifOfFrames(const QSize &screen, const QList<support::GifFrameWriting> &frames)
{
    return support::GifWriting{screen, support::gifFrameImage(QSize(1, 1), 256, 7).colorTable(), frames};
}

} // namespace

Q_DECLARE_METATYPE(Decoder)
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
    const QImage grey = support::flatBlockSheet(QSize(64, 40), QImage::Format_Grayscale8);
    const QImage colour = support::flatBlockSheet(QSize(64, 40), QImage::Format_RGB32);
    QTest::newRow("grey") << grey << false << false;
    QTest::newRow("grey, progressive") << grey << true << false;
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
    QCOMPARE_GE(support::largestDifference(decoded->image, sheet), 0);
}

// Adobe's inverted inks: no ink is white, full black ink is black, cyan
// alone takes the red away.
void PictureDecodersTest::jpegInks()
{
    const int width = 32;
    const int height = 8;
    const QList<QList<int>> inks = {
        {255, 255, 255, 255}, {255, 255, 255, 0}, {0, 255, 255, 255}, {255, 155, 55, 200}};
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
        QCOMPARE_LE(support::largestDifference(decoded->image.copy(8 * block, 0, 8, height), expected), 2);
    }
}

void PictureDecodersTest::jpegTurn_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("turnAsked");
    QTest::newRow("no EXIF block") << 0 << false << false;
    QTest::newRow("as stored") << 1 << false << false;
    QTest::newRow("mirrored") << 2 << false << true;
    QTest::newRow("turned right, Intel order") << 6 << false << true;
    QTest::newRow("turned right, Motorola order") << 6 << true << true;
    QTest::newRow("turned left") << 8 << true << true;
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
    QCOMPARE(support::exactMismatch(decoded->image, sheet), QString());
}

void PictureDecodersTest::gifSheets_data()
{
    QTest::addColumn<support::GifWriting>("writing");
    QTest::addColumn<int>("frames");
    const QSize screen(48, 21);
    const QImage global = support::gifFrameImage(screen, 256, 7);
    const QImage small = support::gifFrameImage(QSize(20, 9), 16, 3);
    const QImage other = support::gifFrameImage(QSize(10, 10), 4, 5);
    using Frame = support::GifFrameWriting;
    QTest::newRow("plain") << gifOfFrames(screen, {Frame{global, {}, false, false, -1}}) << 1;
    QTest::newRow("interlaced") << gifOfFrames(screen, {Frame{global, {}, false, true, -1}}) << 1;
    QTest::newRow("transparent index") << gifOfFrames(screen, {Frame{global, {}, false, false, 9}}) << 1;
    QTest::newRow("own table") << gifOfFrames(screen, {Frame{global, {}, true, false, -1}}) << 1;
    QTest::newRow("frame within the screen")
        << gifOfFrames(screen, {Frame{small, {5, 11}, true, true, 2}}) << 1;
    QTest::newRow("animated") << gifOfFrames(screen,
                                             {Frame{small, {3, 1}, true, false, -1},
                                              Frame{global, {}, false, true, 4},
                                              Frame{other, {38, 11}, true, false, 1}})
                              << 3;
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
    translucent.setPixel(4, 2, qRgba(205, 31, 97, 1));
    QTest::newRow("lossless") << opaque << true << 0;
    QTest::newRow("lossless, alpha") << translucent << true << 0;
    // Lossy WebP halves the colour's resolution: a smooth sheet, so that
    // any pixel far off is a fault of the decoding, not of the loss.
    QImage smooth(48, 24, QImage::Format_RGB32);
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
    QCOMPARE(decoded->image.format(), sheet.format());
    QCOMPARE_LE(support::largestDifference(decoded->image, sheet), loss);
    QCOMPARE(decoded->frames, 1);
}

// The first frame on a transparent canvas, every frame decoded.
void PictureDecodersTest::webpAnimation()
{
    const QImage first = support::drawSheet(QSize(20, 9), QImage::Format_ARGB32, 3);
    const QList<support::WebpFrame> frames = {
        {first, QPoint(6, 10)},
        {support::drawSheet(QSize(48, 21), QImage::Format_ARGB32, 4), QPoint()},
        {support::drawSheet(QSize(8, 8), QImage::Format_RGB32, 5), QPoint(2, 2)}};
    const auto decoded = decodeWebpPicture(support::webpAnimationOf(QSize(48, 21), frames));
    QVERIFY2(decoded, qPrintable(reasonOf(decoded)));
    QImage shown(48, 21, QImage::Format_ARGB32);
    shown.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x)
            shown.setPixel(6 + x, 10 + y, first.pixel(x, y));
    }
    QCOMPARE(support::exactMismatch(decoded->image, shown), QString());
    QCOMPARE(decoded->frames, 3);
}

namespace {

// One damaged (or whole) file and what its decoder must say of it: "taken",
// or words its refusal holds.
struct DamageCase
{
    QString name;
    Decoder decoder;
    QByteArray bytes;
    QString verdict;
};

QList<DamageCase> jpegDamage()
{
    const QByteArray jpeg = support::jpegOf(support::drawSheet(QSize(64, 32), QImage::Format_RGB32));
    support::JpegWriting writing;
    writing.progressive = true;
    const QByteArray progressive =
        support::jpegOf(support::drawSheet(QSize(64, 32), QImage::Format_RGB32), writing);
    const qsizetype scan = support::jpegMarkers(jpeg, 0xDA).value(0);
    const QList<qsizetype> scans = support::jpegMarkers(progressive, 0xDA);
    const QByteArray endMarker("\xFF\xD9", 2);
    const QString cut = QStringLiteral("Premature end of JPEG file");
    const Decoder jpegDecoder = decodeJpegPicture;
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
        return support::flippedAt(jpeg, scan + 20 + seventh * (jpeg.size() - scan) / 7);
    };
    cases.append({"scan data changed, still decodable", jpegDecoder, scanChanged(1), "taken"});
    cases.append({"scan data changed, out of step", jpegDecoder, scanChanged(3),
                  "Corrupt JPEG data: 256 extraneous bytes before marker 0xd9"});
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
    const qsizetype secondFrame = animated.lastIndexOf(char(0x2C));
    const QImage sheet = support::drawSheet(QSize(32, 8), QImage::Format_Indexed8);
    const QString cut = QStringLiteral("Failed to read from given file");
    const Decoder gifDecoder = decodeGifPicture;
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
    const qsizetype secondFrame = animated.lastIndexOf("ANMF");
    QByteArray movedOut = animated;
    movedOut[secondFrame + 8 + 1] = char(0x10); // x / 2 past 4096
    const qsizetype alpha = support::webpChunk(lossy, "ALPH");
    const qsizetype colour = support::webpChunk(lossy, "VP8 ");
    const QString cut = QStringLiteral("the WebP data ends before the picture its header declares");
    const QString damaged = QStringLiteral("the WebP data is damaged (libwebp: bitstream error)");
    // Entropy-coded pixels have no check of their own in either kind of
    // WebP: a change may decode to other pixels without a word.
    const Decoder webpDecoder = decodeWebpPicture;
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

QList<DamageCase> damageCases()
{
    return jpegDamage() + gifDamage() + webpDamage();
}

} // namespace

void PictureDecodersTest::damage_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("verdict");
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
    QTest::newRow("jpeg") << Decoder(decodeJpegPicture) << support::jpegClaimingSize(jpeg, 65000, 65000)
                          << QStringLiteral("65000 x 65000 pixels, 16118 MiB decoded");
    const QByteArray gif = support::gifWritten(
        gifOfFrames(QSize(8, 8), {{support::gifFrameImage(QSize(8, 8), 4), {}, false, false, -1}}));
    QTest::newRow("gif") << Decoder(decodeGifPicture) << support::gifClaimingScreen(gif, 65535, 65535)
                         << QStringLiteral("65535 x 65535 pixels, 16384 MiB decoded");
    const QByteArray animated = support::webpAnimationOf(
        QSize(8, 8),
        {{support::drawSheet(QSize(8, 8)), QPoint()}, {support::drawSheet(QSize(8, 8)), QPoint()}});
    // A still picture's canvas is at most 16384 pixels a side, under the
    // bound: an extended header may claim more.
    QTest::newRow("webp, animated") << Decoder(decodeWebpPicture)
                                    << support::webpClaimingCanvas(animated, 20000, 20000)
                                    << QStringLiteral("20000 x 20000 pixels, 1526 MiB decoded");
}

// Refused by the header alone, with the size and the limit named.
void PictureDecodersTest::sizePastLimit()
{
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, size);
    const QString reason = reasonOf(decoder(bytes));
    QVERIFY2(reason.startsWith(size), qPrintable(reason));
    QVERIFY2(reason.endsWith(QStringLiteral("more than the 1024 MiB a picture may take")),
             qPrintable(reason));
}

// Standard error is pointed at a file while every damaged file of the
// table is decoded: no library may have written there.
void PictureDecodersTest::nothingOnStandardError()
{
    QTemporaryFile capture;
    QVERIFY(capture.open());
    fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    QVERIFY(kept >= 0);
    QVERIFY(::dup2(int(capture.handle()), STDERR_FILENO) >= 0);
    for (const DamageCase &c : damageCases())
        [[maybe_unused]] const auto result = c.decoder(c.bytes);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    QCOMPARE(capture.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(PictureDecodersTest)
#include "tst_picturedecoders.moc"
