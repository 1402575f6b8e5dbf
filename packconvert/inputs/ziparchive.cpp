// SPDX-License-Identifier: MIT
#include "inputs/ziparchive.h"

#include "filename.h"

#include "process/outofmemory.h"

#include <QBuffer>
#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A little-endian field of a record read into memory, byte by byte: a
// pointer into the record's bytes made the optimiser see reads past an empty
// array on paths that the size checks rule out.
quint64 littleEndianAt(const QByteArray &bytes, qsizetype offset, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes.at(offset + i));
    return value;
}

// Entry names as standard error shows any name: a jar may hold names with
// control characters or terminal escapes.
QString shownNames(const QStringList &entries)
{
    QStringList shown;
    for (const QString &entry : entries)
        shown << shownName(entry);
    return shown.join(QLatin1String(", "));
}

// libzip's reason for a failure, where it is seen; a failed allocation ends
// the run right there.
QString reasonOf(zip_error_t *error)
{
    if (zip_error_code_zip(error) == ZIP_ER_MEMORY)
        endForWantOfMemory();
    return QString::fromUtf8(zip_error_strerror(error));
}

// What a libzip call that reports into an error of ours gives, or why not.
template <typename Call>
auto reporting(Call call) -> Reasoned<decltype(call(nullptr))>
{
    zip_error_t problem;
    zip_error_init(&problem);
    const auto made = call(&problem);
    const QString reason = made ? QString() : reasonOf(&problem);
    zip_error_fini(&problem);
    if (!made)
        return Reason{reason};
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
const QByteArray zip64LocatorSignature("PK\x06\x07", 4);
const QByteArray zip64EndRecordSignature("PK\x06\x06", 4);
const qint64 endRecordSize = 22;
const qint64 zip64LocatorSize = 20;
const qint64 zip64EndRecordSize = 56;
// The end record stands within this much of the end: it may carry a comment.
const qint64 endRecordReach = endRecordSize + 0xFFFF;
// The most entries a jar is read with: a client's jar holds some thousands,
// and libzip takes memory for every entry the central directory declares
// before it reads one (some hundred bytes each).
const quint64 maxJarEntries = 0xFFFF;

bool startsLikeZip(const QByteArray &start)
{
    return start == localHeaderSignature || start == endRecordSignature;
}

QByteArray readAt(QIODevice &device, qint64 offset, qint64 length)
{
    return device.seek(offset) ? device.read(length) : QByteArray();
}

// The length of what stands before a ZIP64 archive whose end record is at
// endRecordAt: its ZIP64 end record stands right before the locator there,
// which says where it lies counted from the archive's own start, and so
// does the record of the central directory.
std::optional<qint64> prefixBeforeZip64Archive(QIODevice &device, qint64 endRecordAt)
{
    const qint64 zip64At = endRecordAt - zip64LocatorSize - zip64EndRecordSize;
    if (zip64At < 0)
        return std::nullopt;
    const QByteArray records = readAt(device, zip64At, zip64EndRecordSize + zip64LocatorSize);
    if (records.size() != zip64EndRecordSize + zip64LocatorSize
        || !records.startsWith(zip64EndRecordSignature)
        || records.mid(zip64EndRecordSize, 4) != zip64LocatorSignature)
        return std::nullopt;
    const quint64 recordOffset = littleEndianAt(records, zip64EndRecordSize + 8, 8);
    const quint64 directoryOffset = littleEndianAt(records, 48, 8);
    if (recordOffset > quint64(zip64At) || directoryOffset > recordOffset)
        return std::nullopt;
    const qint64 prefix = zip64At - qint64(recordOffset);
    if (readAt(device, prefix + qint64(directoryOffset), 4) != centralHeaderSignature)
        return std::nullopt;
    return prefix;
}

// The length of what stands before an archive: its end record is the one
// whose comment reaches exactly to the end of the device, and its central
// directory, where the record (or the ZIP64 end record before it) says it
// lies counted from the archive's own start, must stand right before it.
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
        if (at + endRecordSize + qint64(littleEndianAt(tail, at + 20, 2)) != tail.size())
            continue;
        const qint64 directoryOffset = qint64(littleEndianAt(tail, at + 16, 4));
        const qint64 prefix = tailStart + at - qint64(littleEndianAt(tail, at + 12, 4)) - directoryOffset;
        if (prefix >= 0 && readAt(device, prefix + directoryOffset, 4) == centralHeaderSignature)
            return prefix;
        if (const std::optional<qint64> zip64Prefix = prefixBeforeZip64Archive(device, tailStart + at))
            return zip64Prefix;
    }
    return std::nullopt;
}

// The most entries that any ZIP64 end record declares that a locator in
// the archive's tail points to, right before an end record: libzip may take
// any of them for the archive's, so each is judged. An end record's own
// counts have 16 bits and cannot pass the bound. The archive begins at
// start; its offsets count from there.
quint64 declaredEntries(QIODevice &device, qint64 start)
{
    const qint64 tailStart = qMax(start, device.size() - endRecordReach - zip64LocatorSize);
    const QByteArray tail = readAt(device, tailStart, device.size() - tailStart);
    quint64 most = 0;
    for (qsizetype record = tail.lastIndexOf(endRecordSignature); record >= 0;
         record = record > 0 ? tail.lastIndexOf(endRecordSignature, record - 1) : -1) {
        const qsizetype locator = record - zip64LocatorSize;
        if (locator < 0 || tail.mid(locator, 4) != zip64LocatorSignature)
            continue;
        const quint64 offset = littleEndianAt(tail, locator + 8, 8);
        if (offset > quint64(device.size() - start))
            continue;
        const QByteArray zip64 = readAt(device, start + qint64(offset), zip64EndRecordSize);
        if (zip64.size() == zip64EndRecordSize && zip64.startsWith(zip64EndRecordSignature)) {
            most = std::max({most, littleEndianAt(zip64, 24, 8), littleEndianAt(zip64, 32, 8)});
        }
    }
    return most;
}

