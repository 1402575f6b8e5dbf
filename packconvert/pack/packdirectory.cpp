// SPDX-License-Identifier: MIT
#include "pack/packdirectory.h"

#include "pack/documentfile.h"
#include "pack/iconsetdocument.h"

#include <QDir>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString documentName = QStringLiteral("icondef.xml");

// Icons may be written on several threads at once: strerror's buffer is
// shared by all of them.
QString systemMessage(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

const int iconSlot = 0;
const int documentSlot = 1;

TemporaryNameWatch temporaryNameWatch;

void reportStanding(int slot, int directory, const QByteArray &name)
{
    if (temporaryNameWatch.standing)
        temporaryNameWatch.standing(slot, directory, name.constData());
}

void reportGone(int slot)
{
    if (temporaryNameWatch.gone)
        temporaryNameWatch.gone(slot);
}

// A hidden name of its own for each file of the pack: one run writes a pack
// at a time, so one that stands there is left by a run that was killed.
QByteArray temporaryNameOf(const QString &fileName)
{
    return '.' + QFile::encodeName(fileName) + ".part";
}

// What open(O_TMPFILE) fails with where the file system (or the kernel) has
// no unnamed files.
bool lacksUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

int linkUnder(int file, int directory, const char *name, bool emptyPath)
{
    if (emptyPath)
        return ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    return ::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// 0, EEXIST when a file stands at the name, or why the rename failed. Where
// the file system cannot refuse to replace, whether the name is taken is
// asked first.
int renameWithoutReplacing(int directory, const char *from, const char *to)
{
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat standing
    {
    };
    if (::fstatat(directory, to, &standing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

QString inputReason()
{
    return QObject::tr("it is one of the run's own inputs, which are never replaced");
}

QString notOpenReason()
{
    return QObject::tr("the pack directory is not open");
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
    if (!busy)
        learnLinking();
}

// How files under no name get theirs here, learnt before the first file of
// the pack, so that it is known before any helper writes one. A trial file
// that cannot be made for another reason (no descriptor left, say) leaves
// it to the first file of the pack.
void PackDirectory::learnLinking() const
{
    const int trial = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (trial < 0) {
        if (lacksUnnamedFiles(errno))
            linking = Linking::TemporaryNames;
        return;
    }
    unnamedFilesWork(trial);
    ::close(trial);
}

void watchTemporaryNames(const TemporaryNameWatch &watch)
{
    temporaryNameWatch = watch;
}

PackDirectory::~PackDirectory()
{
    // The number may soon name another file.
    reportGone(iconSlot);
    reportGone(documentSlot);
    if (directory >= 0)
        ::close(directory);
}

std::optional<Failure> PackDirectory::readiness() const
{
    if (directory < 0) {
        // The directory when it could not be made, otherwise the document,
        // which then cannot be made in it.
        const QString failedAt = notMade ? name : documentPath();
        return Failure{Outcome::DocumentUnopenable, failedAt, systemMessage(openError)};
    }
    if (busy)
        return Failure{Outcome::PackBusy, name,
                       QObject::tr("another run of packconvert is writing this pack")};
    return std::nullopt;
}

bool PackDirectory::iconsMayBeWrittenTogether() const
{
    return linking == Linking::EmptyPath || linking == Linking::ProcPath;
}

bool PackDirectory::standsOnInput(const QString &fileName) const
{
    if (nearInputs.isEmpty() || directory < 0)
        return false;
    struct stat standing
    {
    };
    if (::fstatat(directory, QFile::encodeName(fileName).constData(), &standing, AT_SYMLINK_NOFOLLOW) != 0
        || !nearInputs.contains(FileIdentity{standing.st_dev, standing.st_ino}))
        return false;
    return true;
}

// Whether a file under no name can be given one here, tried on the first
// such file (a trial one): linking it to "." fails with EEXIST exactly when the way is
// open (AT_EMPTY_PATH needs a privilege, the /proc way a mounted /proc).
bool PackDirectory::unnamedFilesWork(int descriptor) const
{
    if (linking == Linking::Unknown) {
        if (linkUnder(descriptor, directory, ".", true) == EEXIST)
            linking = Linking::EmptyPath;
        else if (linkUnder(descriptor, directory, ".", false) == EEXIST)
            linking = Linking::ProcPath;
        else
            linking = Linking::TemporaryNames;
    }
    return linking != Linking::TemporaryNames;
}

// A new file for the name, under no name where the file system has unnamed
// files, else under its temporary name, made with O_EXCL so that no link
// that turns up there is written through.
Reasoned<PackDirectory::NewFile> PackDirectory::createFile(const QString &fileName, int slot) const
{
    NewFile file;
    if (directory < 0 || busy)
        return Reason{notOpenReason()};
    if (linking != Linking::TemporaryNames) {
        file.descriptor = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file.descriptor >= 0 && unnamedFilesWork(file.descriptor))
            return file;
        // Once files under no name have worked here, they are what the
        // file system has: another failure is this file's alone.
        if (file.descriptor < 0 && (linking != Linking::Unknown || !lacksUnnamedFiles(errno)))
            return Reason{systemMessage(errno)};
        if (file.descriptor >= 0)
            ::close(file.descriptor);
        linking = Linking::TemporaryNames;
    }
    file.temporaryName = temporaryNameOf(fileName);
    const char *name = file.temporaryName.constData();
    if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT)
        return Reason{systemMessage(errno)};
    reportStanding(slot, directory, file.temporaryName);
    file.descriptor = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.descriptor < 0) {
        const Reason why{systemMessage(errno)};
        reportGone(slot);
        return why;
    }
    return file;
}

// Gives the written file its name and closes it, or says what kept it from
// its place. Tried first as if the name were free: only where something
// stands there is it checked for an input and removed, so that the new file
// takes its place.
std::optional<Reason> PackDirectory::place(NewFile &file, const QString &fileName, int slot) const
{
    const QByteArray entry = QFile::encodeName(fileName);
    const bool unnamed = file.temporaryName.isEmpty();
    // A file system that reports failed writes only at the close (a network
    // one) tells it before the name is given, where names are given by
    // rename; unnamed files are local ones.
    if (!unnamed && ::close(std::exchange(file.descriptor, -1)) != 0)
        return Reason{systemMessage(errno)};
    int result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = unnamed
            ? linkUnder(file.descriptor, directory, entry.constData(), linking == Linking::EmptyPath)
            : renameWithoutReplacing(directory, file.temporaryName.constData(), entry.constData());
        if (result != EEXIST)
            break;
        if (standsOnInput(fileName))
            return Reason{inputReason()};
        if (::unlinkat(directory, entry.constData(), 0) != 0 && errno != ENOENT) {
            result = errno;
            break;
        }
    }
    if (result == 0 && !unnamed)
        reportGone(slot);
    if (result == 0 && unnamed && ::close(std::exchange(file.descriptor, -1)) != 0) {
        result = errno;
        ::unlinkat(directory, entry.constData(), 0);
    }
    if (result != 0)
        return Reason{systemMessage(result)};
    return std::nullopt;
}

void PackDirectory::discard(NewFile &file, int slot) const
{
    if (file.descriptor >= 0)
        ::close(std::exchange(file.descriptor, -1));
    if (!file.temporaryName.isEmpty()) {
        ::unlinkat(directory, file.temporaryName.constData(), 0);
        reportGone(slot);
    }
}

std::optional<Failure> PackDirectory::removeEarlierDocument() const
{
    if (directory < 0 || busy)
        return Failure{Outcome::DocumentUnopenable, documentPath(), notOpenReason()};
    if (standsOnInput(documentName))
        return Failure{Outcome::WriteFailed, documentPath(), inputReason()};
    if (::unlinkat(directory, QFile::encodeName(documentName).constData(), 0) != 0 && errno != ENOENT)
        return Failure{Outcome::DocumentUnopenable, documentPath(), systemMessage(errno)};
    return std::nullopt;
}

std::optional<Failure> PackDirectory::createDocument(DocumentFile &document) const
{
    Reasoned<NewFile> file = createFile(documentName, documentSlot);
    if (!file)
        return Failure{Outcome::DocumentUnopenable, documentPath(), file.failure().text};
    document.takeOver(file->descriptor, file->temporaryName);
    return std::nullopt;
}

std::optional<Failure> PackDirectory::placeDocument(DocumentFile &document) const
{
    NewFile file;
    file.temporaryName = document.temporaryName();
    const int failure = document.finish();
    file.descriptor = document.release();
    std::optional<Reason> notPlaced =
        failure != 0 ? Reason{systemMessage(failure)} : place(file, documentName, documentSlot);
    if (!notPlaced)
        return std::nullopt;
    discard(file, documentSlot);
    return Failure{Outcome::WriteFailed, documentPath(), notPlaced->text};
}

int PackDirectory::descriptorsToSpare(int wanted) const
{
    std::vector<int> taken;
    while (directory >= 0 && int(taken.size()) < wanted) {
        const int descriptor = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            break;
        taken.push_back(descriptor);
    }
    for (const int descriptor : taken)
        ::close(descriptor);
    return int(taken.size());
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

std::optional<Failure> PackDirectory::writeIcon(int iconNumber, const QByteArray &png) const
{
    Result<NewFile> written = writeIconUnplaced(iconNumber, png);
    if (!written)
        return written.failure();
    return placeIcon(iconNumber, *written);
}

Result<PackDirectory::NewFile> PackDirectory::writeIconUnplaced(int iconNumber, const QByteArray &png) const
{
    Reasoned<NewFile> file = createFile(iconFileName(iconNumber), iconSlot);
    if (!file)
        return Failure{Outcome::WriteFailed, iconPath(iconNumber), file.failure().text};
    if (!writeAll(file->descriptor, png)) {
        const QString why = systemMessage(errno);
        discard(*file, iconSlot);
        return Failure{Outcome::WriteFailed, iconPath(iconNumber), why};
    }
    return *file;
}

std::optional<Failure> PackDirectory::placeIcon(int iconNumber, NewFile &file) const
{
    const std::optional<Reason> notPlaced = place(file, iconFileName(iconNumber), iconSlot);
    if (!notPlaced)
        return std::nullopt;
    discard(file, iconSlot);
    return Failure{Outcome::WriteFailed, iconPath(iconNumber), notPlaced->text};
}

void PackDirectory::discardIcon(NewFile &file) const
{
    discard(file, iconSlot);
}
