// SPDX-License-Identifier: MIT
// copyWithCrlf and the expansion under it against a byte-at-a-time reference,
// for any input and block size, on every expansion path this CPU can run.
// Byte 0 picks the block size, the rest is the file:
//   0-239    that many bytes (0 counts as 1), so LFs and CRs fall on every
//            place relative to a block edge
//   240-255  one of a few large sizes, the program's own among them
// The input comes through fmemopen (tmpfile when empty, which fmemopen
// refuses), the output goes to open_memstream. The expansion is also run on
// the input as libFuzzer hands it over, into an output of exactly twice its
// size: both are heap blocks of their own, so a vector loop that reads or
// writes past either end is caught by AddressSanitizer.

#include "crlfcopy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using crlfconvert::ExpandPath;

std::size_t blockSizeFor(std::uint8_t choice)
{
    static const std::size_t large[] = {240,  255,  256,  257,  511,  512,   1000,  1023,
                                        1024, 4095, 4096, 4097, 8192, 65535, 65536, 1 << 20};
    return choice < 240 ? choice : large[choice - 240];
}

[[noreturn]] void fail(const char *what, ExpandPath path, std::size_t blockSize, std::size_t inputSize)
{
    std::fprintf(stderr, "\n==== fuzz oracle failure ====\n%s (%s path, block size %zu, %zu input bytes)\n",
                 what, crlfconvert::expandPathName(path), blockSize, inputSize);
    std::fflush(stderr);
    std::abort();
}

std::string referenceCrlf(const char *content, std::size_t size)
{
    std::string expected;
    expected.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        if (content[i] == '\n')
            expected += '\r';
        expected += content[i];
    }
    return expected;
}

void checkExpansion(const char *content, std::size_t size, const std::string &expected, ExpandPath path)
{
    const std::unique_ptr<char[]> out(new char[2 * size]);
    const std::size_t written = crlfconvert::expandLineFeeds(content, size, out.get(), path);
    if (written != expected.size())
        fail("expansion length differs from the reference", path, 0, size);
    if (std::memcmp(out.get(), expected.data(), written) != 0)
        fail("expanded bytes differ from the reference", path, 0, size);
}

void checkCopy(const char *content, std::size_t size, std::size_t blockSize, const std::string &expected,
               ExpandPath path)
{
    std::FILE *in = size > 0 ? fmemopen(const_cast<char *>(content), size, "rb") : std::tmpfile();
    char *written = nullptr;
    std::size_t writtenSize = 0;
    std::FILE *out = open_memstream(&written, &writtenSize);
    if (!in || !out)
        fail("cannot open the streams", path, blockSize, size);

    const crlfconvert::CopyResult result = crlfconvert::copyWithCrlf(in, out, blockSize, path);
    std::fclose(in);
    std::fclose(out); // sets written and writtenSize

    if (result != crlfconvert::CopyResult::Ok)
        fail("the copy reported an error", path, blockSize, size);
    if (writtenSize != expected.size())
        fail("output length differs from the reference", path, blockSize, size);
    if (std::memcmp(written, expected.data(), writtenSize) != 0)
        fail("output bytes differ from the reference", path, blockSize, size);
    std::free(written);
}

} // namespace

// Says once, at the top of the log, which paths this run can cover.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::fprintf(stderr, "crlfcopy: expansion paths fuzzed on this CPU:");
    for (const ExpandPath path : crlfconvert::allExpandPaths) {
        if (crlfconvert::isSupported(path))
            std::fprintf(stderr, " %s", crlfconvert::expandPathName(path));
    }
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::size_t blockSize = blockSizeFor(size > 0 ? data[0] : 0);
    const char *content = size > 1 ? reinterpret_cast<const char *>(data) + 1 : "";
    const std::size_t contentSize = size > 1 ? size - 1 : 0;
    const std::string expected = referenceCrlf(content, contentSize);

    for (const ExpandPath path : crlfconvert::allExpandPaths) {
        if (!crlfconvert::isSupported(path))
            continue;
        checkExpansion(content, contentSize, expected, path);
        checkCopy(content, contentSize, blockSize, expected, path);
    }
    return 0;
}
