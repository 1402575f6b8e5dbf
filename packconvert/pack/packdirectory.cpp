// SPDX-License-Identifier: MIT
#include "pack/packdirectory.h"

#include "pack/iconsetdocument.h"
#include "process/unfinishedfiles.h"

#include <QDir>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString documentName = QStringLiteral("icondef.xml");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void report(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// The number of an icon file's name as the pack writes it ("007.png",
// "1000.png"); 0 for any other name.
int iconNumberOf(const char *name)
{
    const size_t length = std::strlen(name);
    if (length < 7 || length > 13 || std::strcmp(name + length - 4, ".png") != 0)
        return 0;
    const size_t digits = length - 4;
    int number = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    // No zero more than the three digits ask for: "0061.png" is no icon's.
    const bool canonical = digits == 3 || name[0] != '0';
    return canonical ? number : 0;
}

} // namespace

QString documentPath(const QString &packName)
{
    return QDir::toNativeSeparators(packName + QLatin1Char('/') + documentName);
}

QString documentFileName()
{
    return documentName;
}

QString iconPath(const QString &packName, int iconNumber)
{
    return QDir::toNativeSeparators(packName + QLatin1Char('/') + iconFileName(iconNumber));
}

PackDirectory::PackDirectory(const QString &packName, const QList<FileIdentity> &inputs) : name(packName)
{
    const QByteArray path = QFile::encodeName(packName);
    // A directory that is there already is the pack's to fill.
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST) {
        openError = errno;
        notMade = true;
        return;
    }
    directory = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here
    {
    };
    if (directory < 0 || ::fstat(directory, &here) != 0) {
        openError = errno;
        return;
    }
    // Not waited for: a run that finds its pack in the making has nothing
    // sensible to add to it.
    int result = 0;
    do {
        result = ::flock(directory, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // A file system that keeps no locks (some network and FUSE ones) must
    // not keep the user from converting: only a lock held elsewhere stops.
    busy = result != 0 && errno == EWOULDBLOCK;
    for (const FileIdentity &input : inputs) {
        if (input.device == here.st_dev)
            nearInputs.append(input);
    }
}

PackDirectory::~PackDirectory()
{
    // The number may soon name another file.
    finished(UnfinishedFile::Icon);
    finished(UnfinishedFile::Document);
    if (directory >= 0)
        ::close(directory);
}

PackDirectory::State PackDirectory::state(QString *error) const
{
    if (directory < 0) {
        report(error, systemMessage(openError));
        return State::Unopenable;
    }
    if (busy) {
        report(error, QObject::tr("another run of packconvert is writing this pack"));
        return State::Busy;
    }
    return State::Ready;
}

bool PackDirectory::standsOnInput(const QString &fileName, QString *error) const
{
    if (nearInputs.isEmpty() || directory < 0)
        return false;
    struct stat standing
    {
    };
    if (::fstatat(directory, QFile::encodeName(fileName).constData(), &standing, AT_SYMLINK_NOFOLLOW) != 0
        || !nearInputs.contains(FileIdentity{standing.st_dev, standing.st_ino}))
        return false;
    report(error, QObject::tr("it is one of the run's own inputs, which are never replaced"));
    return true;
}

// The name is emptied first and the file made with O_EXCL, so that neither
// what stood there nor a link that turns up in between is written through.
int PackDirectory::createFile(const QString &fileName, UnfinishedFile kind, QString *error) const
{
    if (directory < 0 || busy) {
        report(error, QObject::tr("the pack directory is not open"));
        return -1;
    }
    if (standsOnInput(fileName, error))
        return -1;
    const QByteArray entry = QFile::encodeName(fileName);
    if (::unlinkat(directory, entry.constData(), 0) != 0 && errno != ENOENT) {
        report(error, systemMessage(errno));
        return -1;
    }
    unfinished(kind, directory, entry);
    const int file =
        ::openat(directory, entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        finished(kind);
        report(error, systemMessage(errno));
    }
    return file;
}

bool PackDirectory::createDocument(QFile &document, QString *error) const
{
    const int file = createFile(documentName, UnfinishedFile::Document, error);
    if (file < 0)
        return false;
    if (!document.open(file, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        report(error, document.errorString());
        ::close(file);
        return false;
    }
    return true;
}

// Read from the directory itself, as the files were written through it.
QList<int> PackDirectory::iconsAbove(int lastIcon) const
{
    QList<int> numbers;
    const int reading = directory >= 0 ? ::fcntl(directory, F_DUPFD_CLOEXEC, 0) : -1;
    DIR *entries = reading >= 0 ? ::fdopendir(reading) : nullptr;
    if (!entries) {
        if (reading >= 0)
            ::close(reading);
        return numbers;
    }
    ::rewinddir(entries);
    while (const struct dirent *entry = ::readdir(entries)) {
        const int number = iconNumberOf(entry->d_name);
        if (number > lastIcon)
            numbers.append(number);
    }
    ::closedir(entries);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool PackDirectory::writeIcon(int iconNumber, const QByteArray &png, QString *error) const
{
    const QString fileName = iconFileName(iconNumber);
    const int file = createFile(fileName, UnfinishedFile::Icon, error);
    if (file < 0)
        return false;
    const bool written = writeAll(file, png);
    int failure = written ? 0 : errno;
    if (::close(file) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        report(error, systemMessage(failure));
        ::unlinkat(directory, QFile::encodeName(fileName).constData(), 0);
    }
    finished(UnfinishedFile::Icon);
    return failure == 0;
}
