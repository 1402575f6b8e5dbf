// SPDX-License-Identifier: MIT
// crlfconvert input output [ignored...]
// Copies input to output with a CR put before every LF. A copy that succeeds
// prints nothing; a failure says on standard error which file failed and
// why, and scripts learn the outcome from the exit code.

#include "crlfcopy.h"
#include "messages.h"
#include "outputguard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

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
// so the flush has nothing to do unless that changes. 0, or the errno of the
// first call that failed.
int flushAndClose(std::FILE *out)
{
    int error = std::fflush(out) == 0 ? 0 : errno;
    if (std::fclose(out) != 0 && error == 0)
        error = errno;
    return error;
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

// The copy's buffers are its only allocation; without memory for them
// nothing was copied.
crlfconvert::CopyResult copyBlocks(std::FILE *in, std::FILE *out, int *error)
{
    try {
        return crlfconvert::copyWithCrlf(in, out, BlockSize, crlfconvert::fastestPath(), error);
    } catch (const std::bad_alloc &) {
        *error = ENOMEM;
        return crlfconvert::CopyResult::WriteError;
    }
}

int copyOpenedFiles(std::FILE *in, const char *inputPath, std::FILE *out, const char *outputPath)
{
    leaveBufferingToTheCopy(in, out);
    int copyError = 0;
    const crlfconvert::CopyResult result = copyBlocks(in, out, &copyError);
    std::fclose(in);
    const int closeError = flushAndClose(out);
    crlfconvert::releaseOutput();
    if (result == crlfconvert::CopyResult::ReadError)
        crlfconvert::reportSystemError(inputPath, copyError);
    else if (result == crlfconvert::CopyResult::WriteError)
        crlfconvert::reportSystemError(outputPath, copyError);
    else if (closeError != 0)
        crlfconvert::reportSystemError(outputPath, closeError);
    return result == crlfconvert::CopyResult::Ok && closeError == 0 ? ExitCode::Success
                                                                    : ExitCode::CopyFailed;
}

// Before either is opened for data: opening a FIFO waits for the other
// side, and with input and output the same FIFO that side is this program.
// A directory as the input is left to the open, which refuses it with its
// own code.
bool namedSameFileBeforehand(const char *inputPath, const char *outputPath)
{
    struct stat inputInfo
    {
    };
    return stat(inputPath, &inputInfo) == 0 && !isDirectory(inputInfo)
        && namesSameFile(outputPath, inputInfo);
}

int refuseSameFile(const char *outputPath)
{
    crlfconvert::reportError(outputPath, "same file as the input");
    return ExitCode::OutputUnwritable;
}

int convert(const char *inputPath, const char *outputPath)
{
    if (namedSameFileBeforehand(inputPath, outputPath))
        return refuseSameFile(outputPath);
    std::FILE *in = std::fopen(inputPath, "rb");
    if (!in) {
        crlfconvert::reportSystemError(inputPath, errno);
        return ExitCode::InputUnreadable;
    }

    struct stat inputInfo
    {
    };
    const int statError = fstat(fileno(in), &inputInfo) == 0 ? 0 : errno;
    if (statError != 0 || isDirectory(inputInfo)) {
        std::fclose(in);
        crlfconvert::reportSystemError(inputPath, statError != 0 ? statError : EISDIR);
        return ExitCode::InputUnreadable;
    }
    if (namesSameFile(outputPath, inputInfo)) {
        std::fclose(in);
        return refuseSameFile(outputPath);
    }

    std::FILE *out = crlfconvert::openGuardedOutput(outputPath);
    if (!out) {
        const int openError = errno;
        std::fclose(in);
        crlfconvert::reportSystemError(outputPath, openError);
        return ExitCode::OutputUnwritable;
    }
    return copyOpenedFiles(in, inputPath, out, outputPath);
}

bool isOneOf(const char *argument, const char *shortForm, const char *longForm)
{
    return (shortForm && std::strcmp(argument, shortForm) == 0) || std::strcmp(argument, longForm) == 0;
}

// The help or the version, asked for alone; a standard output that cannot
// take it is a failed write.
int answer(bool written)
{
    if (written)
        return ExitCode::Success;
    crlfconvert::reportSystemError("standard output", errno);
    return ExitCode::CopyFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    crlfconvert::failWritesInsteadOfDying();
    if (argc == 2 && isOneOf(argv[1], "-h", "--help"))
        return answer(crlfconvert::printUsage());
    if (argc == 2 && isOneOf(argv[1], nullptr, "--version"))
        return answer(crlfconvert::printVersion());
    if (argc < 3) {
        crlfconvert::reportUsageError();
        return ExitCode::MissingArguments;
    }
    return convert(argv[1], argv[2]);
}
