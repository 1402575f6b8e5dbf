#include "conversion.h"

#include "iconsetdocument.h"
#include "pngencoding.h"

#include <QDir>
#include <QIODevice>
#include <QImage>
#include <QTextStream>

#include <vector>

namespace {

const int cellsPerRow = 16;
// Icons encoded together: enough to keep every core busy between two
// rounds, few enough that a batch of large icons stays small in memory.
const size_t iconsPerBatch = 64;

// The list lines and cells of the icons about to be written, in icon order.
struct Batch
{
    std::vector<QString> lines;
    std::vector<QImage> cells;
};

QImage cellOf(const QImage &picture, int iconSide, int iconNumber)
{
    const int index = iconNumber - 1;
    QImage cell = picture.copy((index % cellsPerRow) * iconSide, (index / cellsPerRow) * iconSide,
                               iconSide, iconSide);
    // Some pictures (a 1-bit BMP declaring three colours, say) carry more
    // palette entries than their pixels can index; the PNG encoder refuses
    // those, and no pixel can use the surplus.
    const int usableColours = cell.depth() <= 8 ? 1 << cell.depth() : 0;
    if (usableColours > 0 && cell.colorCount() > usableColours)
        cell.setColorCount(usableColours);
    return cell;
}

// Pairs the next list lines with their cells, from icon firstIcon on; stops
// at the batch size, the last cell, or the end of the list, so that no line
// beyond the last cell is read.
Batch readBatch(const QImage &picture, QTextStream &list, int firstIcon, int cellCount)
{
    const int iconSide = iconSideOf(picture);
    Batch batch;
    for (int icon = firstIcon;
         icon <= cellCount && batch.lines.size() < iconsPerBatch && !list.atEnd(); ++icon) {
        batch.lines.push_back(list.readLine());
        batch.cells.push_back(cellOf(picture, iconSide, icon));
    }
    return batch;
}

} // namespace

QString readSmileList(QIODevice &listFile)
{
    // Decoded whole rather than through a text stream, which drops an
    // unfinished character at the end of its input without a trace. Text mode
    // drops carriage returns; dropping them after decoding, not from the
    // bytes, keeps a CR inside a broken UTF-8 sequence from joining its
    // neighbours into a character that was never there.
    const bool textMode = listFile.isTextModeEnabled();
    listFile.setTextModeEnabled(false);
    // fromUtf8 drops a leading byte-order mark.
    QString text = QString::fromUtf8(listFile.readAll());
    listFile.setTextModeEnabled(textMode);
    if (textMode)
        text.remove(QLatin1Char('\r'));
    return text;
}

int iconSideOf(const QImage &picture)
{
    return picture.width() / cellsPerRow;
}

QString iconPath(const QString &packName, int iconNumber)
{
    // Concatenated, not formatted: a pack name holding "%1" or "%2" must
    // stand in the path as typed.
    return QDir::toNativeSeparators(packName + QLatin1Char('/') + iconFileName(iconNumber));
}

std::optional<QString> convertSmiles(const QImage &picture, QTextStream &list,
                                     XmlEmitter &emitter, const QString &packName,
                                     const InputFiles &inputs)
{
    const int cellCount = cellsPerRow * (picture.height() / iconSideOf(picture));
    PngBatchEncoder encoder;
    int iconNumber = 1;
    Batch batch = readBatch(picture, list, iconNumber, cellCount);
    encoder.start(batch.cells);
    while (!batch.lines.empty()) {
        const std::vector<QByteArray> pngs = encoder.finish();
        Batch next = readBatch(picture, list, iconNumber + int(batch.lines.size()), cellCount);
        // The next batch is encoded while this one is written out.
        encoder.start(next.cells);
        for (size_t i = 0; i < batch.lines.size(); ++i, ++iconNumber) {
            startIconEntry(emitter, textCodesOfLine(batch.lines[i]));
            const QString path = iconPath(packName, iconNumber);
            if (pngs[i].isEmpty() || inputs.contains(path) || !writeWholeFile(path, pngs[i]))
                return path;
            finishIconEntry(emitter, iconNumber);
        }
        batch = std::move(next);
    }
    return std::nullopt;
}
