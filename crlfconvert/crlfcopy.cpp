// SPDX-License-Identifier: MIT
#include "crlfcopy.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRLFCONVERT_X86_64 1
#endif

namespace crlfconvert {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';

// The tail after the last whole vector, and the only path where there are no
// vector instructions. Always writing a CR and stepping past it only for an LF
// leaves no branch that depends on the data, so the cost per byte does not
// change with the line lengths. Output never passes 2 bytes per input byte.
char *expandPlain(const char *pos, const char *end, char *dest)
{
    for (; pos < end; ++pos) {
        const char byte = *pos;
        *dest = Cr;
        dest += byte == Lf;
        *dest++ = byte;
    }
    return dest;
}

#ifdef CRLFCONVERT_X86_64

// The vector paths read whole vectors only, inside the input, and leave what
// is left after the last one to the plain loop. They store whole vectors too,
// of which only the leading bytes count; the next store, or the length
// returned, covers the rest. Those stores stay inside the output: before
// input byte n at most 2n bytes are written, and a step over v input bytes
// stores at most 2v bytes from there.
//
// Each step costs the same whatever the LFs in it, except a vector without
// any, which is stored as it is. That only makes long lines cheaper: for
// short ones the branch always goes the same way, and mixed lengths cost no
// more than with the spreading alone (measured).

// How many bytes a group of 8 with these LFs (bit i: byte i) becomes.
struct GroupLengths
{
    std::uint8_t of[256];
};

constexpr GroupLengths makeGroupLengths()
{
    GroupLengths table{};
    for (unsigned lfs = 0; lfs < 256; ++lfs) {
        unsigned length = 8;
        for (unsigned bit = 0; bit < 8; ++bit)
            length += (lfs >> bit) & 1u;
        table.of[lfs] = static_cast<std::uint8_t>(length);
    }
    return table;
}

constexpr GroupLengths groupLengths = makeGroupLengths();

// SSE2 has no byte shuffle. Instead each byte moves up by the number of LFs
// up to and including it, in steps of 8, 4, 2 and 1 lanes, each step moving
// the bytes whose count has that bit. With the larger steps first, no byte
// ever lands on a lane that another one holds, and the lanes left empty are
// exactly those in front of each LF, where the CRs go. Everything depends
// only on which of the 8 bytes are LFs, so the lanes that move in each step
// and the CRs come from a table of the 256 cases.
struct SpreadSteps
{
    std::uint8_t moving[256][4][16];       // per step, 0xff in the lanes that move
    std::uint8_t carriageReturns[256][16]; // CR in the lanes left empty
};

constexpr SpreadSteps makeSpreadSteps()
{
    SpreadSteps table{};
    for (unsigned lfs = 0; lfs < 256; ++lfs) {
        unsigned linefeedsSoFar = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            const bool isLf = (lfs >> lane) & 1u;
            linefeedsSoFar += isLf;
            unsigned position = lane;
            for (unsigned step = 0; step < 4; ++step) {
                const unsigned distance = 8u >> step;
                if (linefeedsSoFar & distance) {
                    table.moving[lfs][step][position] = 0xff;
                    position += distance;
                }
            }
            if (isLf)
                table.carriageReturns[lfs][position - 1] = static_cast<std::uint8_t>(Cr);
        }
    }
    return table;
}

constexpr SpreadSteps spreadSteps = makeSpreadSteps();

__m128i loadVector(const std::uint8_t *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

template <int Lanes>
__m128i moveLanesUp(__m128i bytes, const std::uint8_t *moving)
{
    const __m128i mask = loadVector(moving);
    return _mm_or_si128(_mm_andnot_si128(mask, bytes), _mm_slli_si128(_mm_and_si128(bytes, mask), Lanes));
}

// `group` holds 8 input bytes in its low half and zeros in the high half.
char *spreadGroupSse2(__m128i group, unsigned lfs, char *dest)
{
    const auto &moving = spreadSteps.moving[lfs];
    group = moveLanesUp<8>(group, moving[0]);
    group = moveLanesUp<4>(group, moving[1]);
    group = moveLanesUp<2>(group, moving[2]);
    group = moveLanesUp<1>(group, moving[3]);
    group = _mm_or_si128(group, loadVector(spreadSteps.carriageReturns[lfs]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), group);
    return dest + groupLengths.of[lfs];
}

// SSE2 is part of every x86-64 CPU, so this path needs no check.
char *expandSse2(const char *pos, const char *end, char *dest)
{
    const __m128i lf = _mm_set1_epi8(Lf);
    for (; end - pos >= 16; pos += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pos));
        const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (lfs == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), bytes);
            dest += 16;
            continue;
        }
        dest = spreadGroupSse2(_mm_move_epi64(bytes), lfs & 0xffu, dest);
        dest = spreadGroupSse2(_mm_srli_si128(bytes, 8), lfs >> 8, dest);
    }
    return expandPlain(pos, end, dest);
}

