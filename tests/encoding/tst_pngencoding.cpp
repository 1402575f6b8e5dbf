// SPDX-License-Identifier: MIT
// The icons are encoded in memory, by libpng called directly, and on several
// threads; what lands on disk must hold exactly the pixels of the cell, in
// every pixel format a decoder hands out, 16-bit channels as 16 bits.

#include "pack/helperpool.h"
#include "pack/pngencoding.h"

#include "picturesupport.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

using namespace support;

namespace {

// Every pixel differs from its neighbours, and some are transparent with a
// colour, which straight alpha must keep.
QImage patterned(int width, int height, QImage::Format format)
{
    QImage argb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb.setPixel(x, y,
                          qRgba((x * 37 + y * 11) & 0xff, (x * y) & 0xff, (x ^ y) * 13 & 0xff,
                                (x + y) % 3 ? 0xff : (x % 2 ? 0x80 : 0)));
    return argb.convertToFormat(format);
}

// 16 bits a channel whose low bytes all differ, so that 8 bits cannot pass.
QImage deep(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const quint16 v = quint16(x * 4099 + y * 257 + 1);
            const quint16 a = format == QImage::Format_RGBA64 ? quint16(v ^ 0x5a5a) : 0xffff;
            image.setPixelColor(x, y, QColor::fromRgba64(v, quint16(v * 3), quint16(v * 7), a));
        }
    }
    return image;
}

QImage grey16(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale16);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = quint16(x * 4099 + y * 263);
    }
    return image;
}

// A palette of `colours` entries, some translucent, indexed by every pixel;
// `beyond` indices past the table as well.
QImage indexed(int width, int height, int colours, int beyond = 0)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours + beyond; ++i)
        table << qRgba(i * 40 & 0xff, 255 - i, i * 7 & 0xff, i % 3 ? 255 : i * 20 & 0xff);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x + 3 * y) % (colours + beyond)));
    image.setColorCount(colours);
    return image;
}

QImage mono(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    image.setColorTable({qRgba(10, 200, 30, 0), qRgb(250, 5, 99)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x * y + x) % 3 == 0));
    return image;
}

bool sixteenBitFormat(QImage::Format format)
{
    return format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64
        || format == QImage::Format_Grayscale16;
}

// The rows as they stand inflated: each begins with its filter type.
QByteArray inflatedImageData(const QByteArray &png, qsizetype inflatedSize)
{
    QByteArray compressed;
    for (const PngChunkPlace &chunk : pngChunks(png)) {
        if (chunk.type == "IDAT")
            compressed += png.mid(chunk.dataStart, chunk.length);
    }
    return qUncompress(bigEndian32(quint32(inflatedSize)) + compressed);
}

// The pictures encoded on the pool's threads, each into its own place, as the
// converter has its icons made: handed in, then finished by handing in
// nothing.
std::vector<QByteArray> encodedOnHelpers(HelperPool &pool, const std::vector<QImage> &pictures)
{
    std::vector<QByteArray> encoded(pictures.size());
    pool.exchange(pictures.size(), [&](size_t i) { encoded[i] = encodePng(pictures[i]); });
    pool.exchange(0, nullptr);
    return encoded;
}

// The processors the test may run on, and a way to restrict them.
struct Affinity
{
    cpu_set_t before;
    bool saved = ::sched_getaffinity(0, sizeof before, &before) == 0;
    ~Affinity()
    {
        if (saved)
            ::sched_setaffinity(0, sizeof before, &before);
    }
    int count() const { return saved ? CPU_COUNT(&before) : 0; }
    // The first n processors of those allowed.
    bool restrictTo(int n)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        return ::sched_setaffinity(0, sizeof set, &set) == 0;
    }
};

} // namespace

class PngEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    void pixelsExact_data();
    void pixelsExact();
    void rowsUnfiltered();
    void resolutionAndColourSpaceKept();
    void nullPictureGivesNothing();
    void batchKeepsOrder();
    void exchangeFinishesThePreviousBatch();
    void helpersLeaveFilesClosed();
    void helpersFollowTheAffinityMask();
};

