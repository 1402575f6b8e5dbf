// SPDX-License-Identifier: MIT
#include "process/unfinishedfiles.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Where the handler finds a file to remove: prepared in advance, as a handler
// may neither allocate nor take a lock. The name is complete before the flag
// says so, and the flag is down while it changes.
struct Entry
{
    std::atomic<bool> armed{false};
    int directory = -1;
    char name[64] = {};
};

Entry entries[2];
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

Entry &entryOf(int slot)
{
    return entries[slot == 0 ? 0 : 1];
}

const int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The thread that writes the pack's files. The system hands a signal to any
// thread that does not block it; run on a helper, the handler could remove a
// name just before the writer makes the file under it, so it hands the
// signal on to the writer, which stands still while the handler runs there.
pthread_t writer;

// Only async-signal-safe calls. The default action is put back before the
// raise, and SA_NODEFER lets the raise end the process at once.
void removeAndEnd(int signal)
{
    if (!::pthread_equal(::pthread_self(), writer)) {
        ::pthread_kill(writer, signal);
        return;
    }
    for (Entry &entry : entries) {
        if (entry.armed.load(std::memory_order_acquire))
            ::unlinkat(entry.directory, entry.name, 0);
    }
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

} // namespace

void removeUnfinishedFilesOnInterrupt()
{
    writer = ::pthread_self();
    struct sigaction action = {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : interrupts) {
        struct sigaction previous = {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void removeOnInterrupt(int slot, int directory, const char *name)
{
    Entry &entry = entryOf(slot);
    entry.armed.store(false, std::memory_order_release);
    // A name that does not fit is never one of the pack's (".icondef.xml.part",
    // ".001.png.part"): nothing to remove then.
    const size_t length = std::strlen(name);
    if (length >= sizeof entry.name)
        return;
    std::memcpy(entry.name, name, length + 1);
    entry.directory = directory;
    entry.armed.store(true, std::memory_order_release);
}

void keepOnInterrupt(int slot)
{
    entryOf(slot).armed.store(false, std::memory_order_release);
}
