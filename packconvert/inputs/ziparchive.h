// SPDX-License-Identifier: MIT
#ifndef ZIPARCHIVE_H
#define ZIPARCHIVE_H

#include "outcome.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFile;

// libzip's handles, kept out of every includer's sight.
struct zip;
struct zip_file;
struct zip_source;

// Where the jar in an open file begins: 0 for one that starts with a ZIP
// signature, the length of what stands in front of one (an executable jar
// behind its shell stub), nothing for a file that is no jar. A pipe is only
// peeked at; a file is left where it stood.
std::optional<qint64> jarStartIn(QIODevice &device);

class ZipEntryDevice;

// A client's jar opened for reading its entries in place: nothing is ever
// extracted, so an entry name is only compared, never used as a path. A
// failure carries libzip's reason or ours; the caller names the file.
class ZipArchive
{
public:
    // The archive in a file from where it begins on (see jarStartIn),
    // read through a descriptor of its own: never opened again by name. One
    // whose central directory declares more than 65535 entries is refused
    // at that bound before libzip reads it. The file is left where it stood.
    static Reasoned<std::unique_ptr<ZipArchive>> open(QFile &file, qint64 start);
    // The same from the bytes of a pipe, read in place.
    static Reasoned<std::unique_ptr<ZipArchive>> fromBytes(const QByteArray &bytes);
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The entry that stands for a smile file: "images/<fileName>", else the
    // one entry anywhere of that last path component; a backslash counts as
    // a slash. Case counts; a name differing in case only is named in the
    // reason.
    Reasoned<QString> findSmileEntry(const QString &fileName) const;

    // What the entry declares to inflate to; 0 for an unknown entry.
    quint64 uncompressedSize(const QString &entry) const;

    // The entry as a device; the reason for an unknown name, an encrypted
    // entry or a method libzip lacks, or, over the bound, a declared size
    // over maxSize.
    Reasoned<std::unique_ptr<ZipEntryDevice>> openEntry(const QString &entry, quint64 maxSize);

private:
    static Reasoned<std::unique_ptr<ZipArchive>> fromSource(zip_source *source, const QByteArray &bytes);
    ZipArchive(std::shared_ptr<zip> handle, QStringList names);
    std::optional<quint64> indexOf(const QString &entry) const;

    std::shared_ptr<zip> handle;
    QStringList names; // by entry index
};

// One entry, inflated as it is read, never past its declared size. Damage,
// a size other than declared, or a CRC mismatch at its end makes read()
// return -1 with errorString() saying why, and hasFailed() true: a reader
// that stops at atEnd(), as a text stream does, asks it afterwards. Keeps
// its archive open while it lives.
class ZipEntryDevice : public QIODevice
{
public:
    ~ZipEntryDevice() override;

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    bool hasFailed() const { return state == State::Failed; }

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
};

#endif // ZIPARCHIVE_H