void PngEncodingTest::pixelsExact_data()
{
    QTest::addColumn<QImage>("picture");
    // What the pixels mean: the picture itself, or where it is written in
    // another format, the image library's own conversion of it.
    QTest::addColumn<QImage>("expected");

    const auto same = [](const char *name, const QImage &picture) {
        QTest::newRow(name) << picture << picture;
    };
    same("1-bit palette with alpha", mono(19, 19, QImage::Format_Mono));
    // A 1-bit BMP may declare more colours than its pixels can index.
    QImage surplus = mono(13, 7, QImage::Format_Mono);
    surplus.setColorTable(surplus.colorTable() << qRgb(1, 2, 3));
    same("1-bit palette with a surplus entry", surplus);
    same("8-bit palette of 200 entries with alpha", indexed(20, 20, 200));
    same("8-bit palette of 5 entries (written 4-bit)", indexed(17, 9, 5));
    same("8-bit palette of 2 entries (written 1-bit)", indexed(9, 17, 2));
    same("8-bit palette of 256 entries", indexed(32, 32, 256));
    same("grey, 8 bits", patterned(20, 20, QImage::Format_Grayscale8));
    same("grey, 16 bits", grey16(21, 13));
    same("RGB, 8 bits", patterned(32, 32, QImage::Format_RGB32));
    same("RGBA straight, 8 bits", patterned(20, 20, QImage::Format_ARGB32));
    same("RGBA straight, 16 bits", deep(18, 18, QImage::Format_RGBA64));
    same("RGB, 16 bits", deep(18, 7, QImage::Format_RGBX64));
    same("one pixel", patterned(1, 1, QImage::Format_ARGB32));

    const auto converted = [](const char *name, const QImage &picture, QImage::Format format) {
        QTest::newRow(name) << picture << picture.convertToFormat(format);
    };
    converted("1-bit, least significant bit first", mono(19, 19, QImage::Format_MonoLSB),
              QImage::Format_ARGB32);
    converted("palette indices past the table", indexed(16, 16, 3, 2), QImage::Format_ARGB32);
    converted("premultiplied", patterned(24, 24, QImage::Format_ARGB32_Premultiplied), QImage::Format_ARGB32);
    converted("24-bit RGB", patterned(15, 15, QImage::Format_RGB888), QImage::Format_RGB32);
    converted("RGBA bytes", patterned(15, 15, QImage::Format_RGBA8888), QImage::Format_ARGB32);
    converted("30-bit RGB", deep(12, 12, QImage::Format_RGBX64).convertToFormat(QImage::Format_RGB30),
              QImage::Format_RGBX64);
    converted("premultiplied, 16 bits", deep(12, 12, QImage::Format_RGBA64_Premultiplied),
              QImage::Format_RGBA64);
}

void PngEncodingTest::pixelsExact()
{
    QFETCH(QImage, picture);
    QFETCH(QImage, expected);
    QVERIFY(!picture.isNull());

    const QByteArray png = encodePng(picture);
    QVERIFY(png.startsWith(pngSignature()));
    QVERIFY2(!pngChunks(png).isEmpty(), "not a well-formed PNG");
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    // Both as straight 16 bits a channel: equal exactly when every pixel is.
    const QString mismatch = deepPixelMismatch(decoded.convertToFormat(QImage::Format_RGBA64),
                                               expected.convertToFormat(QImage::Format_RGBA64));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    if (sixteenBitFormat(expected.format()))
        QVERIFY2(sixteenBitFormat(decoded.format()), "16 bits a channel written as fewer");
    // The encoder is used for picture after picture; nothing may carry over.
    QCOMPARE(encodePng(picture), png);

    HelperPool pool;
    const std::vector<QByteArray> batch = encodedOnHelpers(pool, {picture, picture, picture});
    QCOMPARE(batch.size(), size_t(3));
    for (const QByteArray &encoded : batch)
        QCOMPARE(encoded, png);
}

// No row carries a filter: on icons every filter costs more time than it
// saves bytes.
void PngEncodingTest::rowsUnfiltered()
{
    const QImage picture = patterned(40, 30, QImage::Format_ARGB32);
    const qsizetype rowBytes = 1 + 40 * 4;
    const QByteArray rows = inflatedImageData(encodePng(picture), rowBytes * 30);
    QCOMPARE(rows.size(), rowBytes * 30);
    for (int y = 0; y < 30; ++y)
        QCOMPARE(int(rows.at(y * rowBytes)), 0);
}

// The icons keep what the sheet says about its pixels; its text stays out.
void PngEncodingTest::resolutionAndColourSpaceKept()
{
    for (const QColorSpace &space : {QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::DisplayP3)}) {
        QImage picture = patterned(16, 16, QImage::Format_ARGB32);
        picture.setColorSpace(space);
        picture.setDotsPerMeterX(5000);
        picture.setDotsPerMeterY(4000);
        picture.setText(QStringLiteral("Comment"), QStringLiteral("a note of the sheet's"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(encodePng(picture), "PNG"));
        QCOMPARE(decoded.colorSpace(), space);
        QCOMPARE(decoded.dotsPerMeterX(), 5000);
        QCOMPARE(decoded.dotsPerMeterY(), 4000);
        QVERIFY(decoded.textKeys().isEmpty());
    }
}