// With a byte shuffle, each group of 8 is spread in one instruction: the
// group sits in the low half of a 16-byte lane and CRs fill the high half,
// and the table names, for each output byte, the lane to take it from.
struct GroupShuffles
{
    std::uint8_t of[256][16];
};

constexpr GroupShuffles makeGroupShuffles()
{
    constexpr std::uint8_t crLane = 8;
    GroupShuffles table{};
    for (unsigned lfs = 0; lfs < 256; ++lfs) {
        unsigned out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((lfs >> lane) & 1u)
                table.of[lfs][out++] = crLane;
            table.of[lfs][out++] = static_cast<std::uint8_t>(lane);
        }
    }
    return table;
}

constexpr GroupShuffles groupShuffles = makeGroupShuffles();

__attribute__((target("avx2"))) __m256i shufflesFor(unsigned lowLfs, unsigned highLfs)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(groupShuffles.of[lowLfs]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(groupShuffles.of[highLfs]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) char *storeGroup(__m128i spread, unsigned lfs, char *dest)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), spread);
    return dest + groupLengths.of[lfs];
}

// 32 bytes a step, as four groups of 8: groups 0 and 2 share one shuffle
// (one in each 16-byte lane, as the shuffle works lane by lane), 1 and 3 the
// other.
__attribute__((target("avx2"))) char *expandAvx2(const char *pos, const char *end, char *dest)
{
    const __m256i lf = _mm256_set1_epi8(Lf);
    const __m256i cr = _mm256_set1_epi8(Cr);
    for (; end - pos >= 32; pos += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pos));
        const auto lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
        if (lfs == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dest), bytes);
            dest += 32;
            continue;
        }
        const unsigned group[4] = {lfs & 0xffu, (lfs >> 8) & 0xffu, (lfs >> 16) & 0xffu, lfs >> 24};
        const __m256i even =
            _mm256_shuffle_epi8(_mm256_unpacklo_epi64(bytes, cr), shufflesFor(group[0], group[2]));
        const __m256i odd =
            _mm256_shuffle_epi8(_mm256_unpackhi_epi64(bytes, cr), shufflesFor(group[1], group[3]));
        dest = storeGroup(_mm256_castsi256_si128(even), group[0], dest);
        dest = storeGroup(_mm256_castsi256_si128(odd), group[1], dest);
        dest = storeGroup(_mm256_extracti128_si256(even, 1), group[2], dest);
        dest = storeGroup(_mm256_extracti128_si256(odd, 1), group[3], dest);
    }
    return expandPlain(pos, end, dest);
}

#define CRLFCONVERT_AVX512 "avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"

// Widening 32 bytes to 16-bit words gives each byte a second byte to drop or
// keep: an LF's word becomes CR LF and keeps both, every other word keeps
// only its low byte. One compress packs what is kept, whatever the LFs.
__attribute__((target(CRLFCONVERT_AVX512))) char *spreadHalfAvx512(__m256i bytes, std::uint32_t lfs,
                                                                   char *dest)
{
    if (lfs == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dest), bytes);
        return dest + 32;
    }
    constexpr std::uint64_t lowBytes = 0x5555555555555555u;
    constexpr std::uint64_t highBytes = ~lowBytes;
    const __m512i crLf = _mm512_set1_epi16(static_cast<short>(Lf << 8 | Cr));
    const __m512i words = _mm512_mask_mov_epi16(_mm512_cvtepu8_epi16(bytes), lfs, crLf);
    const std::uint64_t keep = lowBytes | _pdep_u64(lfs, highBytes);
    _mm512_storeu_si512(dest, _mm512_maskz_compress_epi8(keep, words));
    return dest + 32 + _mm_popcnt_u32(lfs);
}

__attribute__((target(CRLFCONVERT_AVX512))) __m256i loadHalf(const char *pos)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pos));
}

// 64 bytes a step: one compare finds the LFs of both halves. The halves are
// loaded again rather than taken out of the 64 (GCC 12 warns wrongly there).
__attribute__((target(CRLFCONVERT_AVX512))) char *expandAvx512Vbmi2(const char *pos, const char *end,
                                                                    char *dest)
{
    const __m512i lf = _mm512_set1_epi8(Lf);
    for (; end - pos >= 64; pos += 64) {
        const __m512i bytes = _mm512_loadu_si512(pos);
        const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(bytes, lf);
        if (lfs == 0) {
            _mm512_storeu_si512(dest, bytes);
            dest += 64;
            continue;
        }
        dest = spreadHalfAvx512(loadHalf(pos), static_cast<std::uint32_t>(lfs), dest);
        dest = spreadHalfAvx512(loadHalf(pos + 32), static_cast<std::uint32_t>(lfs >> 32), dest);
    }
    return expandPlain(pos, end, dest);
}

