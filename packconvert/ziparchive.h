// SPDX-License-Identifier: MIT
#ifndef ZIPARCHIVE_H
#define ZIPARCHIVE_H

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// libzip's handles, kept out of every includer's sight.
struct zip;
struct zip_file;

// True when the bytes start with a ZIP signature (a local file header, or the
// end of the central directory of an empty archive).
bool startsLikeZip(const QByteArray &start);

// True when the file's content starts with a ZIP signature (a local file
// header, or the end of the central directory of an empty archive), whatever
// the file is called. A file that cannot be read is no archive, and neither
// is anything but a regular file (a pipe is never read from here).
bool isZipArchive(const QString &path);

class ZipEntryDevice;

// One ZIP archive (a client's jar) opened for reading its entries in place;
// nothing is ever extracted to disk, so entry names are only ever compared,
// never used as paths, and names holding ".." or a leading '/' are harmless.
class ZipArchive
{
public:
    // nullptr, with *error saying why, when the file is missing or unreadable,
    // is no ZIP archive libzip can make sense of (truncated, a broken central
    // directory), or libzip itself cannot be loaded.
    static std::unique_ptr<ZipArchive> open(const QString &path, QString *error = nullptr);
    // The same from the archive's bytes, read in place: an input is read once,
    // and a pipe can be an archive too.
    static std::unique_ptr<ZipArchive> fromBytes(const QByteArray &bytes, QString *error = nullptr);
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The entry that stands for a smile file of this name: "images/<fileName>"
    // when the archive has exactly one of that name; otherwise the one entry
    // anywhere whose last path component is exactly fileName, when there is
    // exactly one; otherwise none, with *error saying why (none, or which
    // ones could be meant). Names are compared exactly as stored: case
    // counts, nothing is normalised.
    std::optional<QString> findSmileEntry(const QString &fileName, QString *error = nullptr) const;

    // What the archive declares the entry to inflate to; 0 for an unknown
    // entry. A device from openEntry never delivers more than this.
    quint64 uncompressedSize(const QString &entry) const;

    // The entry as a device (see ZipEntryDevice); nullptr, with *error saying
    // why, when it cannot be opened: an unknown name, an encrypted entry, a
    // compression method libzip lacks.
    std::unique_ptr<ZipEntryDevice> openEntry(const QString &entry, QString *error = nullptr);

    // The whole entry, its CRC and size checked at its end; nothing, with
    // *error saying why, when it cannot be opened, is damaged, or would
    // inflate to more than maxSize bytes.
    std::optional<QByteArray> readEntry(const QString &entry, quint64 maxSize, QString *error = nullptr);

private:
    ZipArchive(std::shared_ptr<zip> handle, QStringList names);
    std::optional<quint64> indexOf(const QString &entry) const;

    std::shared_ptr<zip> handle;
    QStringList names;                        // by entry index
    QHash<QString, quint64> firstIndexByName; // a name stored twice means its first entry
};

// One entry of an archive, read-only and sequential, inflated as it is read
// with no more than a bounded buffer held. A corrupt or truncated entry, one
// longer or shorter than declared, or a CRC mismatch at its end makes
// hasFailed() true and errorString() say why before atEnd() can be true, and
// read() return -1 from then on (once QIODevice has handed out what it had
// buffered). After a clean end read() returns 0, atEnd() is true and
// hasFailed() false; a reader that stops at atEnd(), as a text stream does,
// asks hasFailed() afterwards. The device keeps its archive open while it lives.
class ZipEntryDevice : public QIODevice
{
public:
    ~ZipEntryDevice() override;

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    bool hasFailed() const { return state == State::Failed || failurePending; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    friend class ZipArchive;
    enum class State { Reading, Ended, Failed };

    ZipEntryDevice(std::shared_ptr<zip> archive, zip_file *file, quint64 declaredSize);
    qint64 fail(const QString &message);
    void confirmEnd();

    std::shared_ptr<zip> archive; // outlives the file, as libzip requires
    zip_file *file;
    quint64 remaining;
    State state = State::Reading;
    bool failurePending = false;
};

#endif // ZIPARCHIVE_H