void PngEncodingTest::nullPictureGivesNothing()
{
    QVERIFY(encodePng(QImage()).isEmpty());
    HelperPool pool;
    const std::vector<QByteArray> batch =
        encodedOnHelpers(pool, {QImage(), patterned(4, 4, QImage::Format_RGB32)});
    QCOMPARE(batch.size(), size_t(2));
    QVERIFY(batch[0].isEmpty());
    QVERIFY(!batch[1].isEmpty());
}

void PngEncodingTest::batchKeepsOrder()
{
    std::vector<QImage> pictures;
    for (int i = 0; i < 37; ++i)
        pictures.push_back(patterned(8 + i % 5, 8 + i % 5, QImage::Format_ARGB32).mirrored(i % 2, i % 3));
    HelperPool pool;
    const std::vector<QByteArray> batch = encodedOnHelpers(pool, pictures);
    QCOMPARE(batch.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QImage decoded = QImage::fromData(batch[i], "PNG");
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), pictures[i]);
    }
    QVERIFY(encodedOnHelpers(pool, {}).empty());
}

// Each batch is finished, every task of it run once, when the call that
// hands over the next one returns, while the next one runs.
void PngEncodingTest::exchangeFinishesThePreviousBatch()
{
    std::vector<std::vector<QImage>> batches(3);
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 10 + b * 7; ++i)
            batches[b].push_back(patterned(6 + b, 6 + i % 4, QImage::Format_ARGB32).mirrored(i % 2, b % 2));
    }
    std::vector<std::vector<QByteArray>> encoded(3);
    std::vector<std::vector<std::atomic<int>>> runs;
    for (int b = 0; b < 3; ++b) {
        encoded[b].resize(batches[b].size());
        runs.emplace_back(batches[b].size());
    }
    const auto batchTask = [&](int b) {
        return [&, b](size_t i) {
            encoded[b][i] = encodePng(batches[b][i]);
            ++runs[b][i];
        };
    };
    HelperPool pool;
    pool.exchange(batches[0].size(), batchTask(0));
    for (int b = 0; b < 3; ++b) {
        if (b + 1 < 3)
            pool.exchange(batches[b + 1].size(), batchTask(b + 1));
        else
            pool.exchange(0, nullptr);
        for (size_t i = 0; i < batches[b].size(); ++i) {
            QCOMPARE(runs[b][i].load(), 1);
            const QImage decoded = QImage::fromData(encoded[b][i], "PNG");
            QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), batches[b][i]);
        }
    }
}

// A file the caller closes while a batch is encoded is closed for good: no
// helper thread keeps it open, so its lock goes with it (and the verdict of
// its last close is the caller's).
void PngEncodingTest::helpersLeaveFilesClosed()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray path = QFile::encodeName(temp.path());
    const int locked = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(locked >= 0);
    QCOMPARE(::flock(locked, LOCK_EX | LOCK_NB), 0);

    // Large enough that the helpers are still at work after the hand-over.
    std::vector<QImage> batch;
    for (int i = 0; i < 64; ++i)
        batch.push_back(patterned(256, 256, QImage::Format_ARGB32).mirrored(i % 2, i % 3 == 0));
    std::vector<QByteArray> encoded(batch.size());
    HelperPool pool;
    pool.exchange(batch.size(), [&](size_t i) { encoded[i] = encodePng(batch[i]); });
    // The helpers are under way by now, and still at work: a copy of the
    // file that one of them took would be open still.
    QThread::msleep(50);
    ::close(locked);

    const int again = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(again >= 0);
    const int lockedAgain = ::flock(again, LOCK_EX | LOCK_NB);
    ::close(again);
    QCOMPARE(lockedAgain, 0);
    pool.exchange(0, nullptr);
    QVERIFY(
        std::none_of(encoded.cbegin(), encoded.cend(), [](const QByteArray &png) { return png.isEmpty(); }));
}

// One helper per processor the run may use (taskset, a container's CPU
// set), none where that is one: the caller runs the tasks then.
void PngEncodingTest::helpersFollowTheAffinityMask()
{
    Affinity affinity;
    QVERIFY(affinity.saved);
    QVERIFY(affinity.restrictTo(1));
    {
        HelperPool alone;
        QCOMPARE(alone.helperCount(), size_t(0));
        const std::vector<QImage> pictures(5, patterned(9, 7, QImage::Format_ARGB32));
        const std::vector<QByteArray> encoded = encodedOnHelpers(alone, pictures);
        QCOMPARE(encoded.size(), pictures.size());
        for (const QByteArray &png : encoded)
            QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32), pictures.front());
    }
    if (affinity.count() < 2)
        QSKIP("one processor only: no mask of two can be set");
    QVERIFY(affinity.restrictTo(2));
    QCOMPARE(HelperPool().helperCount(), size_t(2));
}

QTEST_GUILESS_MAIN(PngEncodingTest)
#include "tst_pngencoding.moc"
