// SPDX-License-Identifier: MIT
#include "pngencoding.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// More threads than this gain nothing on icon-sized pictures.
const unsigned maxEncodingThreads = 8;

unsigned encodingThreadCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxEncodingThreads);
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

PngBatchEncoder::~PngBatchEncoder()
{
    nextPicture = pictures.size();
    joinHelpers();
}

void PngBatchEncoder::encodeUntilDone(PngEncoder &encoder)
{
    // Pictures are taken one at a time, so that threads that started late,
    // or pictures that are harder to compress, leave no thread idle.
    for (size_t i = nextPicture++; i < pictures.size(); i = nextPicture++)
        encoded[i] = encoder.encode(pictures[i]);
}

// An exception must not leave a thread's function (that ends the process);
// it is kept for the caller, and the batch's other pictures are given up.
void PngBatchEncoder::encodeOnHelper(PngEncoder &encoder)
{
    try {
        encodeUntilDone(encoder);
    } catch (...) {
        nextPicture = pictures.size();
        const std::lock_guard<std::mutex> lock(failureLock);
        if (!failure)
            failure = std::current_exception();
    }
}

void PngBatchEncoder::start(std::vector<QImage> batch)
{
    pictures = std::move(batch);
    encoded.assign(pictures.size(), QByteArray());
    nextPicture = 0;
    const size_t helperCount = std::min(encoders.size() - 1, pictures.size());
    helpers.reserve(helperCount);
    // A helper that cannot be started (no memory left for its stack, say)
    // only makes the batch slower: finish() encodes whatever is left.
    try {
        for (size_t h = 0; h < helperCount; ++h)
            helpers.emplace_back(&PngBatchEncoder::encodeOnHelper, this, std::ref(*encoders[h + 1]));
    } catch (const std::system_error &) {
    }
}

std::vector<QByteArray> PngBatchEncoder::finish()
{
    try {
        encodeUntilDone(*encoders[0]);
    } catch (...) {
        nextPicture = pictures.size();
        joinHelpers();
        throw;
    }
    joinHelpers();
    pictures.clear();
    if (failure)
        std::rethrow_exception(std::exchange(failure, nullptr));
    return std::move(encoded);
}

std::vector<QByteArray> PngBatchEncoder::exchange(std::vector<QImage> next)
{
    std::vector<QByteArray> done = finish();
    start(std::move(next));
    return done;
}

std::vector<QByteArray> PngBatchEncoder::encode(std::vector<QImage> batch)
{
    start(std::move(batch));
    return finish();
}

void PngBatchEncoder::joinHelpers()
{
    for (std::thread &helper : helpers)
        helper.join();
    helpers.clear();
}
