// SPDX-License-Identifier: MIT
// crlfconvert input output [ignored...]
// Copies input to output with a CR put before every LF. It never prints
// anything: scripts that call it learn the outcome from the exit code alone.

#include "crlfcopy.h"

#include <cstdio>
#include <exception>

#include <sys/stat.h>

namespace {

namespace ExitCode {
constexpr int Success = 0;
constexpr int MissingArguments = 1;
constexpr int InputUnreadable = 2;
constexpr int OutputUnwritable = 3;
constexpr int CopyFailed = 4;
} // namespace ExitCode

// Large enough that the per-call cost of reading and writing disappears behind
// the copying itself; small enough that both buffers stay in the CPU cache
// (blocks of several MiB measured clearly slower).
constexpr std::size_t BlockSize = 256 * 1024;

// fopen happily opens a directory for reading on Linux and only the first
// read fails; refusing it up front keeps "cannot read the input" one code.
bool isDirectory(const struct stat &info)
{
    return S_ISDIR(info.st_mode);
}

// Opening the output with "wb" truncates it, so writing onto the input (by
// the same name, a hard link or a symlink) would destroy the data before a
// byte is read. Comparing device and inode catches every alias of the file.
bool namesSameFile(const char *path, const struct stat &inputInfo)
{
    struct stat outputInfo
    {
    };
    if (stat(path, &outputInfo) != 0)
        return false; // Not there yet (or unreachable): fopen will decide.
    return outputInfo.st_dev == inputInfo.st_dev && outputInfo.st_ino == inputInfo.st_ino;
}

// The kernel may only report a full disk or a failed network write when the
// file is closed, so the close must succeed too. The output is unbuffered,
// so the flush has nothing to do unless that changes.
bool flushAndClose(std::FILE *out)
{
    const bool flushed = std::fflush(out) == 0;
    const bool closed = std::fclose(out) == 0;
    return flushed && closed;
}

// The copy reads and writes whole blocks, larger than stdio's buffer. A
// buffered stream would still copy part of each block through its buffer and
// split every write in two; unbuffered, each block goes to the system in one
// call straight from the copy's own memory.
void leaveBufferingToTheCopy(std::FILE *in, std::FILE *out)
{
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
}

int copyOpenedFiles(std::FILE *in, std::FILE *out)
{
    leaveBufferingToTheCopy(in, out);
    const crlfconvert::CopyResult result = crlfconvert::copyWithCrlf(in, out, BlockSize);
    std::fclose(in);
    const bool outputComplete = flushAndClose(out);
    return result == crlfconvert::CopyResult::Ok && outputComplete ? ExitCode::Success : ExitCode::CopyFailed;
}

int convert(const char *inputPath, const char *outputPath)
{
    std::FILE *in = std::fopen(inputPath, "rb");
    if (!in)
        return ExitCode::InputUnreadable;

    struct stat inputInfo
    {
    };
    if (fstat(fileno(in), &inputInfo) != 0 || isDirectory(inputInfo)) {
        std::fclose(in);
        return ExitCode::InputUnreadable;
    }
    if (namesSameFile(outputPath, inputInfo)) {
        std::fclose(in);
        return ExitCode::OutputUnwritable;
    }

    std::FILE *out = std::fopen(outputPath, "wb");
    if (!out) {
        std::fclose(in);
        return ExitCode::OutputUnwritable;
    }
    return copyOpenedFiles(in, out);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return ExitCode::MissingArguments;
    // An uncaught exception would make the runtime print to stderr; the only
    // one possible here is a failed buffer allocation, which is a failed copy.
    try {
        return convert(argv[1], argv[2]);
    } catch (const std::exception &) {
        return ExitCode::CopyFailed;
    }
}
