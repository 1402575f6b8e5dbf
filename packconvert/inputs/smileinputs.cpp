// SPDX-License-Identifier: MIT
#include "inputs/smileinputs.h"

#include "inputs/smilepicture.h"
#include "inputs/ziparchive.h"

namespace {

const QString pictureFile = QStringLiteral("smiles.png");
const QString listFile = QStringLiteral("smiles.txt");
// Where the client keeps its smile files in its jar.
const QString clientDirectory = QStringLiteral("images/");
// A jar that cannot be rewound (a pipe) is read into memory; a client's jar
// holds its whole program, and a gigabyte is far beyond any.
const qint64 maxArchiveBytes = qint64(1) << 30;

Failure completed(const Failure &failure, Outcome outcome, const QString &file)
{
    return Failure{outcome, file, failure.reason};
}

Result<std::unique_ptr<ZipArchive>> archiveInMemory(QIODevice &device)
{
    const Result<QByteArray> bytes = readAtMost(device, maxArchiveBytes);
    if (!bytes)
        return bytes.failure();
    return ZipArchive::fromBytes(*bytes);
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
Result<QFile *> SmileInputs::fileAt(const QString &path)
{
    if (const auto found = files.find(path); found != files.end()) {
        if (!found->second->isSequential())
            found->second->seek(0);
        return found->second.get();
    }
    Result<std::unique_ptr<QFile>> file = openInput(path);
    if (!file)
        return file.failure();
    return files.emplace(path, std::move(*file)).first->second.get();
}

Result<ZipArchive *> SmileInputs::archiveIn(const QString &path, QFile &file, qint64 start)
{
    if (const auto found = archives.find(path); found != archives.end())
        return found->second.get();
    Result<std::unique_ptr<ZipArchive>> archive =
        file.isSequential() ? archiveInMemory(file) : ZipArchive::open(file, start);
    if (!archive)
        return archive.failure();
    return archives.emplace(path, std::move(*archive)).first->second.get();
}

// Fills in where the smile file comes from; its shown name says as much of
// it as is known when a failure stops it.
std::optional<Failure> SmileInputs::openSource(Source &source, const QString &path, const QString &smileFile)
{
    source.shownName = path;
    const Result<QFile *> file = fileAt(path);
    if (!file)
        return file.failure();
    source.file = *file;
    std::optional<qint64> start;
    if (archives.count(path) == 0 && !(start = jarStartIn(*source.file)))
        return std::nullopt;
    source.shownName = path + QStringLiteral("!/") + clientDirectory + smileFile;
    const Result<ZipArchive *> archive = archiveIn(path, *source.file, start.value_or(0));
    if (!archive)
        return archive.failure();
    source.archive = *archive;
    const Result<QString> entry = source.archive->findSmileEntry(smileFile);
    if (!entry)
        return entry.failure();
    source.entry = *entry;
    source.shownName = path + QStringLiteral("!/") + *entry;
    return std::nullopt;
}

Result<DecodedPicture> SmileInputs::loadPicture()
{
    Result<DecodedPicture> loaded = readPicture();
    if (!loaded)
        return completed(loaded.failure(), Outcome::PictureUnreadable, picture.shownName);
    return loaded;
}

Result<DecodedPicture> SmileInputs::readPicture()
{
    if (const std::optional<Failure> failure = openSource(picture, pictureArgument, pictureFile))
        return *failure;
    if (!picture.archive)
        return loadSmilePicture(*picture.file);
    // The whole entry first: its damage shows only at its end.
    Result<std::unique_ptr<ZipEntryDevice>> entry =
        picture.archive->openEntry(picture.entry, maxPictureBytes);
    Result<QByteArray> bytes = entry ? readAtMost(**entry, maxPictureBytes) : entry.failure();
    if (!bytes)
        return bytes.failure();
    return decodeSmilePicture(*bytes);
}

Result<QIODevice *> SmileInputs::openList()
{
    const bool listFromPictureJar = picture.archive && !listNamed;
    if (const std::optional<Failure> failure =
            openSource(list, listFromPictureJar ? pictureArgument : listArgument, listFile))
        return completed(*failure, Outcome::ListUnopenable, list.shownName);
    if (!list.archive)
        return list.file;
    Result<std::unique_ptr<ZipEntryDevice>> entry = list.archive->openEntry(list.entry, maxListEntryBytes);
    if (!entry) {
        const bool tooLarge = list.archive->uncompressedSize(list.entry) > maxListEntryBytes;
        return completed(entry.failure(), tooLarge ? Outcome::ListUnreadable : Outcome::ListUnopenable,
                         list.shownName);
    }
    listEntry = std::move(*entry);
    return listEntry.get();
}
