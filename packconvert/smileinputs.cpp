// SPDX-License-Identifier: MIT
#include "smileinputs.h"

#include "archiveinput.h"
#include "commandline.h"
#include "smilepicture.h"

#include <QFile>

namespace {

const QString pictureFile = QStringLiteral("smiles.png");
const QString listFile = QStringLiteral("smiles.txt");
// Where the client keeps its smile files in its jar.
const QString clientDirectory = QStringLiteral("images/");

} // namespace

SmileInputs::SmileInputs(const CommandLine &commandLine)
{
    picture = sourceFor(commandLine.pictureName, pictureFile);
    const bool listFromPicture = picture.inArchive && !commandLine.listNamed;
    list = sourceFor(listFromPicture ? commandLine.pictureName : commandLine.listName, listFile);
}

SmileInputs::~SmileInputs() = default;

SmileInputs::Source SmileInputs::sourceFor(const QString &path, const QString &smileFile)
{
    Source source;
    source.path = path;
    source.shownName = path;
    if (!isZipArchive(path))
        return source;
    source.inArchive = true;
    if (ZipArchive *archive = archiveAt(path))
        source.entry = archive->findSmileEntry(smileFile);
    source.shownName = path + QStringLiteral("!/") + source.entry.value_or(clientDirectory + smileFile);
    return source;
}

// Each jar is opened once, even when both inputs come from it.
ZipArchive *SmileInputs::archiveAt(const QString &path)
{
    auto found = archives.find(path);
    if (found == archives.end())
        found = archives.emplace(path, ZipArchive::open(path)).first;
    return found->second.get();
}

QImage SmileInputs::loadPicture()
{
    if (!picture.inArchive)
        return loadSmilePicture(picture.path);
    ZipArchive *archive = archiveAt(picture.path);
    if (!archive || !picture.entry)
        return QImage();
    const QString entry = *picture.entry;
    // A sequential device cannot be rewound, so every attempt at the
    // picture gets the entry afresh.
    return loadSmilePicture([archive, entry]() -> std::unique_ptr<QIODevice> {
        return archive->openEntry(entry);
    });
}

std::unique_ptr<QIODevice> SmileInputs::openList()
{
    std::unique_ptr<QIODevice> device;
    if (!list.inArchive) {
        device = std::make_unique<QFile>(list.path);
    } else if (ZipArchive *archive = archiveAt(list.path); archive && list.entry) {
        device = archive->openEntry(*list.entry);
    }
    if (!device || !(device->isOpen() || device->open(QIODevice::ReadOnly | QIODevice::Text)))
        return nullptr;
    device->setTextModeEnabled(true);
    return device;
}
