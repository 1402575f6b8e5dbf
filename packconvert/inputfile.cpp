// SPDX-License-Identifier: MIT
#include "inputfile.h"

#include "ziparchive.h"

#include <QFileInfo>
#include <QIODevice>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool InputFile::open(const QString &path, QString *error)
{
    file.setFileName(path);
    if (file.open(QIODevice::ReadOnly))
        return true;
    // In the system's words, as for every other file that cannot be read.
    *error = QFileInfo(path).isDir() ? QString::fromLocal8Bit(std::strerror(EISDIR)) : file.errorString();
    return false;
}

std::optional<FileIdentity> InputFile::identity() const
{
    // Value-initialised, so no field is indeterminate before fstat fills it.
    struct stat status
    {
    };
    // An unopened file has handle -1 and so no identity. Asking the descriptor, not the path,
    // keeps the answer right if the name is later given to another file.
    if (file.handle() < 0 || ::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

bool InputFile::startsLikeZip()
{
    // Peeking leaves the bytes to be read again, even from a pipe.
    return ::startsLikeZip(file.peek(4));
}

std::optional<QByteArray> readAtMost(QIODevice &device, qint64 maxBytes, QString *error)
{
    QByteArray bytes;
    const qint64 chunk = qint64(1) << 20;
    for (;;) {
        // One byte beyond the limit is asked for, so excess shows: with maxBytes 10 and 10 bytes
        // held, want is 1, and getting it means too large.
        const qint64 want = qMin(chunk, maxBytes + 1 - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + want);
        const qint64 got = device.read(bytes.data() + had, want);
        bytes.resize(had + qMax<qint64>(got, 0));
        if (got < 0) {
            *error = device.errorString();
            return std::nullopt;
        }
        if (bytes.size() > maxBytes) {
            *error = QObject::tr("larger than %1 MiB, more than a smile file can be").arg(maxBytes >> 20);
            return std::nullopt;
        }
        // A short read is not the end; only zero is.
        if (got == 0)
            return bytes;
    }
}
