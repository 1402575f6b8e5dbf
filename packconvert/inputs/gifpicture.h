// SPDX-License-Identifier: MIT
#ifndef GIFPICTURE_H
#define GIFPICTURE_H

#include "inputs/decodedpicture.h"

#include <QByteArray>

// A GIF decoded by giflib, plain, interlaced or animated: every frame is
// read to its last pixel and checked (inside the logical screen, every
// colour index within its colour table); the picture is the first frame on
// its screen, frames counts them all.
Result<DecodedPicture> decodeGifPicture(const QByteArray &bytes);

#endif // GIFPICTURE_H
