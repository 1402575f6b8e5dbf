// SPDX-License-Identifier: MIT
#include "pack/documentfile.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

namespace {

// Large enough that a document of thousands of icons takes a few writes,
// small enough to stay far within the run's memory bound.
const qsizetype gatheredBytes = qsizetype(256) << 10;

} // namespace

bool writeAll(int file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        // A signal arrived before any byte was taken, so data and left still describe the same
        // piece to retry.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        // The system may take only part: of 300 bytes with 100 taken, the next call starts at byte
        // 100 with 200 left.
        data += written;
        left -= written;
    }
    return true;
}

DocumentFile::~DocumentFile()
{
    if (file >= 0)
        ::close(file);
}

bool DocumentFile::takeOver(int descriptor, const QByteArray &temporaryName)
{
    file = descriptor;
    temporary = temporaryName;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DocumentFile::writeData(const char *data, qint64 size)
{
    if (failure != 0)
        return -1;
    gathered.append(data, qsizetype(size));
    // A failure here may concern bytes accepted by earlier calls, which had already returned
    // success.
    if (gathered.size() >= gatheredBytes && !writeOut())
        return -1;
    return size;
}

bool DocumentFile::writeOut()
{
    // errno is kept at once, before later calls can change it; once failure is set, nothing more
    // reaches the file.
    if (failure == 0 && !writeAll(file, gathered))
        failure = errno;
    gathered.clear();
    if (failure != 0)
        setErrorString(QString::fromLocal8Bit(std::strerror(failure)));
    return failure == 0;
}

int DocumentFile::finish()
{
    writeOut();
    return failure;
}

int DocumentFile::release()
{
    const int released = file;
    // With -1 here the destructor leaves the descriptor open for its new owner. Gathered bytes are
    // not written here, so finish() must come first.
    file = -1;
    QIODevice::close();
    return released;
}
