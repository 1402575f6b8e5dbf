// SPDX-License-Identifier: MIT
#include "pack/packwriter.h"

#include "inputs/smilelist.h"
#include "pack/cellgrid.h"
#include "pack/conversion.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "pack/packname.h"
#include "process/unfinishedfiles.h"
#include "xmlemitter.h"

#include <QImage>
#include <QObject>

#include <limits>
#include <memory>

namespace {

// Enough to count the extra lines of any real list; an endless one (a pipe)
// is cut off there and its count given as a lower bound.
const qint64 countingBudget = 64 * 1024 * 1024;

PackResult failed(Outcome outcome, const QString &file, const QString &reason)
{
    return PackResult{Failure{outcome, file, reason}, {}};
}

std::optional<Failure> checkDirectory(const PackDirectory &pack)
{
    QString why;
    switch (pack.state(&why)) {
    case PackDirectory::State::Ready: return std::nullopt;
    case PackDirectory::State::Busy: return Failure{Outcome::PackBusy, pack.packName(), why};
    case PackDirectory::State::Unopenable: break;
    }
    return Failure{Outcome::DocumentUnopenable, pack.unopenablePath(), why};
}

// Null when the document cannot be opened; *failure says why then.
std::unique_ptr<XmlEmitter> openEmitter(QFile &document, const PackDirectory &pack,
                                        std::optional<Failure> *failure)
{
    try {
        return std::make_unique<XmlEmitter>(&document);
    } catch (const QString &) {
        *failure = Failure{Outcome::DocumentUnopenable, pack.documentPath(), document.errorString()};
        return nullptr;
    }
}

// Empty when everything written through the emitter reached the file: the
// stream remembers any write that failed, and the close is where some file
// systems report a full disk.
QString closeDocument(std::unique_ptr<XmlEmitter> &emitter, QFile &document)
{
    const bool written = !emitter->writeFailed();
    emitter.reset();
    document.close();
    if (written && document.error() == QFileDevice::NoError)
        return {};
    return document.errorString();
}

Failure failureOf(const ConversionStop &stop, const PackDirectory &pack, const QFile &document,
                  const PackRequest &request)
{
    switch (stop.reason) {
    case ConversionStop::IconNotWritten:
        return Failure{Outcome::WriteFailed, pack.iconPath(stop.iconNumber), stop.why};
    case ConversionStop::DocumentNotWritten:
        return Failure{Outcome::WriteFailed, pack.documentPath(), document.errorString()};
    case ConversionStop::ListNotRead: break;
    }
    return Failure{Outcome::ListUnreadable, request.listName, stop.why};
}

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

PackResult writePack(const PackRequest &request, const QImage &picture, QIODevice &listFile,
                     QFile &documentFile)
{
    if (const std::optional<Failure> unnamed = checkPackName(request.packName))
        return PackResult{unnamed, {}};

    // Whether the directory was made or already there is not asked: opening
    // it and the document in it decides.
    const PackDirectory pack(request.packName, request.inputs);
    if (const std::optional<Failure> closed = checkDirectory(pack))
        return PackResult{closed, {}};
    QString why;
    if (!pack.createDocument(documentFile, &why)) {
        // An input at the document's name is refused as a file not written,
        // not as a document that cannot be opened.
        const Outcome outcome =
            pack.standsOnInput(documentFileName()) ? Outcome::WriteFailed : Outcome::DocumentUnopenable;
        return failed(outcome, pack.documentPath(), why);
    }
    std::optional<Failure> failure;
    std::unique_ptr<XmlEmitter> emitter = openEmitter(documentFile, pack, &failure);
    if (!emitter)
        return PackResult{failure, {}};

    emitter->breakAfterElement = true;
    writeDocumentHead(*emitter, request.packName);
    // The pack name above is escaped whatever the command line says.
    if (request.escapingOff)
        emitter->escaping = false;

    SmileListReader list(listFile);
    const ConversionResult conversion = convertSmiles(picture, list, *emitter, pack);
    if (conversion.stop)
        return PackResult{failureOf(*conversion.stop, pack, documentFile, request), {}};
    PackFacts facts;
    facts.report = conversion.report;
    if (facts.report.iconsConverted >= cellCountOf(picture))
        facts.tail = readTail(list, request.listInArchive);
    if (list.failed())
        return failed(Outcome::ListUnreadable, request.listName, list.errorString());

    writeDocumentEnd(*emitter);
    const QString notClosed = closeDocument(emitter, documentFile);
    if (!notClosed.isEmpty())
        return failed(Outcome::WriteFailed, pack.documentPath(), notClosed);
    finished(UnfinishedFile::Document);
    facts.listEncoding = list.encoding();
    facts.listUtf16WithoutMark = list.utf16WithoutMark();
    facts.firstUndecodableLine = list.firstUndecodableLine();
    facts.firstLineWithInnerCr = list.firstLineWithInnerCr();
    facts.earlierIcons = pack.iconsAbove(facts.report.iconsConverted);
    return PackResult{std::nullopt, facts};
}
