// SPDX-License-Identifier: MIT
#include "inputs/smileinputs.h"

#include "inputs/smilepicture.h"
#include "inputs/ziparchive.h"

#include <QObject>

namespace {

const QString pictureFile = QStringLiteral("smiles.png");
const QString listFile = QStringLiteral("smiles.txt");
// Where the client keeps its smile files in its jar.
const QString clientDirectory = QStringLiteral("images/");
// A jar that cannot be rewound (a pipe) is read into memory; a client's jar
// holds its whole program, and a gigabyte is far beyond any.
const qint64 maxArchiveBytes = qint64(1) << 30;

Reasoned<std::unique_ptr<ZipArchive>> archiveInMemory(QIODevice &device)
{
    const Reasoned<QByteArray> bytes = readAtMost(device, maxArchiveBytes);
    if (bytes)
        return ZipArchive::fromBytes(*bytes);
    if (!bytes.failure().overBound)
        return bytes.failure();
    return Reason{
        QObject::tr("larger than %1 MiB, more than a jar is read to from a pipe").arg(maxArchiveBytes >> 20),
        true};
}

} // namespace

SmileInputs::SmileInputs(const QString &pictureName, const QString &listName, bool listNamed)
    : pictureArgument(pictureName), listArgument(listName), listNamed(listNamed)
{
    picture.shownName = pictureArgument;
    list.shownName = listArgument;
}

SmileInputs::~SmileInputs() = default;

QList<FileIdentity> SmileInputs::identities() const
{
    QList<FileIdentity> result;
    for (const auto &[path, file] : files) {
        if (const std::optional<FileIdentity> identity = identityOf(*file))
            result.append(*identity);
    }
    return result;
}

// A name given twice is the same input: opened once, read again from its
// start where that is possible.
Reasoned<QFile *> SmileInputs::fileAt(const QString &path)
{
    if (const auto found = files.find(path); found != files.end()) {
        if (!found->second->isSequential())
            found->second->seek(0);
        return found->second.get();
    }
    Reasoned<std::unique_ptr<QFile>> file = openInput(path);
    if (!file)
        return file.failure();
    return files.emplace(path, std::move(*file)).first->second.get();
}

Reasoned<ZipArchive *> SmileInputs::archiveIn(const QString &path, QFile &file, qint64 start)
{
    if (const auto found = archives.find(path); found != archives.end())
        return found->second.get();
    Reasoned<std::unique_ptr<ZipArchive>> archive =
        file.isSequential() ? archiveInMemory(file) : ZipArchive::open(file, start);
    if (!archive)
        return archive.failure();
    return archives.emplace(path, std::move(*archive)).first->second.get();
}

// Fills in where the smile file comes from; its shown name says as much of
// it as is known when a failure stops it: a jar refused at a bound of ours
// is refused whole, before anything in it is looked for.
std::optional<Reason> SmileInputs::openSource(Source &source, const QString &path, const QString &smileFile)
{
    source.shownName = path;
    const Reasoned<QFile *> file = fileAt(path);
    if (!file)
        return file.failure();
    source.file = *file;
    std::optional<qint64> start;
    if (archives.count(path) == 0 && !(start = jarStartIn(*source.file)))
        return std::nullopt;
    const Reasoned<ZipArchive *> archive = archiveIn(path, *source.file, start.value_or(0));
    if (!archive && archive.failure().overBound)
        return archive.failure();
    source.shownName = path + QStringLiteral("!/") + clientDirectory + smileFile;
    if (!archive)
        return archive.failure();
    source.archive = *archive;
    const Reasoned<QString> entry = source.archive->findSmileEntry(smileFile);
    if (!entry)
        return entry.failure();
    source.entry = *entry;
    source.shownName = path + QStringLiteral("!/") + *entry;
    return std::nullopt;
}

Result<DecodedPicture> SmileInputs::loadPicture()
{
    if (const std::optional<Reason> reason = openSource(picture, pictureArgument, pictureFile))
        return Failure{Outcome::PictureUnreadable, picture.shownName, reason->text};
    Result<DecodedPicture> loaded = picture.archive ? pictureInJar() : loadSmilePicture(*picture.file);
    // The picture's reader reads a device, which has no name.
    if (!loaded)
        loaded.failure().file = picture.shownName;
    return loaded;
}

Result<DecodedPicture> SmileInputs::pictureInJar()
{
    // The whole entry first: its damage shows only at its end.
    Reasoned<std::unique_ptr<ZipEntryDevice>> entry =
        picture.archive->openEntry(picture.entry, maxPictureBytes);
    Reasoned<QByteArray> bytes = entry ? readAtMost(**entry, maxPictureBytes) : entry.failure();
    if (!bytes)
        return Failure{Outcome::PictureUnreadable, picture.shownName, bytes.failure().text};
    return decodeSmilePicture(*bytes);
}

Result<QIODevice *> SmileInputs::openList()
{
    const bool listFromPictureJar = picture.archive && !listNamed;
    if (const std::optional<Reason> reason =
            openSource(list, listFromPictureJar ? pictureArgument : listArgument, listFile))
        return Failure{Outcome::ListUnopenable, list.shownName, reason->text};
    if (!list.archive)
        return refusedIfPicture(list.file);
    Reasoned<std::unique_ptr<ZipEntryDevice>> entry = list.archive->openEntry(list.entry, maxListEntryBytes);
    // An entry over the bound is refused as a list not read: it opened, and
    // its size alone keeps it from being read.
    if (!entry) {
        const Reason &reason = entry.failure();
        return Failure{reason.overBound ? Outcome::ListUnreadable : Outcome::ListUnopenable, list.shownName,
                       reason.text};
    }
    listEntry = std::move(*entry);
    return refusedIfPicture(listEntry.get());
}

// Peeked, not read: the list reader takes the same bytes from the start.
Result<QIODevice *> SmileInputs::refusedIfPicture(QIODevice *device)
{
    if (!startsLikePicture(device->peek(pictureSignatureBytes)))
        return device;
    listPicture = true;
    return Failure{Outcome::ListUnopenable, list.shownName, QObject::tr("a picture, not a smile list")};
}
