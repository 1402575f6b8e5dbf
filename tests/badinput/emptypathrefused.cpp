// SPDX-License-Identifier: MIT
// A preload library: linkat() with AT_EMPTY_PATH fails with ENOENT, as it
// does on kernels before 6.10 for a process without CAP_DAC_READ_SEARCH,
// which is how most users run. Each file then linked from /proc/self/fd
// adds a line to the file EMPTY_PATH_REFUSED_LOG names, so that a test can
// tell that way was taken.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void noteProcLink(const char *from)
{
    const char *log = std::getenv("EMPTY_PATH_REFUSED_LOG");
    if (!log || std::strncmp(from, "/proc/self/fd/", 14) != 0)
        return;
    const int file =
        int(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (file < 0)
        return;
    const char line[] = "linked from /proc/self/fd\n";
    [[maybe_unused]] const long written = ::syscall(SYS_write, file, line, sizeof line - 1);
    ::syscall(SYS_close, file);
}

} // namespace

extern "C" int linkat(int fromDirectory, const char *from, int toDirectory, const char *to, int flags)
{
    if ((flags & AT_EMPTY_PATH) != 0) {
        errno = ENOENT;
        return -1;
    }
    const long result = ::syscall(SYS_linkat, fromDirectory, from, toDirectory, to, flags);
    if (result == 0)
        noteProcLink(from);
    return int(result);
}
