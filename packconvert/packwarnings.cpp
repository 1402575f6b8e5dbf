// SPDX-License-Identifier: MIT
#include "packwarnings.h"

#include "conversion.h"
#include "smilelist.h"
#include "xmltext.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

namespace {

// A cell of one colour all over, as the unused cells after a sheet's last
// face are: leaving it out loses nothing.
bool isBlank(const QImage &picture, const QRect &cell)
{
    // QImage::pixel gives the colour with its alpha whatever the picture's format, so palette
    // entries are compared by colour, not by index.
    const QRgb first = picture.pixel(cell.topLeft());
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (picture.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// Cell indices start at 0, so the count of converted icons is also the index of the first cell
// without a line: after 30 icons, cells 0 to 29 are done and the scan begins at 30.
int drawnCellsAfter(const QImage &picture, int lastConverted)
{
    int drawn = 0;
    for (int index = lastConverted; index < cellCountOf(picture); ++index) {
        const QRect cell = cellRectOf(picture, index);
        if (!isBlank(picture, cell))
            ++drawn;
    }
    return drawn;
}

QString lineNumbers(const QList<int> &shown, int total)
{
    QStringList numbers;
    for (const int line : shown)
        numbers.append(QString::number(line));
    QString text = numbers.join(QLatin1String(", "));
    if (total > shown.size())
        text += QObject::tr(" and %1 more").arg(total - shown.size());
    return text;
}

void addGridWarnings(QStringList &warnings, const QImage &picture)
{
    const int side = iconSideOf(picture);
    // Cells are square, so width alone fixes their side. With 16 cells to a row, a side of 6
    // covers 96 of 100 pixels and leaves 4.
    const int columnsLeft = picture.width() - cellsPerRow * side;
    if (columnsLeft > 0)
        warnings << QObject::tr("the picture is %1 pixels wide, not a multiple of 16: its cells are "
                                "%2 pixels wide, and the last %3 pixel columns were left out")
                        .arg(picture.width())
                        .arg(side)
                        .arg(columnsLeft);
    // The side must not be zero here, so the picture has to hold at least one whole cell. At a
    // side of 6, a height of 50 leaves 2 rows.
    const int rowsLeft = picture.height() % side;
    if (rowsLeft > 0)
        warnings << QObject::tr("the picture is %1 pixels high, which is no whole number of %2-pixel "
                                "rows: the last %3 pixel rows were left out")
                        .arg(picture.height())
                        .arg(side)
                        .arg(rowsLeft);
}

void addLeftOverWarnings(QStringList &warnings, const QImage &picture, const ConversionReport &report,
                         const ListTail &tail)
{
    const int cells = cellCountOf(picture);
    // Each converted line fills one cell, so fewer icons than cells means the list ran out first.
    // The return then stands even when the spare cells are all blank, since no lines can be left
    // over in that case.
    if (report.iconsConverted < cells) {
        if (const int drawn = drawnCellsAfter(picture, report.iconsConverted))
            warnings << QObject::tr("the picture has room for %1 icons but the list has %2 lines: "
                                    "%3 cells with a picture in them after the last line were left out")
                            .arg(cells)
                            .arg(report.iconsConverted)
                            .arg(drawn);
        return;
    }
    if (const qint64 extra = tail.lines)
        warnings << (tail.complete ? QObject::tr("the list has %1 lines more than the picture has cells: "
                                                 "lines %2 on were not converted")
                                   : QObject::tr("the list has at least %1 lines more than the picture has "
                                                 "cells: lines %2 on were not converted"))
                        .arg(extra)
                        .arg(cells + 1);
}

void addTextWarnings(QStringList &warnings, const QString &packName, const ConversionReport &report,
                     const SmileListReader &list)
{
    const int undecodable = list.firstUndecodableLine();
    // Zero means no such line. A line beyond the last converted one is not in the document, so its
    // bytes are no cause for this warning.
    if (undecodable > 0 && undecodable <= report.iconsConverted)
        warnings << QObject::tr("line %1 of the list holds bytes that are no UTF-8 (is the list saved in "
                                "another code page?): they were written as U+FFFD; iconv converts such a "
                                "list, e.g. for the Cyrillic code page of Windows: iconv -f CP1251 -t UTF-8 "
                                "smiles.txt > smiles-utf8.txt")
                        .arg(undecodable);
    if (report.unholdableLineCount > 0)
        warnings << QObject::tr("characters that XML cannot hold were written as U+FFFD in lines %1 "
                                "of the list")
                        .arg(lineNumbers(report.firstUnholdableLines, report.unholdableLineCount));
    // The pack name is not a line of the list, so the conversion report says nothing about it and
    // it is tested here.
    if (holdsCharacterXmlCannotHold(packName))
        warnings << QObject::tr("characters that XML cannot hold were written as U+FFFD in the pack name");
    if (report.firstIllFormedLine > 0)
        warnings << QObject::tr("with -up, line %1 of the list makes icondef.xml ill-formed")
                        .arg(report.firstIllFormedLine);
}

} // namespace

QStringList packWarnings(const QImage &picture, const QString &packName, const ConversionReport &report,
                         const SmileListReader &list, const ListTail &tail)
{
    // The order of the calls is the order in which the user reads the warnings: the picture's
    // grid, then cells or lines left over, then the text. Report, list and tail must all come from
    // the finished conversion of this same picture, because the counts are compared with its
    // cells.
    QStringList warnings;
    addGridWarnings(warnings, picture);
    addLeftOverWarnings(warnings, picture, report, tail);
    addTextWarnings(warnings, packName, report, list);
    return warnings;
}
