// SPDX-License-Identifier: MIT
#include "process/waitingstreams.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Until the descriptor is ready (or has hung up, which the next call tells).
void waitUntilReady(int fileDescriptor, short events)
{
    // The revents field starts at 0 and is not looked at afterwards: the caller's next read or
    // write tells what became of the descriptor.
    pollfd ready{fileDescriptor, events, 0};
    // A signal cuts poll() short with EINTR, and the wait starts over; any other result ends it.
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

bool wouldBlock(int error)
{
    // POSIX allows the two names to have different values, hence both tests.
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool sameFile(int one, int other)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    // Device and inode together identify an open file, whichever descriptor leads to it. If either
    // fstat() fails, as on a closed descriptor, the two count as different.
    return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace

ssize_t readWaiting(int fileDescriptor, void *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fileDescriptor, buffer, size);
        // End of input, 0, is returned like any other count, and so is a read shorter than size.
        if (got >= 0 || (errno != EINTR && !wouldBlock(errno)))
            return got;
        if (wouldBlock(errno))
            waitUntilReady(fileDescriptor, POLLIN);
    }
}

int writeAllWaiting(int fileDescriptor, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fileDescriptor, data, size);
        if (put < 0 && wouldBlock(errno)) {
            waitUntilReady(fileDescriptor, POLLOUT);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        // A write may take only part: with 4 of 10 bytes taken, the next turn offers the remaining
        // 6.
        data += put;
        size -= std::size_t(put);
    }
    return 0;
}

WaitingOutput::WaitingOutput(int fileDescriptor) : descriptor(fileDescriptor)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 WaitingOutput::writeData(const char *data, qint64 size)
{
    if (const int error = writeAllWaiting(descriptor, data, std::size_t(size))) {
        setErrorString(QString::fromLocal8Bit(std::strerror(error)));
        return -1;
    }
    // An empty write leaves the flag as it was; there is no last byte to look at.
    if (size > 0)
        lineStart = data[size - 1] == '\n';
    return size;
}

bool standardInputEchoesOnOutput()
{
    return ::isatty(STDIN_FILENO) == 1 && sameFile(STDIN_FILENO, STDOUT_FILENO);
}

bool standardErrorIsStandardOutput()
{
    return sameFile(STDOUT_FILENO, STDERR_FILENO);
}
