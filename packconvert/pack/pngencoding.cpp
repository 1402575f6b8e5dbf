// SPDX-License-Identifier: MIT
#include "pack/pngencoding.h"

#include "process/outofmemory.h"
#include "process/standarderrorsilenced.h"
#include "process/unfinishedfiles.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// More threads than this gain nothing on icon-sized pictures.
const unsigned maxEncodingThreads = 8;
// Encoding needs little stack (the compressor keeps its state on the heap);
// a thread with the default stack, as large as the stack limit, would take
// that much of an address-space limit. The run starts no other threads.
const size_t helperStackBytes = size_t(1) << 20;

void helperStacksSmall()
{
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return;
    if (::pthread_attr_setstacksize(&attributes, helperStackBytes) == 0)
        ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

size_t helperThreadCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxEncodingThreads);
}

// Closes every descriptor of this thread's own table from `from` on, but
// `kept`.
void closeDescriptorsFrom(int from, int kept)
{
    if (kept >= from) {
        if (kept > from && ::close_range(unsigned(from), unsigned(kept - 1), 0) != 0)
            return;
        from = kept + 1;
    }
    ::close_range(unsigned(from), ~0U, 0);
}

// The PNG library writes its complaints (about memory running out, which
// ends the run anyway) straight to standard error, which carries only the
// program's own words. A helper takes a table of file descriptors of its own
// and points its standard error at /dev/null there, which leaves the rest of
// the process as it was; where the system does not allow that, the
// complaint goes out. The table starts as a copy of the process's, so every
// file in it is closed at once but the one the line about memory goes to: a
// file the run closes must not stay open here, holding its lock, or taking
// the verdict that only the last close of a file gives.
void standardErrorOfThisThreadSilenced()
{
    if (::unshare(CLONE_FILES) != 0)
        return;
    closeDescriptorsFrom(STDERR_FILENO + 1, shortageLineDescriptor());
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
}

} // namespace

PngEncoder::PngEncoder() : buffer(&encoded), writer(&buffer, QByteArrayLiteral("png")) { }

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
        endForWantOfMemory();
    // Handing out a copy keeps the buffer's own array for the next picture;
    // detaching here costs one allocation of the encoded size.
    return written ? QByteArray(encoded.constData(), encoded.size()) : QByteArray();
}

PngBatchEncoder::PngBatchEncoder()
{
    helperStacksSmall();
}

PngBatchEncoder::~PngBatchEncoder()
{
    nextPicture = pictures.size();
    waitForHelpers();
}

// Pictures are taken one at a time, so that threads that started late, or
// pictures that are harder to compress, leave no thread idle. Nothing is
// caught here: memory running out ends the run where it is seen.
void PngBatchEncoder::encodeUntilDone()
{
    PngEncoder encoder;
    for (size_t i = nextPicture++; i < pictures.size(); i = nextPicture++)
        encoded[i] = encoder.encode(pictures[i]);
}

void PngBatchEncoder::start(std::vector<QImage> batch)
{
    pictures = std::move(batch);
    encoded.assign(pictures.size(), QByteArray());
    nextPicture = 0;
    helpersSettled = 0;
    for (size_t h = 0; h < std::min(helperThreadCount(), pictures.size()); ++h) {
        try {
            helpers.emplace_back([this] {
                // Ctrl-C must reach the thread that can remove the file
                // being written: this one closes its copy of the pack
                // directory.
                leaveInterruptsToOtherThreads();
                standardErrorOfThisThreadSilenced();
                {
                    const std::lock_guard<std::mutex> lock(settling);
                    ++helpersSettled;
                }
                settled.notify_one();
                encodeUntilDone();
            });
        } catch (const std::system_error &) {
            // No room left for another thread's stack, say: the batch is
            // only slower.
            break;
        }
    }
    // Until a helper has closed its copies of the process's files, a file
    // the caller writes and closes meanwhile would not be closed for good.
    std::unique_lock<std::mutex> lock(settling);
    settled.wait(lock, [this] { return helpersSettled == helpers.size(); });
}

std::vector<QByteArray> PngBatchEncoder::finish()
{
    if (helpers.empty()) {
        // No helper started, and so no other thread runs.
        const StandardErrorSilenced quiet;
        encodeUntilDone();
    }
    waitForHelpers();
    pictures.clear();
    return std::move(encoded);
}

std::vector<QByteArray> PngBatchEncoder::exchange(std::vector<QImage> next)
{
    std::vector<QByteArray> done = finish();
    start(std::move(next));
    return done;
}

void PngBatchEncoder::waitForHelpers()
{
    for (std::thread &helper : helpers)
        helper.join();
    helpers.clear();
}
