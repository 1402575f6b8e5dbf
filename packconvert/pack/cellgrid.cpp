// SPDX-License-Identifier: MIT
#include "pack/cellgrid.h"

#include "counted.h"

#include <QImage>

// Cuts a picture into cells using its width alone: a sixteenth of it, rounded down, is the side
// that the count, the rectangles and the check all start from.
int iconSideOf(const QImage &picture)
{
    return picture.width() / cellsPerRow;
}

int cellCountOf(const QImage &picture)
{
    const int side = iconSideOf(picture);
    // Without the guard a zero side would divide. 330 by 50 pixels gives side 20, two rows and 32
    // cells.
    return side > 0 ? cellsPerRow * (picture.height() / side) : 0;
}

QRect cellRectOf(const QImage &picture, int index)
{
    const int side = iconSideOf(picture);
    return QRect((index % cellsPerRow) * side, (index / cellsPerRow) * side, side, side);
}

std::optional<Failure> checkGrid(const QImage &picture, const QString &name)
{
    if (iconSideOf(picture) == 0)
        return Failure{Outcome::PictureTooNarrow, name,
                       counted("%n pixel wide, so its 16 cells to a row have no room",
                               "%n pixels wide, so its 16 cells to a row have no room", picture.width())};
    // Tested after the width, so a count of 0 here can only mean too little height.
    if (cellCountOf(picture) == 0)
        return Failure{Outcome::PictureTooShort, name,
                       counted("%n pixel high, lower than its %1-pixel cells",
                               "%n pixels high, lower than its %1-pixel cells", picture.height())
                           .arg(iconSideOf(picture))};
    return std::nullopt;
}
