// SPDX-License-Identifier: MIT
#include "pack/helperpool.h"

#include <algorithm>
#include <utility>

#include <sched.h>

namespace {

// More threads than this gain nothing on icons: making their files takes
// turns in the directory, and more threads only spin waiting for it.
const size_t maxHelperThreads = 8;
// A task needs little stack (the compressor keeps its state on the heap); a
// thread with the default stack, as large as the stack limit, would take
// that much of an address-space limit.
const size_t helperStackBytes = size_t(1) << 20;

// The processors this process may run on, as the affinity mask (taskset, a
// container's CPU set) allows: more threads than that only take turns.
size_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return size_t(std::max(1, CPU_COUNT(&set)));
}

size_t helperThreadCount()
{
    const size_t processors = usableProcessors();
    return processors <= 1 ? 0 : std::min(processors, maxHelperThreads);
}

} // namespace

HelperPool::HelperPool()
{
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return;
    ::pthread_attr_setstacksize(&attributes, helperStackBytes);
    const size_t wanted = helperThreadCount();
    for (size_t h = 0; h < wanted; ++h) {
        pthread_t helper;
        // No room left for another thread's stack, say: the run is only
        // slower.
        if (::pthread_create(&helper, &attributes, helperMain, this) != 0)
            break;
        helpers.push_back(helper);
    }
    ::pthread_attr_destroy(&attributes);
}

HelperPool::~HelperPool()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        nextTask = taskCount;
    }
    batchPosted.notify_all();
    for (const pthread_t helper : helpers)
        ::pthread_join(helper, nullptr);
}

void *HelperPool::helperMain(void *pool)
{
    static_cast<HelperPool *>(pool)->serve();
    return nullptr;
}

// Each helper takes every batch once, from the moment it is posted until no
// task of it is left.
void HelperPool::serve()
{
    unsigned long long served = 0;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        batchPosted.wait(guard, [&] { return stopping || batchNumber != served; });
        if (stopping)
            return;
        served = batchNumber;
        ++helpersAtWork;
        guard.unlock();
        runUntilDone();
        guard.lock();
        if (--helpersAtWork == 0)
            helperIdle.notify_all();
    }
}

// Tasks are taken one at a time, so that threads that started late, or
// tasks that take longer, leave no thread idle. Nothing is caught here:
// memory running out ends the run where it is seen.
void HelperPool::runUntilDone()
{
    for (size_t i = nextTask++; i < taskCount; i = nextTask++)
        task(i);
}

void HelperPool::exchange(size_t count, Task next)
{
    // The caller lends a hand with what is left, then waits for the helpers
    // still at their last task.
    runUntilDone();
    std::unique_lock<std::mutex> guard(lock);
    helperIdle.wait(guard, [this] { return helpersAtWork == 0; });
    task = std::move(next);
    taskCount = task ? count : 0;
    nextTask = 0;
    if (taskCount > 0 && !helpers.empty()) {
        ++batchNumber;
        guard.unlock();
        batchPosted.notify_all();
    }
}
