// SPDX-License-Identifier: MIT
#include "packsetup.h"

#include "console.h"
#include "conversion.h"
#include "iconsetdocument.h"
#include "packdirectory.h"
#include "packwarnings.h"
#include "smilelist.h"
#include "xmlemitter.h"

#include <QImage>
#include <QObject>

#include <memory>

namespace {

Outcome reportWriteFailure(const QString &path)
{
    console << QObject::tr("Can't write file %1").arg(path) << Qt::endl;
    return Outcome::WriteFailed;
}

Outcome reportReadFailure(const QString &path)
{
    console << QObject::tr("Can't read file %1").arg(path) << Qt::endl;
    return Outcome::ListUnreadable;
}

// Null when the document cannot be opened; the user has been told then.
std::unique_ptr<XmlEmitter> openDocument(QFile &documentFile)
{
    try {
        return std::make_unique<XmlEmitter>(&documentFile);
    } catch (const QString &message) {
        console << message << Qt::endl;
        return nullptr;
    }
}

// True when everything written through the emitter reached the file: the
// stream remembers any write that failed, and the close is where some file
// systems report a full disk.
bool closeDocument(std::unique_ptr<XmlEmitter> &emitter, QFile &documentFile)
{
    const bool written = !emitter->writeFailed();
    emitter.reset();
    documentFile.close();
    return written && documentFile.error() == QFileDevice::NoError;
}

Outcome reportStop(const ConversionStop &stop, const PackDirectory &pack, const PackRequest &request)
{
    switch (stop.reason) {
    case ConversionStop::IconNotWritten:
        return reportWriteFailure(pack.iconPath(stop.iconNumber));
    case ConversionStop::DocumentNotWritten:
        return reportWriteFailure(pack.documentPath());
    case ConversionStop::ListNotRead:
        break;
    }
    return reportReadFailure(request.listName);
}

} // namespace

Outcome writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile)
{
    if (request.packName.isEmpty()) {
        // An empty name would put the pack into the root directory.
        console << QObject::tr("Name for smilepack can't be empty") << Qt::endl;
        return Outcome::EmptyPackName;
    }

    // Whether the directory was made or already there is not asked: opening
    // the document in it decides.
    const PackDirectory pack(request.packName, request.inputPaths);
    if (!pack.mayWriteDocument())
        return reportWriteFailure(pack.documentPath());
    ReplacedFile documentFile(pack.documentPath());
    std::unique_ptr<XmlEmitter> emitter = openDocument(documentFile);
    if (!emitter)
        return Outcome::DocumentUnwritable;

    emitter->breakAfterElement = true;
    writeDocumentHead(*emitter, request.packName);
    // The pack name above is escaped whatever the command line says.
    if (request.escapingOff)
        emitter->escaping = false;

    SmileListReader list(listFile);
    ConversionReport report;
    if (const std::optional<ConversionStop> stop =
            convertSmiles(picture, list, *emitter, pack, &report))
        return reportStop(*stop, pack, request);

    writeDocumentEnd(*emitter);
    if (!closeDocument(emitter, documentFile))
        return reportWriteFailure(pack.documentPath());
    writeWarnings(packWarnings(picture, request.packName, report, list));
    return Outcome::Converted;
}
