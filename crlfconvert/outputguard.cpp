// SPDX-License-Identifier: MIT
#include "outputguard.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace crlfconvert {
namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs, set up before it may run: it can only call
// async-signal-safe functions, so the name is resolved beforehand (a
// symbolic link's target is the file written) and kept in a static buffer.
volatile std::sig_atomic_t guarding = 0;
char guardedPath[PATH_MAX];
dev_t guardedDevice = 0;
ino_t guardedInode = 0;

// Removes the file only while the name still leads to it: another file put
// there since is no file of ours.
extern "C" void removeOutputAndEnd(int signalNumber)
{
    if (guarding) {
        struct stat info
        {
        };
        if (lstat(guardedPath, &info) == 0 && info.st_dev == guardedDevice && info.st_ino == guardedInode)
            unlink(guardedPath);
    }
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    // Blocked while the handler runs, the signal ends the program as soon
    // as the handler returns.
    raise(signalNumber);
}

bool ignoredAtStart(int signalNumber)
{
    struct sigaction current
    {
    };
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void installRemovalHandlers()
{
    struct sigaction removal
    {
    };
    removal.sa_handler = removeOutputAndEnd;
    sigemptyset(&removal.sa_mask);
    for (const int signalNumber : endingSignals)
        sigaddset(&removal.sa_mask, signalNumber);
    for (const int signalNumber : endingSignals) {
        if (!ignoredAtStart(signalNumber))
            sigaction(signalNumber, &removal, nullptr);
    }
}

void guard(std::FILE *out, const char *path)
{
    struct stat info
    {
    };
    // A device or a FIFO is no file of ours to remove.
    if (fstat(fileno(out), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    if (!realpath(path, guardedPath))
        return;
    guardedDevice = info.st_dev;
    guardedInode = info.st_ino;
    guarding = 1;
}

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : endingSignals)
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

void failWritesInsteadOfDying()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::FILE *openGuardedOutput(const char *path)
{
    installRemovalHandlers();
    // Held off while the file is opened and made known to the handler: a
    // signal in between would leave the emptied file.
    const sigset_t ending = endingSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    std::FILE *const out = std::fopen(path, "wb");
    const int openError = errno;
    if (out)
        guard(out, path);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = openError;
    return out;
}

void releaseOutput()
{
    guarding = 0;
}

} // namespace crlfconvert
