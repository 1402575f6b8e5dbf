#include "pngencoding.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// More threads than this gain nothing on icon-sized pictures.
const unsigned maxEncodingThreads = 8;

unsigned encodingThreadCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxEncodingThreads);
}

void encodeEveryNth(PngEncoder &encoder, const std::vector<QImage> &pictures,
                    std::vector<QByteArray> &encoded, size_t first, size_t step)
{
    for (size_t i = first; i < pictures.size(); i += step)
        encoded[i] = encoder.encode(pictures[i]);
}

} // namespace

PngEncoder::PngEncoder() : buffer(&encoded), writer(&buffer, QByteArrayLiteral("png"))
{
}

QByteArray PngEncoder::encode(const QImage &picture)
{
    buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const bool written = writer.write(picture);
    buffer.close();
    // Handing out a copy keeps the buffer's own array for the next picture;
    // detaching here costs one allocation of the encoded size.
    return written ? QByteArray(encoded.constData(), encoded.size()) : QByteArray();
}

PngBatchEncoder::PngBatchEncoder()
{
    for (unsigned i = 0; i < encodingThreadCount(); ++i)
        encoders.push_back(std::make_unique<PngEncoder>());
}

PngBatchEncoder::~PngBatchEncoder() = default;

std::vector<QByteArray> PngBatchEncoder::encode(const std::vector<QImage> &pictures)
{
    std::vector<QByteArray> encoded(pictures.size());
    const size_t shares = std::min(encoders.size(), pictures.size());
    std::vector<std::thread> helpers;
    helpers.reserve(shares);
    // Interleaved shares keep the threads equally busy when pictures differ
    // in how hard they are to compress. Share 0 is this thread's own, and so
    // is every share whose thread could not be started (no memory left for
    // its stack, say): fewer threads only make the batch slower.
    try {
        for (size_t t = 1; t < shares; ++t)
            helpers.emplace_back(encodeEveryNth, std::ref(*encoders[t]), std::cref(pictures),
                                 std::ref(encoded), t, shares);
    } catch (const std::system_error &) {
    }
    // helpers[i] took share i + 1.
    for (size_t t = 0; t < shares; ++t) {
        if (t == 0 || t > helpers.size())
            encodeEveryNth(*encoders[t], pictures, encoded, t, shares);
    }
    for (std::thread &helper : helpers)
        helper.join();
    return encoded;
}

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
