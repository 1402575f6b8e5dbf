// SPDX-License-Identifier: MIT
#include "process/standarderrorsilenced.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

// Swaps descriptor 2 for /dev/null and puts the kept duplicate back at the end; without a
// duplicate, or without /dev/null, standard error stays as it was.
StandardErrorSilenced::StandardErrorSilenced() : saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0))
{
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nothing >= 0) {
        std::fflush(stderr);
        ::dup2(nothing, STDERR_FILENO);
    }
    if (nothing >= 0)
        ::close(nothing);
}

StandardErrorSilenced::~StandardErrorSilenced()
{
    if (saved < 0)
        return;
    // Flushed before the swap back, so text buffered meanwhile is lost too.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}
