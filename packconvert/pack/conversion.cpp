// SPDX-License-Identifier: MIT
#include "pack/conversion.h"

#include "inputs/smilelist.h"
#include "pack/cellgrid.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "pack/pngencoding.h"
#include "process/outofmemory.h"
#include "xmlemitter.h"
#include "xmltext.h"

#include <QColorSpace>
#include <QImage>
#include <QObject>

#include <algorithm>
#include <vector>

namespace {

// Icons encoded together: enough to keep every core busy between two
// rounds, and no more than a few MiB of cells and lines, so that two
// batches in flight stay small beside the sheet whatever the cell side and
// however long the lines.
const size_t iconsPerBatch = 64;
const qint64 bytesPerBatch = qint64(2) << 20;

// The list lines and cells of the icons about to be written, in icon order.
struct Batch
{
    std::vector<QString> lines;
    std::vector<QImage> cells;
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
    // Some pictures (a 1-bit BMP declaring three colours, say) carry more
    // palette entries than their pixels can index; the PNG encoder refuses
    // those, and no pixel can use the surplus.
    const int usableColours = cell.depth() <= 8 ? 1 << cell.depth() : 0;
    if (usableColours > 0 && cell.colorCount() > usableColours)
        cell.setColorCount(usableColours);
    return cell;
}

// Pairs the next list lines with their cells, from icon firstIcon on; stops
// at the batch's size in icons or bytes (one icon at least), the last cell,
// or the end of the list, so that no line beyond the last cell is asked for.
Batch readBatch(const QImage &picture, SmileListReader &list, int firstIcon, int cellCount)
{
    Batch batch;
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
    return batch;
}

// How the line's codes go into the document, as far as it matters to a user.
void noteLine(ConversionReport &report, const XmlEmitter &emitter, int lineNumber, const QString &line,
              const QStringList &codes)
{
    // Shown lines are few: a broken list would otherwise name every line.
    const int linesShown = 10;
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

// Entry and file of one icon; the file goes between the entry's text codes
// and its object element, as packs have always been written.
std::optional<ConversionStop> writeIcon(XmlEmitter &emitter, const PackDirectory &pack, int iconNumber,
                                        const QString &line, const QByteArray &png, ConversionReport &report)
{
    const QStringList codes = textCodesOfLine(line);
    noteLine(report, emitter, iconNumber, line, codes);
    startIconEntry(emitter, codes);
    if (png.isEmpty())
        return ConversionStop{ConversionStop::IconNotWritten, iconNumber,
                              QObject::tr("the image library could not encode the icon as PNG")};
    QString why;
    if (!pack.writeIcon(iconNumber, png, &why))
        return ConversionStop{ConversionStop::IconNotWritten, iconNumber, why};
    finishIconEntry(emitter, iconNumber);
    if (emitter.writeFailed())
        return ConversionStop{ConversionStop::DocumentNotWritten, iconNumber, {}};
    report.iconsConverted = iconNumber;
    return std::nullopt;
}

// The walk itself; what it notices goes into noted as it goes.
std::optional<ConversionStop> convertAll(const QImage &picture, SmileListReader &list, XmlEmitter &emitter,
                                         const PackDirectory &pack, ConversionReport &noted)
{
    const QImage sheet = withoutText(picture);
    const int cellCount = cellCountOf(sheet);
    PngBatchEncoder encoder;
    int iconNumber = 1;
    Batch batch = readBatch(sheet, list, iconNumber, cellCount);
    encoder.exchange(std::move(batch.cells));
    while (!batch.lines.empty()) {
        if (list.failed())
            return ConversionStop{ConversionStop::ListNotRead, iconNumber, list.errorString()};
        // The next batch is read and encoded while this one is written out.
        Batch next = readBatch(sheet, list, iconNumber + int(batch.lines.size()), cellCount);
        const std::vector<QByteArray> pngs = encoder.exchange(std::move(next.cells));
        for (size_t i = 0; i < batch.lines.size(); ++i, ++iconNumber) {
            if (auto stop = writeIcon(emitter, pack, iconNumber, batch.lines[i], pngs[i], noted))
                return stop;
        }
        batch.lines = std::move(next.lines);
    }
    if (list.failed())
        return ConversionStop{ConversionStop::ListNotRead, iconNumber, list.errorString()};
    return std::nullopt;
}

} // namespace

ConversionResult convertSmiles(const QImage &picture, SmileListReader &list, XmlEmitter &emitter,
                               const PackDirectory &pack)
{
    ConversionResult result;
    result.stop = convertAll(picture, list, emitter, pack, result.report);
    return result;
}
