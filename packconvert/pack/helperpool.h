// SPDX-License-Identifier: MIT
#ifndef HELPERPOOL_H
#define HELPERPOOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

// Runs batches of tasks on helper threads, one per processor the run may use
// (none when it may use one only: then the caller runs them). A batch runs
// ahead of the caller: the helpers work on one while the caller handles the
// one before. The helpers are kept for the whole run.
class HelperPool
{
public:
    // Called once for each index of a batch, on whichever thread takes it;
    // calls for different indices may run at the same time.
    using Task = std::function<void(size_t index)>;

    HelperPool();
    // A batch still in progress is abandoned: the helpers stop after the
    // task at hand.
    ~HelperPool();

    HelperPool(const HelperPool &) = delete;
    HelperPool &operator=(const HelperPool &) = delete;

    // Finishes the batch in progress (running what no helper has taken yet)
    // and starts the next: task(0) to task(count - 1). When it returns,
    // everything the finished batch's tasks did is seen by the caller.
    void exchange(size_t count, Task task);

    // How many helpers work beside the caller.
    size_t helperCount() const { return helpers.size(); }

private:
    static void *helperMain(void *pool);
    void serve();
    void runUntilDone();

    Task task;
    size_t taskCount = 0;
    std::atomic<size_t> nextTask{0};
    std::vector<pthread_t> helpers;
    std::mutex lock;
    std::condition_variable batchPosted;
    std::condition_variable helperIdle;
    // Counts batches handed over, so that a helper takes each one once.
    unsigned long long batchNumber = 0;
    size_t helpersAtWork = 0;
    bool stopping = false;
};

#endif // HELPERPOOL_H
