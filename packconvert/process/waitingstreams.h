// SPDX-License-Identifier: MIT
#ifndef WAITINGSTREAMS_H
#define WAITINGSTREAMS_H

#include <QIODevice>

#include <cstddef>
#include <sys/types.h>

// Reading and writing the standard streams as a program that owns them
// would: a caller may hand them over non-blocking (O_NONBLOCK is a flag of
// the open file, shared with the caller and whoever else holds it), and a
// read or write that would block is then waited for with poll(), never taken
// for a failure, and the flags are left as the caller set them.

// read(2) that waits while nothing is there yet; -1 with errno on a failure.
ssize_t readWaiting(int fileDescriptor, void *buffer, std::size_t size);

// Writes all of it, waiting while the stream is full: 0, or the errno of the
// write that failed.
int writeAllWaiting(int fileDescriptor, const char *data, std::size_t size);

// An unbuffered device writing to a descriptor with writeAllWaiting; its
// error string is the system's reason of the first write that failed. It
// also knows whether the last byte it wrote ended a line.
class WaitingOutput : public QIODevice
{
public:
    explicit WaitingOutput(int fileDescriptor);
    bool isSequential() const override { return true; }
    // Nothing written yet, or the last byte a line end.
    bool atLineStart() const { return lineStart; }
    // Something else (a terminal's echo, a line on another stream to the
    // same file) ended the line that was open.
    void lineEnded() { lineStart = true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    int descriptor;
    bool lineStart = true;
};

// The pack name typed at the terminal standard output goes to ends with the
// echo of its line end; read from a pipe or a file, it leaves the prompt's
// line open.
bool standardInputEchoesOnOutput();

// Standard error goes where standard output does (the same terminal, pipe or
// file), so that a line on one continues a line left open on the other.
bool standardErrorIsStandardOutput();

#endif // WAITINGSTREAMS_H
