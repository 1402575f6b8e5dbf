// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>
#include <cstring>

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

// Whole lines, each flushed at once: standard error is unbuffered, and a
// line must not mix with another program's output in a shared terminal.
bool printAll(const char *text, std::FILE *stream)
{
    const std::size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, stream) == length;
    // The flush stands first so that it runs even after a short write. fwrite may only have filled
    // stdio's buffer, so a full disk can first show here.
    return std::fflush(stream) == 0 && written;
}

} // namespace

bool printUsage()
{
    return printAll(usageText, stdout);
}

bool printVersion()
{
    // Joined at compile time, so the version macro must be a string literal.
    return printAll("crlfconvert (smileconvert) " SMILECONVERT_VERSION "\n", stdout);
}

void reportUsageError()
{
    std::fprintf(stderr, "%s: usage: crlfconvert INPUT OUTPUT (crlfconvert --help tells more)\n",
                 programName);
}

void reportError(const char *file, const char *reason)
{
    std::fprintf(stderr, "%s: error: %s: %s\n", programName, file, reason);
}

void reportSystemError(const char *file, int errorNumber)
{
    // strerror may reuse its buffer at the next call, so the text is printed at once.
    reportError(file, std::strerror(errorNumber));
}

} // namespace crlfconvert
