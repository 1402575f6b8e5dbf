// SPDX-License-Identifier: MIT
#include "packdirectory.h"

#include "iconsetdocument.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixes where the pack's files stand and how each is made anew. The constructor creates and opens
// the directory and gathers the names of inputs that really live in it. writeIcon consults that
// set itself and works through the open descriptor, while the document goes by path through
// ReplacedFile, which knows nothing of inputs, so mayWriteDocument has to be asked before that
// file is opened.
const QString documentName = QStringLiteral("icondef.xml");

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers are unique only within one device, so both fields have to match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than asked: of 1000 bytes, a first call taking 600 leaves 400
    // for the next round. Empty input makes no call and counts as success.
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QString documentPath(const QString &packName)
{
    return QDir::toNativeSeparators(packName + QLatin1Char('/') + documentName);
}

QString iconPath(const QString &packName, int iconNumber)
{
    return QDir::toNativeSeparators(packName + QLatin1Char('/') + iconFileName(iconNumber));
}

PackDirectory::PackDirectory(const QString &packName, const QStringList &inputPaths)
    : name(packName)
{
    const QByteArray path = QFile::encodeName(packName);
    ::mkdir(path.constData(), 0777);
    // Icons are created relative to this descriptor, so they stay in one directory even if the
    // path later leads elsewhere. It stays -1 on failure, which writeIcon checks.
    directory = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here {};
    if (directory < 0 || ::fstat(directory, &here) != 0)
        return;
    // Checked once here rather than per file: only an input whose real
    // directory is this one can stand at a name the pack writes.
    for (const QString &input : inputPaths) {
        // The canonical path of a file that does not exist is empty, and so is its file name,
        // which skips that input below.
        const QFileInfo real(QFileInfo(input).canonicalFilePath());
        struct stat parent {};
        if (!real.fileName().isEmpty()
            && ::stat(QFile::encodeName(real.path()).constData(), &parent) == 0
            && sameFile(parent, here))
            inputNames.insert(real.fileName());
    }
}

PackDirectory::~PackDirectory()
{
    if (directory >= 0)
        ::close(directory);
}


bool PackDirectory::mayWriteDocument() const
{
    return !isInputName(documentName);
}

bool PackDirectory::isInputName(const QString &fileName) const
{
    return inputNames.contains(fileName);
}

bool PackDirectory::writeIcon(int iconNumber, const QByteArray &png) const
{
    const QString fileName = iconFileName(iconNumber);
    if (directory < 0 || isInputName(fileName))
        return false;
    const QByteArray entry = QFile::encodeName(fileName);
    ::unlinkat(directory, entry.constData(), 0);
    // O_EXCL: a link that appears after the unlink is not followed either.
    const int file = ::openat(directory, entry.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    const bool written = writeAll(file, png);
    // Closed before the result is judged, so a failed write does not leak the descriptor.
    const bool closed = ::close(file) == 0;
    if (written && closed)
        return true;
    ::unlinkat(directory, entry.constData(), 0);
    return false;
}

bool ReplacedFile::open(OpenMode mode)
{
    // ReadWrite contains the WriteOnly bit, so it replaces the file too; a plain read leaves it in
    // place. NewOnly makes the open fail if the name is taken again after the unlink.
    if (mode & QIODevice::WriteOnly) {
        ::unlink(QFile::encodeName(fileName()).constData());
        mode |= QIODevice::NewOnly;
    }
    return QFile::open(mode);
}