#undef CRLFCONVERT_AVX512

unsigned detectSupportedPaths()
{
    __builtin_cpu_init();
    unsigned paths = 1u << static_cast<unsigned>(ExpandPath::Plain);
    paths |= 1u << static_cast<unsigned>(ExpandPath::Sse2);
    if (__builtin_cpu_supports("avx2"))
        paths |= 1u << static_cast<unsigned>(ExpandPath::Avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")
        && __builtin_cpu_supports("popcnt"))
        paths |= 1u << static_cast<unsigned>(ExpandPath::Avx512Vbmi2);
    return paths;
}

#else

unsigned detectSupportedPaths()
{
    return 1u << static_cast<unsigned>(ExpandPath::Plain);
}

#endif

char *expandWith(ExpandPath path, const char *pos, const char *end, char *dest)
{
    switch (path) {
#ifdef CRLFCONVERT_X86_64
    case ExpandPath::Sse2: return expandSse2(pos, end, dest);
    case ExpandPath::Avx2: return expandAvx2(pos, end, dest);
    case ExpandPath::Avx512Vbmi2: return expandAvx512Vbmi2(pos, end, dest);
#endif
    default: return expandPlain(pos, end, dest);
    }
}

// Output goes out in whole multiples of this, so that every write starts at
// a multiple of it in the file: the kernel then holds the file in large pages
// and takes writes into it for a sixth less than writes that start anywhere
// (measured). What is left over waits in front of the next block's output.
constexpr std::size_t WriteAlignment = 64 * 1024;

bool writeAll(const char *data, std::size_t size, std::FILE *out)
{
    return std::fwrite(data, 1, size, out) == size;
}

} // namespace

bool isSupported(ExpandPath path)
{
    static const unsigned supported = detectSupportedPaths();
    return (supported >> static_cast<unsigned>(path)) & 1u;
}

ExpandPath fastestPath()
{
    ExpandPath fastest = ExpandPath::Plain;
    for (const ExpandPath path : allExpandPaths) {
        if (isSupported(path))
            fastest = path;
    }
    return fastest;
}

std::size_t expandLineFeeds(const char *in, std::size_t size, char *out, ExpandPath path)
{
    if (size == 0)
        return 0;
    const char *const outputEnd =
        expandWith(isSupported(path) ? path : ExpandPath::Plain, in, in + size, out);
    return static_cast<std::size_t>(outputEnd - out);
}

CopyResult copyWithCrlf(std::FILE *in, std::FILE *out, std::size_t blockSize)
{
    return copyWithCrlf(in, out, blockSize, fastestPath());
}

CopyResult copyWithCrlf(std::FILE *in, std::FILE *out, std::size_t blockSize, ExpandPath path,
                        int *errorNumber)
{
    const auto failed = [errorNumber](CopyResult result, int error) {
        if (errorNumber)
            *errorNumber = error;
        return result;
    };
    if (blockSize == 0)
        blockSize = 1;
    // Left uninitialised: every byte is written before it is read. The output
    // holds what waits from earlier blocks and this block doubled.
    const std::unique_ptr<char[]> input(new char[blockSize]);
    const std::unique_ptr<char[]> output(new char[WriteAlignment + 2 * blockSize]);
    std::size_t waiting = 0;
    for (;;) {
        const std::size_t got = std::fread(input.get(), 1, blockSize, in);
        const int readError = std::ferror(in) ? errno : 0;
        // Bytes that arrived before a read error are still passed on, so the
        // output holds everything that could be read.
        const bool inputOver = std::ferror(in) || std::feof(in);
        const std::size_t ready = waiting + expandLineFeeds(input.get(), got, output.get() + waiting, path);
        const std::size_t writing = inputOver ? ready : ready - ready % WriteAlignment;
        if (writing > 0 && !writeAll(output.get(), writing, out))
            return failed(CopyResult::WriteError, errno);
        waiting = ready - writing;
        std::memmove(output.get(), output.get() + writing, waiting);
        if (std::ferror(in))
            return failed(CopyResult::ReadError, readError);
        if (inputOver)
            return CopyResult::Ok;
    }
}

const char *expandPathName(ExpandPath path)
{
    switch (path) {
    case ExpandPath::Plain: return "plain";
    case ExpandPath::Sse2: return "SSE2";
    case ExpandPath::Avx2: return "AVX2";
    case ExpandPath::Avx512Vbmi2: return "AVX-512 VBMI2";
    }
    return "unknown";
}

} // namespace crlfconvert
