// SPDX-License-Identifier: MIT
// A close() that reports an I/O error for one file, loaded into a program
// with LD_PRELOAD: what a network file system does when a write it took
// earlier cannot be completed, and the close is the first the writer hears
// of it (on a file system without unnamed files, as NFS is; see
// refuseunnamed.h). The file whose path ends in FAILING_CLOSE_SUFFIX is closed all the
// same (its descriptor is gone, as the system call leaves it), and the call
// then returns -1 with EIO. Every other descriptor closes as usual.

#include "refuseunnamed.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool pathEndsWith(int fd, const char *suffix)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    const size_t suffixLength = std::strlen(suffix);
    return length > 0 && size_t(length) >= suffixLength
        && std::memcmp(target + length - suffixLength, suffix, suffixLength) == 0;
}

} // namespace

extern "C" int close(int fd)
{
    const char *suffix = std::getenv("FAILING_CLOSE_SUFFIX");
    const bool failing = suffix && *suffix && pathEndsWith(fd, suffix);
    const long result = ::syscall(SYS_close, fd);
    if (failing && result == 0) {
        errno = EIO;
        return -1;
    }
    return int(result);
}
