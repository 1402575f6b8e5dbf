// copyWithCrlf against a byte-at-a-time reference, for any input and block
// size. Byte 0 picks the block size, the rest is the file:
//   0-239    that many bytes (0 counts as 1), so LFs and CRs fall on every
//            place relative to a block edge
//   240-255  one of a few large sizes, the program's own among them
// The input comes through fmemopen (tmpfile when empty, which fmemopen
// refuses), the output goes to open_memstream.

#include "crlfcopy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::size_t blockSizeFor(std::uint8_t choice)
{
    static const std::size_t large[] = {240, 255, 256, 257, 511, 512, 1000, 1023,
                                        1024, 4095, 4096, 4097, 8192, 65535, 65536, 1 << 20};
    return choice < 240 ? choice : large[choice - 240];
}

[[noreturn]] void fail(const char *what, std::size_t blockSize, std::size_t inputSize)
{
    std::fprintf(stderr, "\n==== fuzz oracle failure ====\n%s (block size %zu, %zu input bytes)\n",
                 what, blockSize, inputSize);
    std::fflush(stderr);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::size_t blockSize = blockSizeFor(size > 0 ? data[0] : 0);
    const char *content = size > 1 ? reinterpret_cast<const char *>(data) + 1 : "";
    const std::size_t contentSize = size > 1 ? size - 1 : 0;

    std::string expected;
    expected.reserve(2 * contentSize);
    for (std::size_t i = 0; i < contentSize; ++i) {
        if (content[i] == '\n')
            expected += '\r';
        expected += content[i];
    }

    std::FILE *in = contentSize > 0 ? fmemopen(const_cast<char *>(content), contentSize, "rb")
                                    : std::tmpfile();
    char *written = nullptr;
    std::size_t writtenSize = 0;
    std::FILE *out = open_memstream(&written, &writtenSize);
    if (!in || !out)
        fail("cannot open the streams", blockSize, contentSize);

    const crlfconvert::CopyResult result = crlfconvert::copyWithCrlf(in, out, blockSize);
    std::fclose(in);
    std::fclose(out); // sets written and writtenSize

    if (result != crlfconvert::CopyResult::Ok)
        fail("the copy reported an error", blockSize, contentSize);
    if (writtenSize != expected.size())
        fail("output length differs from the reference", blockSize, contentSize);
    if (std::memcmp(written, expected.data(), writtenSize) != 0)
        fail("output bytes differ from the reference", blockSize, contentSize);
    std::free(written);
    return 0;
}
