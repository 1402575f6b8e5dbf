// SPDX-License-Identifier: MIT
// An allocator that fails on request, loaded into a program with LD_PRELOAD.
// It stands in front of the C library's allocator and hands every request on,
// counting them, except that allocation number FAILING_ALLOCATOR_AT (from 1)
// fails as it does when memory has run out: a null pointer and ENOMEM. With
// FAILING_ALLOCATOR_ONWARDS=1 every later allocation fails too, as when
// nothing is freed again; otherwise only that one does.
//
// With FAILING_ALLOCATOR_REPORT naming a file, the report goes there: at the
// first failure, on which thread it fell ("failed main" or "failed other"), so
// that a test can tell which parts of a run its failures reached; at a normal
// end of the process, how many allocations were asked for ("allocations N").
// Nothing here allocates: a line is formatted on the stack and written with
// one system call.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<unsigned long> allocationCount{0};
std::atomic<bool> failedYet{false};
unsigned long failAt = 0;
bool failOnwards = false;
char reportPath[4096];

// Read once, before the program's own code runs; getenv does not allocate.
__attribute__((constructor)) void readSettings()
{
    if (const char *at = std::getenv("FAILING_ALLOCATOR_AT"))
        failAt = std::strtoul(at, nullptr, 10);
    if (const char *onwards = std::getenv("FAILING_ALLOCATOR_ONWARDS"))
        failOnwards = std::strcmp(onwards, "1") == 0;
    if (const char *report = std::getenv("FAILING_ALLOCATOR_REPORT"))
        std::strncpy(reportPath, report, sizeof reportPath - 1);
}

void appendToReport(const char *line, size_t length)
{
    if (reportPath[0] == '\0')
        return;
    const int file = ::open(reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    const ssize_t written = ::write(file, line, length);
    static_cast<void>(written);
    ::close(file);
}

// Counts the request; true when it is to fail.
bool failsNow()
{
    const unsigned long number = ++allocationCount;
    if (failAt == 0 || number < failAt || (number > failAt && !failOnwards))
        return false;
    if (!failedYet.exchange(true)) {
        const bool mainThread = ::syscall(SYS_gettid) == ::getpid();
        const char *line = mainThread ? "failed main\n" : "failed other\n";
        appendToReport(line, std::strlen(line));
    }
    errno = ENOMEM;
    return true;
}

char *appendNumber(char *at, unsigned long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

char *appendText(char *at, const char *text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

__attribute__((destructor)) void reportCount()
{
    char line[64];
    char *end = appendText(line, "allocations ");
    end = appendNumber(end, allocationCount.load());
    end = appendText(end, "\n");
    appendToReport(line, size_t(end - line));
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    return failsNow() ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return failsNow() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    // A shrink or a free by realloc asks for nothing new.
    if (pointer == nullptr || size > 0) {
        if (failsNow())
            return nullptr;
    }
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size)
{
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (failsNow())
        return ENOMEM;
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void *valloc(size_t size)
{
    return failsNow() ? nullptr : __libc_memalign(size_t(::sysconf(_SC_PAGESIZE)), size);
}

} // extern "C"
