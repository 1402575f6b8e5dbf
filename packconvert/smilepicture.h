// SPDX-License-Identifier: MIT
#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include "outcome.h"

#include <QImage>

class QIODevice;

// Most bytes a smile picture read from a pipe or out of a jar may have; a
// real sheet has a few megabytes at most.
constexpr qint64 maxPictureBytes = qint64(256) << 20;
// Most a picture may take decoded, at four bytes a pixel.
constexpr qint64 maxDecodedPictureBytes = qint64(1) << 30;

// Loads the smile picture from a device open for reading, its format found
// from the content, and vouches for it: a picture is given only when its
// decoder read it whole and undamaged. Otherwise a PictureUnreadable
// failure (without the file, which the caller knows) says why: no known
// format, a format whose damage cannot be told, damage or a cut the decoder
// or a check of the format found, or a size past maxDecodedPictureBytes,
// refused from the header before the pixels take memory. Reads the device
// once from where it stands; one that cannot be rewound is read into memory
// first. With the image plugins hidden (hideImagePlugins), the built-in
// formats are tried alone first. Leaves no setting of the process changed.
Result<QImage> loadSmilePicture(QIODevice &device);

#endif // SMILEPICTURE_H
