#include "crlfcopy.h"

#include <cstring>
#include <vector>

namespace crlfconvert {
namespace {

// Writes the converted form of `in` to `out`, which must have room for twice
// `size` bytes (an input of nothing but LFs doubles). Returns the bytes written.
// Jumping from LF to LF with memchr, which checks many bytes per step, and
// copying each run between them in one go keeps the cost per byte low.
std::size_t expandBlock(const char* in, std::size_t size, char* out)
{
    const char* pos = in;
    const char* const end = in + size;
    char* dest = out;
    while (pos < end) {
        const auto remaining = static_cast<std::size_t>(end - pos);
        const auto* lf = static_cast<const char*>(std::memchr(pos, '\n', remaining));
        const std::size_t run = lf ? static_cast<std::size_t>(lf - pos) : remaining;
        std::memcpy(dest, pos, run);
        dest += run;
        if (!lf)
            break;
        *dest++ = '\r';
        *dest++ = '\n';
        pos = lf + 1;
    }
    return static_cast<std::size_t>(dest - out);
}

bool writeAll(const char* data, std::size_t size, std::FILE* out)
{
    return std::fwrite(data, 1, size, out) == size;
}

} // namespace

CopyResult copyWithCrlf(std::FILE* in, std::FILE* out, std::size_t blockSize)
{
    if (blockSize == 0)
        blockSize = 1;
    std::vector<char> input(blockSize);
    std::vector<char> output(2 * blockSize);
    for (;;) {
        const std::size_t got = std::fread(input.data(), 1, blockSize, in);
        // Bytes that arrived before a read error are still passed on, so the
        // output holds everything that could be read.
        if (got > 0 && !writeAll(output.data(), expandBlock(input.data(), got, output.data()), out))
            return CopyResult::WriteError;
        if (std::ferror(in))
            return CopyResult::ReadError;
        if (std::feof(in))
            return CopyResult::Ok;
    }
}

} // namespace crlfconvert
