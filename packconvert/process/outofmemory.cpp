// SPDX-License-Identifier: MIT
#include "process/outofmemory.h"

#include <atomic>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error as the process got it, kept apart: the shortage may strike
// while standard error is pointed elsewhere, for a moment around a library
// that writes its own complaints there, or for good on an encoding thread.
int standardError = STDERR_FILENO;

} // namespace

void keepStandardErrorForShortage()
{
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy >= 0)
        standardError = copy;
}

int shortageLineDescriptor()
{
    return standardError;
}

void endForWantOfMemory()
{
    // Threads short of memory at the same moment: one of them speaks and
    // ends the process, the others wait for that.
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;)
            ::pause();
    }
    static const char line[] = "packconvert: out of memory\n";
    // A failed write has nowhere left to be reported.
    [[maybe_unused]] const ssize_t written = ::write(standardError, line, sizeof line - 1);
    // No clean-up at exit: the libraries' own handlers need memory as well.
    std::_Exit(6);
}
