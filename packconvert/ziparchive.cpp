// SPDX-License-Identifier: MIT
#include "ziparchive.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <zip.h>

namespace {

// libzip is loaded with the first archive, not with the program: Debian's
// build brings OpenSSL's libcrypto along, and loading that alone makes every
// start of the converter measurably slower, jar or no jar. The pointers take
// their types from zip.h, so the compiler still checks every call.
struct Libzip
{
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_get_name) getName = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_file_strerror) fileStrerror = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_error_init) errorInit = nullptr;
    decltype(&::zip_source_buffer_create) sourceBufferCreate = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_open_from_source) openFromSource = nullptr;
    QString loadError; // empty when every function was found
};

template <typename Function>
void resolve(QLibrary &library, const char *name, Function &function, QString &loadError)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function && loadError.isEmpty())
        loadError = library.errorString();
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
        zip.loadError = QObject::tr("reading a jar needs %1, which could not be loaded: %2")
                            .arg(soname, library.errorString());
        return zip;
    }
    QString &error = zip.loadError;
    resolve(library, "zip_open", zip.open, error);
    resolve(library, "zip_discard", zip.discard, error);
    resolve(library, "zip_get_num_entries", zip.getNumEntries, error);
    resolve(library, "zip_get_name", zip.getName, error);
    resolve(library, "zip_strerror", zip.strerror, error);
    resolve(library, "zip_stat_index", zip.statIndex, error);
    resolve(library, "zip_fopen_index", zip.fopenIndex, error);
    resolve(library, "zip_fread", zip.fread, error);
    resolve(library, "zip_fclose", zip.fclose, error);
    resolve(library, "zip_file_strerror", zip.fileStrerror, error);
    resolve(library, "zip_error_strerror", zip.errorStrerror, error);
    resolve(library, "zip_error_fini", zip.errorFini, error);
    resolve(library, "zip_error_init", zip.errorInit, error);
    resolve(library, "zip_source_buffer_create", zip.sourceBufferCreate, error);
    resolve(library, "zip_source_free", zip.sourceFree, error);
    resolve(library, "zip_open_from_source", zip.openFromSource, error);
    return zip;
}

const Libzip &libzip()
{
    static const Libzip loaded = loadLibzip();
    return loaded;
}

QString libzipMessage(zip_error_t &error)
{
    const QString message = QString::fromUtf8(libzip().errorStrerror(&error));
    libzip().errorFini(&error);
    return message;
}

void report(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QString lastPathComponent(const QString &name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// libzip checks the CRC and the declared size only when it reaches the end of
// the data, so the device asks for that end as soon as the declared size has
// been delivered (at once for an empty entry): a reader then learns of a
// mismatch from read() before atEnd() can tell it that all went well.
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
    // A failure not yet reported keeps the device open for one more read.
    return state != State::Reading && !failurePending && QIODevice::bytesAvailable() == 0;
}

qint64 ZipEntryDevice::readData(char *data, qint64 maxSize)
{
    // QIODevice asks for nothing at times; a pending failure waits for a real read.
    if (maxSize <= 0)
        return 0;
    if (failurePending) {
        failurePending = false;
        state = State::Failed;
    }
    if (state == State::Failed)
        return -1;
    if (state == State::Ended)
        return 0;

    const zip_int64_t count =
        libzip().fread(file, data, zip_uint64_t(qMin<quint64>(quint64(maxSize), remaining)));
    if (count < 0)
        return fail(QString::fromUtf8(libzip().fileStrerror(file)));
    if (count == 0)
        return fail(QObject::tr("the entry ends before its declared size"));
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
    if (count == 0) {
        state = State::Ended;
        return;
    }
    setErrorString(count < 0 ? QString::fromUtf8(libzip().fileStrerror(file))
                             : QObject::tr("the entry is longer than its declared size"));
    failurePending = true;
}

bool startsLikeZip(const QByteArray &start)
{
    const QByteArray signature = start.left(4);
    return signature == QByteArrayLiteral("PK\x03\x04") || signature == QByteArrayLiteral("PK\x05\x06");
}

bool isZipArchive(const QString &path)
{
    // Only a regular file is looked into here: the bytes read from a pipe
    // would be gone for the real read.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && startsLikeZip(file.read(4));
}

std::unique_ptr<ZipArchive> ZipArchive::open(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(error, file.errorString());
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        report(error, file.errorString());
        return nullptr;
    }
    return fromBytes(bytes, error);
}

