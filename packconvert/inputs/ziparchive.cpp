// SPDX-License-Identifier: MIT
#include "inputs/ziparchive.h"

#include "filename.h"

#include "process/outofmemory.h"

#include <QFile>
#include <QLibrary>
#include <QtEndian>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <unistd.h>

namespace {

// Entry names as standard error shows any name: a jar may hold names with
// control characters or terminal escapes.
QString shownNames(const QStringList &entries)
{
    QStringList shown;
    for (const QString &entry : entries)
        shown << shownName(entry);
    return shown.join(QLatin1String(", "));
}

// libzip is loaded with the first archive, not with the program: Debian's
// build brings OpenSSL's libcrypto along, and loading that alone makes every
// start of the converter measurably slower, jar or no jar. The pointers take
// their types from zip.h, so the compiler still checks every call.
// clang-format off
#define LIBZIP_FUNCTIONS(F)                                                                                  \
    F(discard) F(get_num_entries) F(get_name) F(get_error) F(stat_index) F(fopen_index) F(fread) F(fclose)   \
    F(file_get_error) F(error_code_zip) F(error_strerror) F(error_fini) F(error_init)                        \
    F(source_buffer_create) F(source_filep_create) F(source_free) F(open_from_source)
// clang-format on
#define LIBZIP_POINTER(name) decltype(&::zip_##name) name = nullptr;
struct Libzip
{
    LIBZIP_FUNCTIONS(LIBZIP_POINTER)
    QString loadError; // empty when every function was found
};

template <typename Function>
void resolve(QLibrary &library, const char *name, Function &function, QString &loadError)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function && loadError.isEmpty())
        loadError = library.errorString();
}

// The loader maps the library and its dependencies into memory: a mapping
// refused for want of address space is memory running out, not a library
// that is missing. The loader tells it only in words, its own (in the
// user's language, as the C library translates them) or the system's.
bool loaderRanOutOfMemory(const QString &loaderError)
{
    const char *const shortages[] = {"failed to map segment from shared object", "cannot map zero-fill pages",
                                     "out of memory"};
    for (const char *words : shortages) {
        if (loaderError.contains(QString::fromLocal8Bit(::dgettext("libc", words))))
            return true;
    }
    return loaderError.contains(QString::fromLocal8Bit(std::strerror(ENOMEM)));
}

Libzip loadLibzip()
{
    // Never unloaded: devices and archives may live until the process ends.
    // By the very file name the build found, so that the library loaded is
    // the one whose header the calls were checked against.
    const QString soname = QStringLiteral(LIBZIP_SONAME);
    QLibrary library(soname);
    Libzip zip;
    if (!library.load()) {
        if (loaderRanOutOfMemory(library.errorString()))
            endForWantOfMemory();
        zip.loadError = QObject::tr("reading a jar needs %1, which could not be loaded: %2")
                            .arg(soname, library.errorString());
        return zip;
    }
#define LIBZIP_RESOLVE(name) resolve(library, "zip_" #name, zip.name, zip.loadError);
    LIBZIP_FUNCTIONS(LIBZIP_RESOLVE)
    return zip;
}

const Libzip &libzip()
{
    static const Libzip loaded = loadLibzip();
    return loaded;
}

// libzip's reason for a failure, where it is seen; a failed allocation ends
// the run right there.
QString reasonOf(zip_error_t *error)
{
    if (libzip().error_code_zip(error) == ZIP_ER_MEMORY)
        endForWantOfMemory();
    return QString::fromUtf8(libzip().error_strerror(error));
}

// What a libzip call that reports into an error of ours gives, or why not.
template <typename Call>
auto reporting(Call call) -> Result<decltype(call(nullptr))>
{
    zip_error_t problem;
    libzip().error_init(&problem);
    const auto made = call(&problem);
    const QString reason = made ? QString() : reasonOf(&problem);
    libzip().error_fini(&problem);
    if (!made)
        return because(reason);
    return made;
}

