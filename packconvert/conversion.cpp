#include "conversion.h"

#include "iconsetdocument.h"
#include "iconwriter.h"

#include <QDir>
#include <QImage>
#include <QRect>
#include <QTextStream>

namespace {
const int cellsPerRow = 16;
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
                                     XmlEmitter &emitter, const QString &packName)
{
    const int iconSide = iconSideOf(picture);
    const int rows = picture.height() / iconSide;
    IconWriter iconWriter;
    int iconNumber = 1;
    for (int row = 0; row < rows && !list.atEnd(); ++row) {
        for (int column = 0; column < cellsPerRow && !list.atEnd(); ++column) {
            startIconEntry(emitter, textCodesOfLine(list.readLine()));
            const QImage cell = picture.copy(column * iconSide, row * iconSide, iconSide, iconSide);
            const QString path = iconPath(packName, iconNumber);
            if (!iconWriter.save(cell, path))
                return path;
            finishIconEntry(emitter, iconNumber);
            ++iconNumber;
        }
    }
    return std::nullopt;
}
