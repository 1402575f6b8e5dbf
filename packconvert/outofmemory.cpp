// SPDX-License-Identifier: MIT
#include "outofmemory.h"

#include <cstdlib>

#include <unistd.h>

void endForWantOfMemory()
{
    static const char line[] = "packconvert: out of memory\n";
    // A failed write has nowhere left to be reported.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    // No clean-up at exit: the libraries' own handlers need memory as well.
    std::_Exit(6);
}
