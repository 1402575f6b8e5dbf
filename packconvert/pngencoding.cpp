// SPDX-License-Identifier: MIT
#include "pngencoding.h"

#include "memoryshortage.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// More threads than this gain nothing on icon-sized pictures.
const unsigned maxEncodingThreads = 8;
// What one helper's encoding takes besides its stack: the compressor's state,
// the rows in the making and the PNG growing in its buffer, for icon-sized
// pictures with room to spare.
const std::size_t helperWorkingBytes = std::size_t(8) << 20;

// The caller's thread and its helpers.
unsigned encodingThreadCount()
{
    const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, maxEncodingThreads);
    return 1 + affordableHelperThreads(wanted - 1, helperWorkingBytes);
}

} // namespace

PngEncoder::PngEncoder() : buffer(&encoded), writer(&buffer, QByteArrayLiteral("png"))
{
    // The writer makes its PNG handler on first use. Made here, on the thread
    // that builds the encoder, it is never made on an encoding thread after
    // memory ran short, which the image library does not survive.
    buffer.open(QIODevice::WriteOnly);
    writer.canWrite();
    buffer.close();
}

QByteArray PngEncoder::encode(const QImage &picture)
{
    buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const bool written = writer.write(picture);
    buffer.close();
    // Nothing else makes the PNG library refuse a picture that is there: the
    // pixel formats are all ones it takes, and a surplus of palette entries
    // is the caller's to trim. When it runs out of memory for itself or its
    // compressor, it gives up, and the writer reports only that.
    if (!written && !picture.isNull())
        throw std::bad_alloc();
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
