#ifndef ARCHIVEINPUT_H
#define ARCHIVEINPUT_H

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct zip; // libzip's archive handle, kept out of every includer's sight

// True when the file's content starts with a ZIP signature (a local file
// header, or the end of the central directory of an empty archive), whatever
// the file is called. A file that cannot be read is no archive.
bool isZipArchive(const QString &path);

// One ZIP archive (a client's jar) opened for reading its entries in place;
// nothing is ever extracted to disk, so entry names are only ever compared,
// never used as paths, and names holding ".." or a leading '/' are harmless.
class ZipArchive
{
public:
    // nullptr, with *error saying why, when the file is missing or unreadable or
    // is no ZIP archive libzip can make sense of (truncated, a broken central
    // directory).
    static std::unique_ptr<ZipArchive> open(const QString &path, QString *error = nullptr);
    ~ZipArchive();

    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The entry that stands for a smile file of this name: "images/<fileName>"
    // when the archive has it; otherwise the one entry anywhere whose last path
    // component is exactly fileName, when there is exactly one; otherwise none.
    // Names are compared exactly as stored: case counts, nothing is normalised.
    std::optional<QString> findSmileEntry(const QString &fileName) const;

    // What the archive declares the entry to inflate to; 0 for an unknown
    // entry. A device from openEntry never delivers more than this.
    quint64 uncompressedSize(const QString &entry) const;

    // A read-only sequential device that inflates the entry as it is read and
    // holds no more than a bounded buffer of it. A corrupt or truncated entry,
    // one longer or shorter than declared, or a CRC mismatch at its end makes
    // read() return -1 with errorString() saying why, before atEnd() is ever
    // true; after a clean end read() returns 0. errorString() stays empty
    // unless reading failed. The device keeps the archive open while it lives.
    // nullptr, with *error saying why, when the entry cannot be opened (an
    // unknown name, an encrypted entry, a compression method libzip lacks).
    std::unique_ptr<QIODevice> openEntry(const QString &entry, QString *error = nullptr);

private:
    ZipArchive(std::shared_ptr<zip> handle, QStringList names);
    std::optional<quint64> indexOf(const QString &entry) const;

    std::shared_ptr<zip> handle;
    QStringList names;                       // by entry index
    QHash<QString, quint64> firstIndexByName; // a name stored twice means its first entry
};

#endif // ARCHIVEINPUT_H
