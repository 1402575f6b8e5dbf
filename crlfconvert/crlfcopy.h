// SPDX-License-Identifier: MIT
#ifndef CRLFCOPY_H
#define CRLFCOPY_H

#include <cstddef>
#include <cstdio>

namespace crlfconvert {

enum class CopyResult { Ok, ReadError, WriteError };

// The ways the expansion can run, from the plain byte loop to the widest
// vector instructions. Which of them a CPU offers is only known at run time;
// the order is that of preference, the last one supported being the fastest.
enum class ExpandPath { Plain, Sse2, Avx2, Avx512Vbmi2 };

inline constexpr ExpandPath allExpandPaths[] = {ExpandPath::Plain, ExpandPath::Sse2, ExpandPath::Avx2,
                                                ExpandPath::Avx512Vbmi2};

// Whether this build on this CPU can run `path`; Plain always can.
bool isSupported(ExpandPath path);

// The path that copyWithCrlf takes when none is given.
ExpandPath fastestPath();

// Writes the converted form of the `size` bytes at `in` to `out`, which must
// have room for 2 * `size` bytes (an input of nothing but LFs doubles), and
// returns the number of bytes written. A path this CPU cannot run is taken as
// Plain. Every path writes the same bytes; the choice exists so that tests
// and fuzzers can check each one.
std::size_t expandLineFeeds(const char *in, std::size_t size, char *out, ExpandPath path);

// Copies `in` to `out`, putting a CR before every LF and changing nothing else.
// Works through `blockSize` bytes of input at a time so memory use stays the
// same whatever the file size; any block size gives the same output, which is
// what lets tests and fuzzers use tiny blocks. A block size of 0 counts as 1.
// Each block is read with one fread and its output written with at most one
// fwrite, in multiples of 64 KiB until the input ends, so streams without a
// stdio buffer (setvbuf _IONBF) pass each block to the system in one read
// and one write call, with no copy through a buffer. Neither stream is flushed or closed: that belongs to whoever
// opened them. On a read or write error, *errorNumber (where given) holds
// the errno of the call that failed, taken before anything else could
// change it.
CopyResult copyWithCrlf(std::FILE *in, std::FILE *out, std::size_t blockSize);
CopyResult copyWithCrlf(std::FILE *in, std::FILE *out, std::size_t blockSize, ExpandPath path,
                        int *errorNumber = nullptr);

// The path's name as tests and the fuzzer report it.
const char *expandPathName(ExpandPath path);

} // namespace crlfconvert

#endif // CRLFCOPY_H