// Windows tools write a backslash where the format has a slash.
QString withSlashes(const QString &name)
{
    return QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString lastPathComponent(const QString &name)
{
    return name.mid(withSlashes(name).lastIndexOf(QLatin1Char('/')) + 1);
}

const QByteArray localHeaderSignature("PK\x03\x04", 4);
const QByteArray centralHeaderSignature("PK\x01\x02", 4);
const QByteArray endRecordSignature("PK\x05\x06", 4);
const qint64 endRecordSize = 22;
// The end record stands within this much of the end: it may carry a comment.
const qint64 endRecordReach = endRecordSize + 0xFFFF;

bool startsLikeZip(const QByteArray &start)
{
    return start == localHeaderSignature || start == endRecordSignature;
}

QByteArray readAt(QIODevice &device, qint64 offset, qint64 length)
{
    return device.seek(offset) ? device.read(length) : QByteArray();
}

// The length of what stands before an archive: its end record is the one
// whose comment reaches exactly to the end of the device, and its central
// directory, where the record says it lies counted from the archive's own
// start, must stand right before it.
std::optional<qint64> prefixBeforeArchive(QIODevice &device)
{
    const qint64 tailStart = qMax<qint64>(0, device.size() - endRecordReach);
    const QByteArray tail = readAt(device, tailStart, device.size() - tailStart);
    // Also keeps the search below from a negative start, which Qt counts
    // from the end.
    if (tail.size() < endRecordSize)
        return std::nullopt;
    // Searched for, not compared at every offset: every picture's tail is
    // looked through here, and the search runs at the speed of memory.
    for (qsizetype at = tail.lastIndexOf(endRecordSignature, tail.size() - endRecordSize); at >= 0;
         at = at > 0 ? tail.lastIndexOf(endRecordSignature, at - 1) : -1) {
        const uchar *const record = reinterpret_cast<const uchar *>(tail.constData()) + at;
        if (at + endRecordSize + qFromLittleEndian<quint16>(record + 20) != tail.size())
            continue;
        const qint64 directoryOffset = qFromLittleEndian<quint32>(record + 16);
        const qint64 prefix = tailStart + at - qFromLittleEndian<quint32>(record + 12) - directoryOffset;
        if (prefix >= 0 && readAt(device, prefix + directoryOffset, 4) == centralHeaderSignature)
            return prefix;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> jarStartIn(QIODevice &device)
{
    // The bytes read from a pipe would be gone for the real read.
    if (device.isSequential())
        return startsLikeZip(device.peek(4)) ? std::optional<qint64>(0) : std::nullopt;
    const qint64 position = device.pos();
    const std::optional<qint64> start =
        startsLikeZip(readAt(device, 0, 4)) ? std::optional<qint64>(0) : prefixBeforeArchive(device);
    device.seek(position);
    return start;
}

// libzip checks the CRC and the declared size only when it reaches the end of
// the data, so the device asks for that end as soon as the declared size has
// been delivered (at once for an empty entry): a mismatch is known before
// atEnd() can be true.
ZipEntryDevice::ZipEntryDevice(std::shared_ptr<zip> archive, zip_file *file, quint64 declaredSize)
    : archive(std::move(archive)), file(file), remaining(declaredSize)
{
    QIODevice::open(QIODevice::ReadOnly);
    if (remaining == 0)
        confirmEnd();
}

ZipEntryDevice::~ZipEntryDevice()
{
    libzip().fclose(file);
}

bool ZipEntryDevice::atEnd() const
{
    return state != State::Reading && QIODevice::bytesAvailable() == 0;
}

qint64 ZipEntryDevice::readData(char *data, qint64 maxSize)
{
    // QIODevice asks for nothing at times.
    if (maxSize <= 0 || state == State::Ended)
        return 0;
    if (state == State::Failed)
        return -1;
    const zip_int64_t count =
        libzip().fread(file, data, zip_uint64_t(qMin<quint64>(quint64(maxSize), remaining)));
    if (count <= 0)
        return fail(count < 0 ? reasonOf(libzip().file_get_error(file))
                              : QObject::tr("the entry ends before its declared size"));
    remaining -= quint64(count);
    if (remaining == 0)
        confirmEnd();
    return count;
}

qint64 ZipEntryDevice::writeData(const char *, qint64)
{
    return -1;
}

qint64 ZipEntryDevice::fail(const QString &message)
{
    setErrorString(message);
    state = State::Failed;
    return -1;
}

// Reads past the declared size: libzip then verifies the CRC and the size,
// and any byte still coming means the entry is longer than declared.
void ZipEntryDevice::confirmEnd()
{
    char extra;
    const zip_int64_t count = libzip().fread(file, &extra, 1);
    if (count == 0)
        state = State::Ended;
    else
        fail(count < 0 ? reasonOf(libzip().file_get_error(file))
                       : QObject::tr("the entry is longer than its declared size"));
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(const QFile &file, qint64 start)
{
    if (!libzip().loadError.isEmpty())
        return because(libzip().loadError);
    // A descriptor of its own, which libzip closes with the archive.
    const int descriptor = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    FILE *const stream = descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb");
    if (!stream) {
        const Failure failure = because(QString::fromLocal8Bit(std::strerror(errno)));
        if (descriptor >= 0)
            ::close(descriptor);
        return failure;
    }
    // From start to the end of the file: the offsets in the archive count
    // from its own start, whatever stands in front of it.
    const Result<zip_source_t *> source = reporting([&](zip_error_t *problem) {
        return libzip().source_filep_create(stream, zip_uint64_t(start), -1, problem);
    });
    if (!source)
        std::fclose(stream);
    return source ? fromSource(*source, QByteArray()) : source.failure();
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::fromBytes(const QByteArray &bytes)
{
    // An empty buffer would open as a new, empty archive.
    if (!startsLikeZip(bytes.left(4)))
        return because(QObject::tr("not a ZIP archive"));
    if (!libzip().loadError.isEmpty())
        return because(libzip().loadError);
    const Result<zip_source_t *> source = reporting([&](zip_error_t *problem) {
        return libzip().source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, problem);
    });
    return source ? fromSource(*source, bytes) : source.failure();
}

// The archive reads the bytes in place, so they live as long as it does.
Result<std::unique_ptr<ZipArchive>> ZipArchive::fromSource(zip_source *source, const QByteArray &bytes)
{
    const Result<zip_t *> opened = reporting(
        [&](zip_error_t *problem) { return libzip().open_from_source(source, ZIP_RDONLY, problem); });
    if (!opened) {
        libzip().source_free(source);
        return opened.failure();
    }
    // Read-only: discarding never writes the archive back.
    std::shared_ptr<zip> handle(*opened, [bytes](zip *archive) { libzip().discard(archive); });
    QStringList names;
    for (zip_int64_t index = 0; index < libzip().get_num_entries(*opened, 0); ++index) {
        const char *name = libzip().get_name(*opened, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!name)
            return because(reasonOf(libzip().get_error(*opened)));
        names.append(QString::fromUtf8(name));
    }
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(handle), std::move(names)));
}

ZipArchive::ZipArchive(std::shared_ptr<zip> handle, QStringList names)
    : handle(std::move(handle)), names(std::move(names))
{
}

ZipArchive::~ZipArchive() = default;

// A name stored twice means its first entry.
std::optional<quint64> ZipArchive::indexOf(const QString &entry) const
{
    const qsizetype index = names.indexOf(entry);
    return index < 0 ? std::nullopt : std::optional<quint64>(index);
}

Result<QString> ZipArchive::findSmileEntry(const QString &fileName) const
{
    const QString atImages = QStringLiteral("images/") + fileName;
    QStringList candidates;
    for (const QString &name : names) {
        if (withSlashes(name) == atImages)
            candidates.append(name);
    }
    QStringList inOtherCase;
    if (candidates.isEmpty()) {
        for (const QString &name : names) {
            if (lastPathComponent(name) == fileName)
                candidates.append(name);
            else if (lastPathComponent(name).compare(fileName, Qt::CaseInsensitive) == 0)
                inOtherCase.append(name);
        }
    }
    if (candidates.size() == 1)
        return candidates.first();
    // Two of them: which one is meant cannot be told, even when they are
    // stored under the very same name.
    if (!candidates.isEmpty())
        return because(QObject::tr("the jar holds %1 entries named %2: %3")
                           .arg(candidates.size())
                           .arg(fileName, shownNames(candidates)));
    if (!inOtherCase.isEmpty())
        return because(QObject::tr("the jar holds no entry named %1, only %2, whose name differs in case")
                           .arg(fileName, shownNames(inOtherCase)));
    return because(QObject::tr("the jar holds no entry named %1").arg(fileName));
}

quint64 ZipArchive::uncompressedSize(const QString &entry) const
{
    const std::optional<quint64> index = indexOf(entry);
    zip_stat_t stat;
    if (!index || libzip().stat_index(handle.get(), *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

Result<std::unique_ptr<ZipEntryDevice>> ZipArchive::openEntry(const QString &entry, quint64 maxSize)
{
    const std::optional<quint64> index = indexOf(entry);
    if (!index)
        return because(QObject::tr("no such entry"));
    // A device never delivers more than the declared size, so this bounds
    // the work of any entry, however well it compresses.
    const quint64 size = uncompressedSize(entry);
    if (size > maxSize)
        return because(QObject::tr("it inflates to %1 bytes, more than the %2 MiB a smile file is read to")
                           .arg(size)
                           .arg(maxSize >> 20));
    zip_file_t *const file = libzip().fopen_index(handle.get(), *index, 0);
    if (!file)
        return because(reasonOf(libzip().get_error(handle.get())));
    return std::unique_ptr<ZipEntryDevice>(new ZipEntryDevice(handle, file, size));
}
