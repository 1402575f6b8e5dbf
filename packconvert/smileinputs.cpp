// SPDX-License-Identifier: MIT
#include "smileinputs.h"

#include "commandline.h"
#include "smilepicture.h"
#include "ziparchive.h"

#include <QBuffer>

namespace {

// Finds a run's picture and list, each a plain file or an entry of a ZIP archive. loadPicture()
// has to come before openList(), because a picture found in an archive decides where an unnamed
// list is looked for. Both go through openSource(), which keeps opened files and archives by path,
// so that a jar serving both is read once. A step that fails leaves its reason in lastProblem and
// returns a null or false result.
const QString pictureFile = QStringLiteral("smiles.png");
const QString listFile = QStringLiteral("smiles.txt");
// Where the client keeps its smile files in its jar.
const QString clientDirectory = QStringLiteral("images/");
// A client's jar holds its whole program; a gigabyte is far beyond any.
const qint64 maxArchiveBytes = qint64(1) << 30;

// The loaded picture, or a null one with the reason where the other inputs
// leave theirs.
QImage pictureOr(const Result<QImage> &loaded, QString *problem)
{
    if (!loaded)
        *problem = loaded.failure().reason;
    return loaded ? *loaded : QImage();
}

} // namespace

SmileInputs::SmileInputs(const CommandLine &commandLine)
    : pictureArgument(commandLine.pictureName),
      listArgument(commandLine.listName),
      listNamed(commandLine.listNamed)
{
    picture.shownName = pictureArgument;
    list.shownName = listArgument;
}

// Defined here because the header only declares ZipArchive, and the maps' unique_ptrs need the
// whole type to delete it. Members go in reverse order, listEntry before the archives and files.
SmileInputs::~SmileInputs() = default;

QList<FileIdentity> SmileInputs::identities() const
{
    QList<FileIdentity> result;
    for (const auto &[path, file] : files) {
        if (const std::optional<FileIdentity> identity = file->identity())
            result.append(*identity);
    }
    return result;
}

// A name given twice is the same input: opened once, read again from its
// start where that is possible.
InputFile *SmileInputs::fileAt(const QString &path)
{
    if (const auto found = files.find(path); found != files.end()) {
        if (found->second->rewindable())
            found->second->device().seek(0);
        return found->second.get();
    }
    // Stored only once it is open, so a name that failed is tried afresh and does not show up in
    // identities().
    auto file = std::make_unique<InputFile>();
    if (!file->open(path, &lastProblem))
        return nullptr;
    return files.emplace(path, std::move(file)).first->second.get();
}

ZipArchive *SmileInputs::archiveIn(const QString &path, InputFile &file)
{
    if (const auto found = archives.find(path); found != archives.end())
        return found->second.get();
    const std::optional<QByteArray> bytes = readAtMost(file.device(), maxArchiveBytes, &lastProblem);
    if (!bytes)
        return nullptr;
    std::unique_ptr<ZipArchive> archive = ZipArchive::fromBytes(*bytes, &lastProblem);
    if (!archive)
        return nullptr;
    return archives.emplace(path, std::move(archive)).first->second.get();
}

bool SmileInputs::openSource(Source &source, const QString &path, const QString &smileFile)
{
    source.shownName = path;
    source.file = fileAt(path);
    if (!source.file)
        return false;
    // A path already in archives is known to be a ZIP, and its device may have been read to the
    // end, so its start is not asked for again.
    if (archives.count(path) == 0 && !source.file->startsLikeZip())
        return true;
    // A provisional name for messages, should the archive or the entry fail; the entry found
    // replaces it below.
    source.shownName = path + QStringLiteral("!/") + clientDirectory + smileFile;
    source.archive = archiveIn(path, *source.file);
    if (!source.archive)
        return false;
    const std::optional<QString> entry = source.archive->findSmileEntry(smileFile, &lastProblem);
    if (!entry)
        return false;
    source.entry = *entry;
    source.shownName = path + QStringLiteral("!/") + *entry;
    return true;
}

QImage SmileInputs::loadPicture()
{
    if (!openSource(picture, pictureArgument, pictureFile))
        return QImage();
    if (!picture.archive)
        return pictureOr(loadSmilePicture(picture.file->device()), &lastProblem);
    // The whole entry first: its damage shows only at its end.
    std::optional<QByteArray> bytes =
        picture.archive->readEntry(picture.entry, maxPictureBytes, &lastProblem);
    if (!bytes)
        return QImage();
    // QBuffer only points at bytes, which must outlive the loading.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    return pictureOr(loadSmilePicture(buffer), &lastProblem);
}

QIODevice *SmileInputs::openList()
{
    // The device returned stays owned here, and a later call that opens an entry replaces
    // listEntry and ends the earlier one.
    const bool listFromPictureJar = picture.archive && !listNamed;
    if (!openSource(list, listFromPictureJar ? pictureArgument : listArgument, listFile))
        return nullptr;
    if (!list.archive)
        return &list.file->device();
    listEntry = list.archive->openEntry(list.entry, &lastProblem);
    return listEntry.get();
}
