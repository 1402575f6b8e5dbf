// SPDX-License-Identifier: MIT
#include "memoryshortage.h"

#include "imageplugins.h"
#include "standarderrorsilenced.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::size_t mebibyte = std::size_t(1) << 20;
// What the calling thread keeps for itself beyond the helpers' share: the
// batch of pictures it hands over, the encoded batch it writes out, the
// document's buffers.
const std::size_t callerReserve = 32 * mebibyte;

// Standard error carries only the program's own words, so every message of
// the libraries was dropped by the message handler anyway; turned off at the
// source, a message is not even formatted, which would need memory at the
// very moment the image library reports that there is none.
void allMessagesOff(QLoggingCategory *category)
{
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        category->setEnabled(type, false);
}

// A picture whose text key holds a control character: the PNG library warns
// about the key, and so the image library's warning path, with its logging
// category, is made here along with the writer and the PNG handler.
void encodeWithWarning()
{
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    pixel.setText(QStringLiteral("key\x01"), QStringLiteral("value"));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("png"));
    writer.write(pixel);
}

// The address space limit, or 0 for none.
std::size_t addressSpaceLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return std::size_t(limit.rlim_cur);
}

// The address space the process takes now (mapped, whether touched or not,
// which is what the limit counts); 0 when it cannot be told. Read without
// allocating, as memory may be short already.
std::size_t addressSpaceInUse()
{
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128];
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    std::size_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + std::size_t(text[i] - '0');
    return pages * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The stack every new thread gets (the stack limit, as the C library reads it
// at start), and its guard page.
std::size_t threadStackBytes()
{
    pthread_attr_t attributes;
    std::size_t size = 8 * mebibyte;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return size + std::size_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

void prepareForMemoryShortage()
{
    QLoggingCategory::installFilter(allMessagesOff);
    // The run writes only PNG, which is built in; with the format plugins
    // in view, making the writer would look through every one of them.
    hideImagePlugins();
    {
        // Short of memory even now, the PNG library complains on its own.
        const StandardErrorSilenced quiet;
        encodeWithWarning();
    }
    // Each thread's first allocation would reserve an allocator region of
    // 64 MiB of address space for that thread; under a limit that region is
    // what the rest of the run then lacks. One region for all threads costs a
    // little waiting on its lock and leaves the limit to the work.
    if (addressSpaceLimit() > 0)
        ::mallopt(M_ARENA_MAX, 1);
}

QImage decodedUnlessOutOfMemory(const std::function<QImage()> &decode)
{
    // A failed allocation leaves ENOMEM in errno, and the image library hands
    // back a null picture, as for a broken file: errno tells the two apart.
    errno = 0;
    QImage picture = decode();
    if (picture.isNull() && errno == ENOMEM)
        throw std::bad_alloc();
    return picture;
}

unsigned affordableHelperThreads(unsigned wanted, std::size_t workingBytes)
{
    const std::size_t limit = addressSpaceLimit();
    if (limit == 0 || wanted == 0)
        return wanted;
    const std::size_t inUse = addressSpaceInUse();
    if (inUse == 0 || inUse + callerReserve >= limit)
        return 0;
    const std::size_t perHelper = threadStackBytes() + workingBytes;
    return unsigned(std::min<std::size_t>(wanted, (limit - inUse - callerReserve) / perHelper));
}
