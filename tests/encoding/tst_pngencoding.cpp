// SPDX-License-Identifier: MIT
// The icons are encoded in memory and on several threads; what lands on disk
// must still be exactly what the image library writes when it saves a
// picture itself.

#include "pack/pngencoding.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Every pixel differs from its neighbours, so that the encoder's filters and
// compression have something to choose between.
QImage patterned(int width, int height, QImage::Format format)
{
    QImage argb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb.setPixel(x, y,
                          qRgba((x * 37 + y * 11) & 0xff, (x * y) & 0xff, (x ^ y) * 13 & 0xff,
                                (x + y) % 3 ? 0xff : 0x80));
    return argb.convertToFormat(format);
}

QByteArray savedByImageLibrary(const QImage &picture, const QString &path)
{
    if (!picture.save(path, "PNG", -1))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One batch, encoded as the converter's last one is: handed in, then taken
// back by handing in nothing.
std::vector<QByteArray> encodedAtOnce(PngBatchEncoder &encoder, std::vector<QImage> batch)
{
    const bool nothingBefore = encoder.exchange(std::move(batch)).empty();
    return nothingBefore ? encoder.exchange({})
                         : std::vector<QByteArray>{QByteArray("a batch was left before")};
}
} // namespace

class PngEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsImageLibrary_data();
    void sameBytesAsImageLibrary();
    void batchKeepsOrder();
    void exchangeReturnsThePreviousBatch();
    void helpersLeaveFilesClosed();
};

void PngEncodingTest::sameBytesAsImageLibrary_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::newRow("32-bit with alpha") << patterned(20, 20, QImage::Format_ARGB32);
    QTest::newRow("32-bit opaque") << patterned(32, 32, QImage::Format_RGB32);
    QTest::newRow("premultiplied") << patterned(24, 24, QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("8-bit palette") << patterned(16, 16, QImage::Format_Indexed8);
    QTest::newRow("grayscale") << patterned(20, 20, QImage::Format_Grayscale8);
    QTest::newRow("1-bit") << patterned(19, 19, QImage::Format_Mono);
    QTest::newRow("one pixel") << patterned(1, 1, QImage::Format_ARGB32);
}

void PngEncodingTest::sameBytesAsImageLibrary()
{
    QFETCH(QImage, picture);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray expected = savedByImageLibrary(picture, dir.filePath("saved.png"));
    QVERIFY(!expected.isEmpty());

    PngEncoder encoder;
    QCOMPARE(encoder.encode(picture), expected);
    // The encoder is used for picture after picture; nothing may carry over.
    QCOMPARE(encoder.encode(picture), expected);

    PngBatchEncoder batchEncoder;
    const std::vector<QByteArray> batch = encodedAtOnce(batchEncoder, {picture, picture, picture});
    QCOMPARE(batch.size(), size_t(3));
    for (const QByteArray &png : batch)
        QCOMPARE(png, expected);
}

void PngEncodingTest::batchKeepsOrder()
{
    std::vector<QImage> pictures;
    for (int i = 0; i < 37; ++i)
        pictures.push_back(patterned(8 + i % 5, 8 + i % 5, QImage::Format_ARGB32).mirrored(i % 2, i % 3));
    PngBatchEncoder batchEncoder;
    const std::vector<QByteArray> batch = encodedAtOnce(batchEncoder, pictures);
    QCOMPARE(batch.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QImage decoded = QImage::fromData(batch[i], "PNG");
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), pictures[i]);
    }
    QVERIFY(encodedAtOnce(batchEncoder, {}).empty());
}

// Each batch comes back from the call that hands over the next one, whole
// and in order, while the next is encoded.
void PngEncodingTest::exchangeReturnsThePreviousBatch()
{
    std::vector<std::vector<QImage>> batches(3);
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 10 + b * 7; ++i)
            batches[b].push_back(patterned(6 + b, 6 + i % 4, QImage::Format_ARGB32).mirrored(i % 2, b % 2));
    }
    PngBatchEncoder batchEncoder;
    QVERIFY(batchEncoder.exchange(batches[0]).empty());
    for (int b = 0; b < 3; ++b) {
        const std::vector<QByteArray> done =
            batchEncoder.exchange(b + 1 < 3 ? batches[b + 1] : std::vector<QImage>());
        QCOMPARE(done.size(), batches[b].size());
        for (size_t i = 0; i < done.size(); ++i) {
            const QImage decoded = QImage::fromData(done[i], "PNG");
            QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), batches[b][i]);
        }
    }
    QVERIFY(batchEncoder.exchange({}).empty());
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
    PngBatchEncoder batchEncoder;
    QVERIFY(batchEncoder.exchange(batch).empty());
    // The helpers are under way by now, and still at work: a copy of the
    // file that one of them took would be open still.
    QThread::msleep(50);
    ::close(locked);

    const int again = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(again >= 0);
    const int lockedAgain = ::flock(again, LOCK_EX | LOCK_NB);
    ::close(again);
    QCOMPARE(lockedAgain, 0);
    QCOMPARE(batchEncoder.exchange({}).size(), batch.size());
}

QTEST_GUILESS_MAIN(PngEncodingTest)
#include "tst_pngencoding.moc"
