// SPDX-License-Identifier: MIT
// A write() that is interrupted by a signal half way through one file,
// loaded into a program with LD_PRELOAD: what a user's Ctrl-C (or a kill,
// or a closed terminal) does at the worst moment. The Nth write
// (INTERRUPTING_WRITE_AT, from 1) to the file whose path ends in
// INTERRUPTING_WRITE_SUFFIX puts half of its bytes into the file, and then
// the process raises signal INTERRUPTING_WRITE_SIGNAL at itself. Every other
// write goes through as usual. The file system is taken to have no unnamed
// files (refuseunnamed.h), so that a file has a name while it is written.

#include "refuseunnamed.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> writesToFile{0};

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

long setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void *data, size_t count)
{
    const char *suffix = std::getenv("INTERRUPTING_WRITE_SUFFIX");
    if (suffix && *suffix && fd > STDERR_FILENO && pathEndsWith(fd, suffix)
        && ++writesToFile == setting("INTERRUPTING_WRITE_AT")) {
        const long half = long(count / 2);
        const long written = ::syscall(SYS_write, fd, data, half);
        ::raise(int(setting("INTERRUPTING_WRITE_SIGNAL")));
        return ssize_t(written);
    }
    return ssize_t(::syscall(SYS_write, fd, data, count));
}
