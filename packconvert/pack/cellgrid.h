// SPDX-License-Identifier: MIT
#ifndef CELLGRID_H
#define CELLGRID_H

#include "outcome.h"

#include <QRect>

#include <optional>

class QImage;

// The grid of a smile picture: square cells, 16 to a row, read row by row.
constexpr int cellsPerRow = 16;

// Side of one cell; 0 for a picture narrower than 16 pixels, which holds no
// cell at all.
int iconSideOf(const QImage &picture);

// Number of whole cells in the picture; 0 for a picture narrower than 16 pixels.
int cellCountOf(const QImage &picture);

// Where cell index (from 0, in reading order) lies in the picture.
QRect cellRectOf(const QImage &picture, int index);

// A picture must hold at least one whole cell: a failure naming it (as name)
// when it is too narrow for a row of cells or too low for one row.
std::optional<Failure> checkGrid(const QImage &picture, const QString &name);

#endif // CELLGRID_H
