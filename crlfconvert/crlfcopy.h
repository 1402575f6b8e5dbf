#pragma once

#include <cstddef>
#include <cstdio>

namespace crlfconvert {

enum class CopyResult { Ok, ReadError, WriteError };

// Copies `in` to `out`, putting a CR before every LF and changing nothing else.
// Works through `blockSize` bytes of input at a time so memory use stays the
// same whatever the file size; any block size gives the same output, which is
// what lets tests and fuzzers use tiny blocks. A block size of 0 counts as 1.
// Neither stream is flushed or closed: that belongs to whoever opened them.
CopyResult copyWithCrlf(std::FILE* in, std::FILE* out, std::size_t blockSize);

} // namespace crlfconvert