// The archive from start on, refused before libzip sees it when it declares
// more entries than a jar is read with. Leaves the device where it stood.
std::optional<Reason> entryCountRefusal(QIODevice &device, qint64 start)
{
    const qint64 position = device.pos();
    const quint64 declared = declaredEntries(device, start);
    device.seek(position);
    if (declared <= maxJarEntries)
        return std::nullopt;
    return Reason{QObject::tr("the jar declares %1 entries, more than the %2 a jar is read with")
                      .arg(declared)
                      .arg(maxJarEntries),
                  true};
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
    zip_fclose(file);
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
    const zip_int64_t count = zip_fread(file, data, zip_uint64_t(qMin<quint64>(quint64(maxSize), remaining)));
    if (count <= 0)
        return fail(count < 0 ? reasonOf(zip_file_get_error(file))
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
    const zip_int64_t count = zip_fread(file, &extra, 1);
    if (count == 0)
        state = State::Ended;
    else
        fail(count < 0 ? reasonOf(zip_file_get_error(file))
                       : QObject::tr("the entry is longer than its declared size"));
}

Reasoned<std::unique_ptr<ZipArchive>> ZipArchive::open(QFile &file, qint64 start)
{
    if (std::optional<Reason> refused = entryCountRefusal(file, start))
        return *refused;
    // A descriptor of its own, which libzip closes with the archive.
    const int descriptor = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    FILE *const stream = descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb");
    if (!stream) {
        const Reason reason{QString::fromLocal8Bit(std::strerror(errno))};
        if (descriptor >= 0)
            ::close(descriptor);
        return reason;
    }
    // From start to the end of the file: the offsets in the archive count
    // from its own start, whatever stands in front of it.
    const Reasoned<zip_source_t *> source = reporting([&](zip_error_t *problem) {
        return zip_source_filep_create(stream, zip_uint64_t(start), -1, problem);
    });
    if (!source)
        std::fclose(stream);
    return source ? fromSource(*source, QByteArray()) : source.failure();
}

Reasoned<std::unique_ptr<ZipArchive>> ZipArchive::fromBytes(const QByteArray &bytes)
{
    // An empty buffer would open as a new, empty archive.
    if (!startsLikeZip(bytes.left(4)))
        return Reason{QObject::tr("not a ZIP archive")};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (std::optional<Reason> refused = entryCountRefusal(buffer, 0))
        return *refused;
    const Reasoned<zip_source_t *> source = reporting([&](zip_error_t *problem) {
        return zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, problem);
    });
    return source ? fromSource(*source, bytes) : source.failure();
}

// The archive reads the bytes in place, so they live as long as it does.
Reasoned<std::unique_ptr<ZipArchive>> ZipArchive::fromSource(zip_source *source, const QByteArray &bytes)
{
    const Reasoned<zip_t *> opened =
        reporting([&](zip_error_t *problem) { return zip_open_from_source(source, ZIP_RDONLY, problem); });
    if (!opened) {
        zip_source_free(source);
        return opened.failure();
    }
    // Read-only: discarding never writes the archive back.
    std::shared_ptr<zip> handle(*opened, [bytes](zip *archive) { zip_discard(archive); });
    QStringList names;
    for (zip_int64_t index = 0; index < zip_get_num_entries(*opened, 0); ++index) {
        const char *name = zip_get_name(*opened, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
        if (!name)
            return Reason{reasonOf(zip_get_error(*opened))};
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

Reasoned<QString> ZipArchive::findSmileEntry(const QString &fileName) const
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
        return Reason{QObject::tr("the jar holds %1 entries named %2: %3")
                          .arg(candidates.size())
                          .arg(fileName, shownNames(candidates))};
    if (!inOtherCase.isEmpty())
        return Reason{QObject::tr("the jar holds no entry named %1, only %2, whose name differs in case")
                          .arg(fileName, shownNames(inOtherCase))};
    return Reason{QObject::tr("the jar holds no entry named %1").arg(fileName)};
}

quint64 ZipArchive::uncompressedSize(const QString &entry) const
{
    const std::optional<quint64> index = indexOf(entry);
    zip_stat_t stat;
    if (!index || zip_stat_index(handle.get(), *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

Reasoned<std::unique_ptr<ZipEntryDevice>> ZipArchive::openEntry(const QString &entry, quint64 maxSize)
{
    const std::optional<quint64> index = indexOf(entry);
    if (!index)
        return Reason{QObject::tr("no such entry")};
    // A device never delivers more than the declared size, so this bounds
    // the work of any entry, however well it compresses.
    const quint64 size = uncompressedSize(entry);
    if (size > maxSize)
        return Reason{QObject::tr("it inflates to %1 bytes, more than the %2 MiB a smile file is read to")
                          .arg(size)
                          .arg(maxSize >> 20),
                      true};
    zip_file_t *const file = zip_fopen_index(handle.get(), *index, 0);
    if (!file)
        return Reason{reasonOf(zip_get_error(handle.get()))};
    return std::unique_ptr<ZipEntryDevice>(new ZipEntryDevice(handle, file, size));
}
