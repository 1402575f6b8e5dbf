// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace crlfconvert {
namespace {

// Puts the program's texts on its two standard streams. The help and the version pass through one
// helper that reports whether the stream took them, while error lines are formatted straight to
// standard error and their result is ignored. A system error is first turned into words and then
// takes the same route as a plain one.
constexpr const char *programName = "crlfconvert";

constexpr const char *usageText = "Usage: crlfconvert INPUT OUTPUT\n"
                                  "Copies INPUT to OUTPUT, putting a carriage return (CR) before every line\n"
                                  "feed (LF). OUTPUT is created, or emptied and written anew. Nothing is\n"
                                  "printed when the copy succeeds; the exit status tells the outcome:\n"
                                  "0 copied, 1 no two files named, 2 INPUT unreadable, 3 OUTPUT unwritable\n"
                                  "or INPUT itself, 4 the copy failed on the way.\n"
                                  "\n"
                                  "  -h, --help     show this help and exit\n"
                                  "      --version  show the version and exit\n";

// Whole texts, each in as few writes as the stream takes, so that a line
// does not mix with another program's output in a shared terminal. A
// stream the caller left non-blocking (O_NONBLOCK belongs to the open file,
// which the caller shares) is waited on while full, and left as it is.
// False, with errno set, when a write failed.
bool printAll(const std::string &text, int stream)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(stream, text.data() + done, text.size() - done);
        if (put >= 0) {
            done += std::size_t(put);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{stream, POLLOUT, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

bool printUsage()
{
    return printAll(usageText, STDOUT_FILENO);
}

bool printVersion()
{
    return printAll("crlfconvert (smileconvert) " SMILECONVERT_VERSION "\n", STDOUT_FILENO);
}

void reportUsageError()
{
    printAll(std::string(programName) + ": usage: crlfconvert INPUT OUTPUT (crlfconvert --help tells more)\n",
             STDERR_FILENO);
}

void reportError(const char *file, const char *reason)
{
    printAll(std::string(programName) + ": error: " + file + ": " + reason + "\n", STDERR_FILENO);
}

void reportSystemError(const char *file, int errorNumber)
{
    // strerror may reuse its buffer at the next call, so the text is printed at once.
    reportError(file, std::strerror(errorNumber));
}

} // namespace crlfconvert
