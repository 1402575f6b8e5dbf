// SPDX-License-Identifier: MIT
// Part of a preload library: the program's file system is taken to have no
// unnamed files (open with O_TMPFILE fails as it does on NFS), so that every
// file of the pack is written under a name the library can recognise.
#ifndef REFUSEUNNAMED_H
#define REFUSEUNNAMED_H

#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int openRefusingUnnamed(int directory, const char *path, int flags, va_list rest)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        mode = mode_t(va_arg(rest, int));
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return int(::syscall(SYS_openat, directory, path, flags, mode));
}

} // namespace

extern "C" int openat(int directory, const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int file = openRefusingUnnamed(directory, path, flags, rest);
    va_end(rest);
    return file;
}

extern "C" int openat64(int directory, const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int file = openRefusingUnnamed(directory, path, flags, rest);
    va_end(rest);
    return file;
}

#endif // REFUSEUNNAMED_H
