// SPDX-License-Identifier: MIT
#include "process/outofmemory.h"

#include <atomic>
#include <cstdlib>

#include <unistd.h>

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
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    // No clean-up at exit: the libraries' own handlers need memory as well.
    std::_Exit(6);
}
