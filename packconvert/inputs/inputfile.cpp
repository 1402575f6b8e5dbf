// SPDX-License-Identifier: MIT
#include "inputs/inputfile.h"

#include <QFileInfo>
#include <QIODevice>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

Reasoned<std::unique_ptr<QFile>> openInput(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::ReadOnly))
        return file;
    // In the system's words, as for every other file that cannot be read.
    return Reason{QFileInfo(path).isDir() ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                          : file->errorString()};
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
        const qint64 want = qMin(chunk, maxBytes + 1 - bytes.size());
        const qsizetype had = bytes.size();
        bytes.resize(had + want);
        const qint64 got = device.read(bytes.data() + had, want);
        bytes.resize(had + qMax<qint64>(got, 0));
        if (got < 0)
            return Reason{device.errorString()};
        if (bytes.size() > maxBytes)
            return Reason{
                QObject::tr("larger than %1 MiB, more than a smile file can be").arg(maxBytes >> 20), true};
        if (got == 0)
            return bytes;
    }
}