std::unique_ptr<ZipArchive> ZipArchive::fromBytes(const QByteArray &bytes, QString *error)
{
    // An empty buffer would open as a new, empty archive.
    if (!startsLikeZip(bytes)) {
        report(error, QObject::tr("not a ZIP archive"));
        return nullptr;
    }
    if (!libzip().loadError.isEmpty()) {
        report(error, libzip().loadError);
        return nullptr;
    }
    zip_error_t problem;
    libzip().errorInit(&problem);
    zip_source_t *source =
        libzip().sourceBufferCreate(bytes.constData(), zip_uint64_t(bytes.size()), 0, &problem);
    zip_t *opened = source ? libzip().openFromSource(source, ZIP_RDONLY, &problem) : nullptr;
    if (!opened) {
        if (source)
            libzip().sourceFree(source);
        report(error, libzipMessage(problem));
        return nullptr;
    }
    libzip().errorFini(&problem);
    // The archive reads the bytes in place, so they live as long as it does.
    // Read-only: discarding never writes the archive back.
    std::shared_ptr<zip> handle(opened, [bytes](zip *archive) { libzip().discard(archive); });

    const zip_int64_t count = libzip().getNumEntries(opened, 0);
    QStringList names;
    names.reserve(count);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char *name = libzip().getName(opened, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!name) {
            report(error, QString::fromUtf8(libzip().strerror(opened)));
            return nullptr;
        }
        names.append(QString::fromUtf8(name));
    }
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(handle), std::move(names)));
}

ZipArchive::ZipArchive(std::shared_ptr<zip> handle, QStringList names)
    : handle(std::move(handle)), names(std::move(names))
{
    for (qsizetype index = this->names.size() - 1; index >= 0; --index)
        firstIndexByName.insert(this->names.at(index), quint64(index));
}

ZipArchive::~ZipArchive() = default;

std::optional<quint64> ZipArchive::indexOf(const QString &entry) const
{
    const auto found = firstIndexByName.constFind(entry);
    if (found == firstIndexByName.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> ZipArchive::findSmileEntry(const QString &fileName, QString *error) const
{
    if (fileName.isEmpty())
        return std::nullopt;
    const QString atImages = QStringLiteral("images/") + fileName;
    QStringList candidates;
    for (const QString &name : names) {
        if (name == atImages)
            candidates.append(name);
    }
    if (candidates.isEmpty()) {
        for (const QString &name : names) {
            if (lastPathComponent(name) == fileName)
                candidates.append(name);
        }
    }
    if (candidates.size() == 1)
        return candidates.first();
    // Two of them: which one is meant cannot be told, even when they are
    // stored under the very same name.
    if (candidates.isEmpty())
        report(error, QObject::tr("the jar holds no entry named %1").arg(fileName));
    else
        report(error,
               QObject::tr("the jar holds %1 entries named %2: %3")
                   .arg(candidates.size())
                   .arg(fileName, candidates.join(QLatin1String(", "))));
    return std::nullopt;
}

quint64 ZipArchive::uncompressedSize(const QString &entry) const
{
    const std::optional<quint64> index = indexOf(entry);
    zip_stat_t stat;
    if (!index || libzip().statIndex(handle.get(), *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

std::unique_ptr<ZipEntryDevice> ZipArchive::openEntry(const QString &entry, QString *error)
{
    const std::optional<quint64> index = indexOf(entry);
    if (!index) {
        report(error, QObject::tr("no such entry"));
        return nullptr;
    }
    zip_file_t *file = libzip().fopenIndex(handle.get(), *index, 0);
    if (!file) {
        report(error, QString::fromUtf8(libzip().strerror(handle.get())));
        return nullptr;
    }
    return std::unique_ptr<ZipEntryDevice>(new ZipEntryDevice(handle, file, uncompressedSize(entry)));
}

std::optional<QByteArray> ZipArchive::readEntry(const QString &entry, quint64 maxSize, QString *error)
{
    const quint64 size = uncompressedSize(entry);
    if (size > maxSize) {
        report(error,
               QObject::tr("%1 inflates to %2 bytes, more than the %3 a smile file may have")
                   .arg(entry)
                   .arg(size)
                   .arg(maxSize));
        return std::nullopt;
    }
    const std::unique_ptr<ZipEntryDevice> device = openEntry(entry, error);
    if (!device)
        return std::nullopt;
    // Read to the end, where the CRC and the size are checked.
    QByteArray bytes = device->readAll();
    if (device->hasFailed() || !device->atEnd()) {
        report(error, device->errorString());
        return std::nullopt;
    }
    return bytes;
}
