// SPDX-License-Identifier: MIT
#ifndef ZIPARCHIVE_H
#define ZIPARCHIVE_H

#include "outcome.h"

#include <QHash>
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
// signature (a local file header, or the end record of an empty archive);
// the length of what was put in front of one that does not (an executable
// jar behind its shell stub) when its end record points back to its central
// directory; nothing for a file that is no jar. A device that cannot be
// rewound (a pipe) is looked at only at its start, without taking a byte
// from it; one that can is left where it stood.
std::optional<qint64> jarStartIn(QIODevice &device);

class ZipEntryDevice;

// One ZIP archive (a client's jar) opened for reading its entries in place;
// nothing is ever extracted to disk, so entry names are only ever compared,
// never used as paths, and names holding ".." or a leading '/' are harmless.
// A failure says why in libzip's words or ours; the caller names the file
// and the outcome. Libzip is loaded with the first archive; memory that
// runs out on the way ends the run.
class ZipArchive
{
public:
    // The archive in a file that can be rewound, from where it begins on
    // (see jarStartIn), read through a descriptor of its own onto the same
    // open file: the file is never opened again by name, nor read whole.
    static Result<std::unique_ptr<ZipArchive>> open(const QFile &file, qint64 start);
    // The same from the archive's bytes, read in place: an input that cannot
    // be rewound is read once, and a pipe can be an archive too.
    static Result<std::unique_ptr<ZipArchive>> fromBytes(const QByteArray &bytes);
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The entry that stands for a smile file of this name: "images/<fileName>"
    // when the archive has exactly one of that name; otherwise the one entry
    // anywhere whose last path component is exactly fileName, when there is
    // exactly one. A backslash separates path components as a slash does
    // (Windows tools write them). Names are compared exactly as stored: case
    // counts, nothing is normalised; a name that differs in case only is
    // named in the reason.
    Result<QString> findSmileEntry(const QString &fileName) const;

    // What the archive declares the entry to inflate to; 0 for an unknown
    // entry. A device from openEntry never delivers more than this.
    quint64 uncompressedSize(const QString &entry) const;

    // The entry as a device (see ZipEntryDevice); a failure when it cannot be
    // opened: an unknown name, an encrypted entry, a compression method
    // libzip lacks, or a declared size over maxSize bytes.
    Result<std::unique_ptr<ZipEntryDevice>> openEntry(const QString &entry, quint64 maxSize);

    // The whole entry, its CRC and size checked at its end; a failure when it
    // cannot be opened, is damaged, or would inflate to more than maxSize.
    Result<QByteArray> readEntry(const QString &entry, quint64 maxSize);

private:
    static Result<std::unique_ptr<ZipArchive>> fromSource(zip_source *source, const QByteArray &bytes);
    ZipArchive(std::shared_ptr<zip> handle, QStringList names);
    std::optional<quint64> indexOf(const QString &entry) const;

    std::shared_ptr<zip> handle;
    QStringList names;                        // by entry index
    QHash<QString, quint64> firstIndexByName; // a name stored twice means its first entry
};

// One entry of an archive, read-only and sequential, inflated as it is read
// with no more than a bounded buffer held. A corrupt or truncated entry, one
// longer or shorter than declared, or a CRC mismatch at its end makes
// hasFailed() true and errorString() say why, and read() return -1 once
// QIODevice has handed out what it had buffered. After a clean end read()
// returns 0, atEnd() is true and hasFailed() false; a reader that stops at
// atEnd(), as a text stream does, asks hasFailed() afterwards. The device
// keeps its archive open while it lives.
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
