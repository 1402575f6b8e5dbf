// SPDX-License-Identifier: MIT
#include "inputs/inputfile.h"

#include "filename.h"

#include <QIODevice>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens inputs by descriptor and reads them under a byte bound, handing failures back as a Reason.
// openInput checks the descriptor it has opened, not the path again, then gives it to a QFile,
// whose handle identityOf can query. readAtMost works on an open device and leaves the wording of
// an excess to sizeBoundReason.
Reason systemReason(int error)
{
    return Reason{QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

// In the system's words, as for every other file that cannot be read.
Reasoned<std::unique_ptr<QFile>> openInput(const QString &path)
{
    const QByteArray bytes = fileNameBytes(path);
    int descriptor = -1;
    // A signal can interrupt open() before it finishes; only that error is retried.
    do {
        descriptor = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return systemReason(errno);
    struct stat status
    {
    };
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        // Taken before close(), which may overwrite errno. After a failed fstat the zeroed status
        // is no directory, so errno is used.
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        return systemReason(error);
    }
    auto file = std::make_unique<QFile>();
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Reason{file->errorString()};
    }
    return file;
}

bool isRegularFileAt(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(fileNameBytes(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<FileIdentity> identityOf(const QFile &file)
{
    struct stat status
    {
    };
    if (file.handle() < 0 || ::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

Reasoned<QByteArray> readAtMost(QIODevice &device, qint64 maxBytes)
{
    QByteArray bytes;
    const qint64 chunk = qint64(1) << 20;
    for (;;) {
        // Asks for up to one byte past the bound, which tells a full file from an oversized one:
        // with 3 MiB allowed, three full chunks are followed by a request for 1 byte.
        const qint64 want = qMin(chunk, maxBytes + 1 - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + want);
        const qint64 got = device.read(bytes.data() + had, want);
        bytes.resize(had + qMax<qint64>(got, 0));
        if (got < 0)
            return Reason{device.errorString()};
        if (bytes.size() > maxBytes)
            return sizeBoundReason(maxBytes);
        // A short read is not the end; only zero bytes are.
        if (got == 0)
            return bytes;
    }
}

Reason sizeBoundReason(qint64 maxBytes)
{
    return Reason{QObject::tr("larger than %1 MiB, more than a smile file can be").arg(maxBytes >> 20), true};
}
