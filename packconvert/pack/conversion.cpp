// SPDX-License-Identifier: MIT
#include "pack/conversion.h"

#include "inputs/smilelist.h"
#include "pack/cellgrid.h"
#include "pack/helperpool.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "pack/pngencoding.h"
#include "process/outofmemory.h"
#include "xmlemitter.h"
#include "xmltext.h"

#include <QColorSpace>
#include <QHash>
#include <QImage>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Icons made together: enough to keep every core busy between two rounds,
// and no more than a few MiB of cells and lines, so that two batches in
// flight stay small beside the sheet whatever the cell side and however long
// the lines.
const size_t iconsPerBatch = 64;
const qint64 bytesPerBatch = qint64(512) << 10;

// The icons about to be written, in icon order: their list lines and cells,
// and each icon once it is made: its file written under no name, to be put
// in place in icon order, or else its PNG (empty where it could not be
// encoded), for the writing in icon order to write.
struct Batch
{
    int firstIcon = 1;
    std::vector<QString> lines;
    std::vector<QImage> cells;
    std::vector<PackDirectory::NewFile> files;
    std::vector<QByteArray> pngs;
};

// Icons carry the sheet's pixels and colour information, never its text
// chunks: a comment of megabytes would otherwise go into every icon. A view
// of the same pixels without the text costs no copy of the sheet.
QImage withoutText(const QImage &picture)
{
    if (picture.textKeys().isEmpty())
        return picture;
    QImage view(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                picture.format());
    view.setColorTable(picture.colorTable());
    view.setDotsPerMeterX(picture.dotsPerMeterX());
    view.setDotsPerMeterY(picture.dotsPerMeterY());
    view.setOffset(picture.offset());
    view.setDevicePixelRatio(picture.devicePixelRatio());
    view.setColorSpace(picture.colorSpace());
    // The image library says it ran out of memory only by a null picture.
    if (view.isNull())
        endForWantOfMemory();
    return view;
}

QImage cellOf(const QImage &picture, int iconNumber)
{
    QImage cell = picture.copy(cellRectOf(picture, iconNumber - 1));
    // The image library says it ran out of memory only by a null picture.
    if (cell.isNull())
        endForWantOfMemory();
    return cell;
}

// A file made ahead holds a descriptor until it is placed. Such files take
// no more descriptors than the run can spare, keeping one for this thread's
// own files, so that a pack converts under any open-file limit that lets
// icons be written one at a time; and none where the pack does not let
// helpers write.
class FilesAhead
{
public:
    explicit FilesAhead(int allowed) : left(allowed) { }
    bool take()
    {
        for (int now = left.load(); now > 0;) {
            if (left.compare_exchange_weak(now, now - 1))
                return true;
        }
        return false;
    }
    void giveBack() { ++left; }

private:
    std::atomic<int> left;
};

// Files a batch holds that were never put in place go, leaving nothing.
void discardUnplaced(Batch &batch, const PackDirectory &pack, FilesAhead &ahead)
{
    for (PackDirectory::NewFile &file : batch.files) {
        if (file.descriptor < 0)
            continue;
        pack.discardIcon(file);
        ahead.giveBack();
    }
}

// Pairs the next list lines with their cells, from icon firstIcon on; stops
// at the batch's size in icons or bytes (one icon at least), the last cell,
// or the end of the list, so that no line beyond the last cell is asked for.
void readBatch(Batch &batch, const QImage &picture, SmileListReader &list, int firstIcon, int cellCount,
               const PackDirectory &pack, FilesAhead &ahead)
{
    discardUnplaced(batch, pack, ahead);
    batch = Batch();
    batch.firstIcon = firstIcon;
    qint64 bytes = 0;
    for (int icon = firstIcon;
         icon <= cellCount && batch.lines.size() < iconsPerBatch && bytes < bytesPerBatch; ++icon) {
        std::optional<QString> line = list.readLine();
        if (!line)
            break;
        bytes += line->size() * qint64(sizeof(QChar));
        batch.lines.push_back(std::move(*line));
        batch.cells.push_back(cellOf(picture, icon));
        bytes += batch.cells.back().sizeInBytes();
    }
    batch.files.resize(batch.lines.size());
    batch.pngs.resize(batch.lines.size());
}

