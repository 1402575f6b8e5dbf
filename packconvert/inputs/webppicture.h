// SPDX-License-Identifier: MIT
#ifndef WEBPPICTURE_H
#define WEBPPICTURE_H

#include "inputs/decodedpicture.h"

#include <QByteArray>

// A WebP decoded by libwebp, lossy or lossless, with or without alpha
// (kept straight), still or animated: an animation's every frame is decoded,
// the picture is the first on its canvas, and frames counts them all. The
// verdict on damage is libwebp's.
Result<DecodedPicture> decodeWebpPicture(const QByteArray &bytes);

#endif // WEBPPICTURE_H
