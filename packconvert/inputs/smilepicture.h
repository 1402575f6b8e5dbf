// SPDX-License-Identifier: MIT
#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include "inputs/decodedpicture.h"
#include "outcome.h"

#include <QImage>

class QIODevice;

// Most bytes a smile picture read from a pipe or out of a jar may have; a
// real sheet has a few megabytes at most.
constexpr qint64 maxPictureBytes = qint64(256) << 20;

// Qt's plugins, the image format plugins among them, hidden from here on:
// reading a PNG or BMP and writing a PNG need none of them, and the image
// library loads every format plugin the first time it is asked for any
// format, which costs more than converting a typical pack. Putting the paths
// back later would make Qt scan them again there and then, so they stay
// hidden; a picture in no built-in format shows them for its own reading.
// Main thread only.
void hideImagePlugins();

// The smile picture on a device, its format found from the content, given
// only when its decoder read it whole and undamaged; otherwise the reason:
// no known format, one whose damage cannot be told, damage or a cut, or a
// size past maxDecodedPictureBytes (told from the header, before the pixels
// take memory). A pipe is read into memory first. Leaves no setting of the
// process changed.
Result<QImage> loadSmilePicture(QIODevice &device);

#endif // SMILEPICTURE_H