// One icon of the batch encoded, on whichever thread takes it, and its file
// made there too where the pack allows that: making the files is most of a
// large pack's work. Only putting them in place is left to the writing in
// icon order, which stops at the first failure and leaves no later icon.
void makeIcon(Batch &batch, size_t index, const PackDirectory &pack, FilesAhead &ahead)
{
    QByteArray png = encodePng(batch.cells[index]);
    if (!png.isEmpty() && ahead.take()) {
        Result<PackDirectory::NewFile> written = pack.writeIconUnplaced(batch.firstIcon + int(index), png);
        if (written) {
            batch.files[index] = *written;
            return;
        }
        // Whatever kept the file from being made here, the writing in icon
        // order meets it again and says why.
        ahead.giveBack();
    }
    batch.pngs[index] = std::move(png);
}

// Shown lines are few: a broken list would otherwise name every line.
const int linesShown = 10;
// Codes given to more than one icon named one by one, and the icons named
// for each of them.
const int sharedCodesShown = 5;
const int iconsShownPerCode = 5;

// The first icon of every code, to tell a code given to another icon later.
// What is held grows with the list's distinct codes, up to a bound far above
// any real pack's; codes first seen after it are no longer told.
class CodeOwners
{
public:
    void note(ConversionReport &report, int icon, const QStringList &codes)
    {
        for (const QString &code : codes) {
            if (code.isEmpty())
                continue;
            const auto found = owners.find(code);
            if (found == owners.end()) {
                remember(code, icon);
                continue;
            }
            Owner &owner = found.value();
            // A code twice in one line is no second icon.
            if (owner.lastIcon == icon)
                continue;
            owner.lastIcon = icon;
            if (!owner.shared) {
                owner.shared = true;
                ++report.sharedCodeCount;
                if (report.firstSharedCodes.size() < sharedCodesShown)
                    report.firstSharedCodes.append({code, {owner.firstIcon}, 1});
            }
            addIcon(report, code, icon);
        }
    }

private:
    struct Owner
    {
        int firstIcon;
        int lastIcon;
        bool shared;
    };
    // A hash entry costs about this much beside its text: the node and its
    // share of free slots, the string's header and the allocator's own.
    static constexpr qsizetype entryBytes = 128;
    static constexpr qsizetype maxHeldBytes = qsizetype(16) << 20;

    void remember(const QString &code, int icon)
    {
        const qsizetype bytes = entryBytes + code.size() * qsizetype(sizeof(QChar));
        if (heldBytes + bytes > maxHeldBytes)
            return;
        heldBytes += bytes;
        owners.insert(code, Owner{icon, icon, false});
    }

    static void addIcon(ConversionReport &report, const QString &code, int icon)
    {
        for (ConversionReport::SharedCode &shared : report.firstSharedCodes) {
            if (shared.code != code)
                continue;
            ++shared.iconCount;
            if (shared.icons.size() < iconsShownPerCode)
                shared.icons.append(icon);
            return;
        }
    }

    QHash<QString, Owner> owners;
    qsizetype heldBytes = 0;
};

// Codes parted by blanks where a TAB belongs ("a    b"): a run of two or
// more spaces between two codes of a line that holds no TAB. Scanned by
// hand, as it is asked of every line: a regular expression's first match on
// a thread registers a destructor with the C library, which ends the process
// by a signal, not with our word, when memory runs out right then.
bool partedByBlanks(const QString &line)
{
    if (line.contains(QLatin1Char('\t')))
        return false;
    qsizetype spaces = 0;
    bool codeBefore = false;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ')) {
            ++spaces;
        } else if (c.isSpace()) {
            spaces = 0;
            codeBefore = false;
        } else {
            if (codeBefore && spaces >= 2)
                return true;
            codeBefore = true;
            spaces = 0;
        }
    }
    return false;
}

// How the line's codes go into the document, as far as it matters to a user.
void noteLine(ConversionReport &report, const XmlEmitter &emitter, int lineNumber, const QString &line,
              const QStringList &codes)
{
    if (partedByBlanks(line) && ++report.blankPartedLineCount <= linesShown)
        report.firstBlankPartedLines.append(lineNumber);
    if (std::all_of(codes.cbegin(), codes.cend(), [](const QString &code) { return code.isEmpty(); }))
        report.linesWithoutCodes.append(lineNumber);
    if (emitter.escaping) {
        if (holdsCharacterXmlCannotHold(line) && ++report.unholdableLineCount <= linesShown)
            report.firstUnholdableLines.append(lineNumber);
        return;
    }
    if (report.firstIllFormedLine == 0 && std::any_of(codes.cbegin(), codes.cend(), [](const QString &code) {
            return !isWellFormedContent(code);
        }))
        report.firstIllFormedLine = lineNumber;
}

