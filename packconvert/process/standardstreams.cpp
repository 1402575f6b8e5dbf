// SPDX-License-Identifier: MIT
#include "process/standardstreams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The way a stand-in for the stream is opened: never the way it is used,
// except for standard error, which has no one left to complain to.
int standInMode(int stream)
{
    switch (stream) {
    case STDIN_FILENO: return O_WRONLY;
    case STDOUT_FILENO: return O_RDONLY;
    default: return O_WRONLY;
    }
}

} // namespace

void keepStandardStreamsTaken()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is the closed stream's, the lower ones
        // being open by now.
        const int standIn = ::open("/dev/null", standInMode(stream));
        if (standIn >= 0 && standIn != stream)
            ::close(standIn);
    }
}
