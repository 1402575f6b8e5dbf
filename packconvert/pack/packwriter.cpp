// SPDX-License-Identifier: MIT
#include "pack/packwriter.h"

#include "inputs/smilelist.h"
#include "pack/cellgrid.h"
#include "pack/conversion.h"
#include "pack/documentfile.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "xmlemitter.h"

#include <QImage>
#include <QObject>

#include <limits>
#include <memory>

namespace {

// Enough to count the extra lines of any real list; an endless one (a pipe)
// is cut off there and its count given as a lower bound.
const qint64 countingBudget = 64 * 1024 * 1024;

// The rest of the list, counted for the warnings; read to its very end where
// only its end shows whether it was whole.
ListTail readTail(SmileListReader &list, bool toTheEnd)
{
    ListTail tail;
    tail.lines = list.countRemainingLines(toTheEnd ? std::numeric_limits<qint64>::max() : countingBudget,
                                          &tail.complete);
    return tail;
}

} // namespace

Result<PackFacts> writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile)
{
    // Whether the directory was made or already there is not asked: opening
    // it and the document in it decides.
    const PackDirectory pack(request.packName, request.inputs);
    if (std::optional<Failure> closed = pack.readiness())
        return *std::move(closed);
    // An earlier pack's document goes before any of its icons is replaced:
    // an interrupted run never leaves a document listing another pack's
    // icons.
    if (std::optional<Failure> standing = pack.removeEarlierDocument())
        return *std::move(standing);
    DocumentFile documentFile;
    if (std::optional<Failure> unopenable = pack.createDocument(documentFile))
        return *std::move(unopenable);
    auto emitter = std::make_unique<XmlEmitter>(&documentFile);
    emitter->breakAfterElement = true;
    writeDocumentHead(*emitter, request.packName);
    // The pack name above is escaped whatever the command line says.
    if (request.escapingOff)
        emitter->escaping = false;

    SmileListReader list(listFile);
    Result<ConversionReport> conversion = convertSmiles(picture, list, *emitter, pack);
    if (!conversion) {
        Failure failure = conversion.failure();
        if (failure.outcome == Outcome::ListUnreadable)
            failure.file = request.listName;
        return failure;
    }
    PackFacts facts;
    facts.report = *conversion;
    if (facts.report.iconsConverted >= cellCountOf(picture))
        facts.tail = readTail(list, request.listInArchive);
    if (list.failed())
        return Failure{Outcome::ListUnreadable, request.listName, list.errorString()};

    writeDocumentEnd(*emitter);
    const bool written = !emitter->writeFailed();
    emitter.reset();
    // The stream drops everything after a failed write; the device knows why.
    if (!written)
        return Failure{Outcome::WriteFailed, pack.documentPath(), documentFile.errorString()};
    if (std::optional<Failure> notPlaced = pack.placeDocument(documentFile))
        return *std::move(notPlaced);
    facts.listEncoding = list.encoding();
    facts.listUtf16WithoutMark = list.utf16WithoutMark();
    facts.firstUndecodableLine = list.firstUndecodableLine();
    facts.firstLineWithInnerCr = list.firstLineWithInnerCr();
    facts.earlierIcons = pack.iconsAbove(facts.report.iconsConverted);
    return facts;
}