// The icon's file put in place, or written and put in place here.
std::optional<Failure> placeIcon(const PackDirectory &pack, Batch &batch, size_t index, FilesAhead &ahead)
{
    const int iconNumber = batch.firstIcon + int(index);
    if (batch.files[index].descriptor >= 0) {
        std::optional<Failure> notPlaced = pack.placeIcon(iconNumber, batch.files[index]);
        ahead.giveBack();
        return notPlaced;
    }
    if (batch.pngs[index].isEmpty())
        return Failure{Outcome::WriteFailed, pack.iconPath(iconNumber),
                       QObject::tr("the PNG library could not encode the icon")};
    const std::optional<Failure> notWritten = pack.writeIcon(iconNumber, batch.pngs[index]);
    batch.pngs[index].clear();
    return notWritten;
}

// Entry and file of one icon; the file goes between the entry's text codes
// and its object element, as packs have always been written.
std::optional<Failure> writeIcon(XmlEmitter &emitter, const PackDirectory &pack, Batch &batch, size_t index,
                                 FilesAhead &ahead, ConversionReport &report, CodeOwners &owners)
{
    const int iconNumber = batch.firstIcon + int(index);
    const QString &line = batch.lines[index];
    const QStringList codes = textCodesOfLine(line);
    noteLine(report, emitter, iconNumber, line, codes);
    owners.note(report, iconNumber, codes);
    startIconEntry(emitter, codes);
    if (std::optional<Failure> notWritten = placeIcon(pack, batch, index, ahead))
        return notWritten;
    finishIconEntry(emitter, iconNumber);
    if (emitter.writeFailed())
        return Failure{Outcome::WriteFailed, pack.documentPath(), emitter.errorString()};
    report.iconsConverted = iconNumber;
    return std::nullopt;
}

// Two batches take turns: the helpers make one while this thread writes the
// entries of the other and puts its icons in place.
std::optional<Failure> convertWithHelpers(const QImage &sheet, SmileListReader &list, XmlEmitter &emitter,
                                          const PackDirectory &pack, ConversionReport &noted,
                                          Batch (&batches)[2], FilesAhead &ahead)
{
    const int cellCount = cellCountOf(sheet);
    HelperPool helpers;
    const auto makeIconsOf = [&pack, &ahead](Batch &batch) {
        return [&pack, &ahead, &batch](size_t index) { makeIcon(batch, index, pack, ahead); };
    };
    CodeOwners owners;
    Batch *current = &batches[0];
    Batch *next = &batches[1];
    readBatch(*current, sheet, list, 1, cellCount, pack, ahead);
    helpers.exchange(current->lines.size(), makeIconsOf(*current));
    while (!current->lines.empty()) {
        if (list.failed())
            return Failure{Outcome::ListUnreadable, QString(), list.errorString()};
        // The next batch is read and made while this one is written out.
        readBatch(*next, sheet, list, current->firstIcon + int(current->lines.size()), cellCount, pack,
                  ahead);
        helpers.exchange(next->lines.size(), makeIconsOf(*next));
        for (size_t i = 0; i < current->lines.size(); ++i) {
            if (auto stop = writeIcon(emitter, pack, *current, i, ahead, noted, owners))
                return stop;
        }
        std::swap(current, next);
    }
    if (list.failed())
        return Failure{Outcome::ListUnreadable, QString(), list.errorString()};
    return std::nullopt;
}

// The walk itself; what it notices goes into noted as it goes. Files made
// for icons beyond a failure go once the helpers are stopped.
std::optional<Failure> convertAll(const QImage &picture, SmileListReader &list, XmlEmitter &emitter,
                                  const PackDirectory &pack, ConversionReport &noted)
{
    const int filesAheadWanted = 2 * int(iconsPerBatch);
    const int spare = pack.iconsMayBeWrittenTogether() ? pack.descriptorsToSpare(filesAheadWanted + 1) : 0;
    FilesAhead ahead(std::max(0, spare - 1));
    Batch batches[2];
    std::optional<Failure> stop =
        convertWithHelpers(withoutText(picture), list, emitter, pack, noted, batches, ahead);
    for (Batch &batch : batches)
        discardUnplaced(batch, pack, ahead);
    return stop;
}

} // namespace

Result<ConversionReport> convertSmiles(const QImage &picture, SmileListReader &list, XmlEmitter &emitter,
                                       const PackDirectory &pack)
{
    ConversionReport report;
    if (std::optional<Failure> stop = convertAll(picture, list, emitter, pack, report))
        return *std::move(stop);
    return report;
}
