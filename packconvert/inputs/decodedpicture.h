// SPDX-License-Identifier: MIT
#ifndef DECODEDPICTURE_H
#define DECODEDPICTURE_H

#include "outcome.h"

#include <QImage>

#include <optional>

// Most a picture may take decoded, whatever its format and depth.
constexpr qint64 maxDecodedPictureBytes = qint64(1) << 30;

// A smile picture as its format's decoder gave it: the pixels exactly as the
// file holds them (straight alpha, channels widened to the image's depth),
// and what the file says beyond them that the run warns about.
struct DecodedPicture
{
    QImage image;
    // Frames the file holds; the image is the first, composed as the format
    // says. Every frame was decoded and found whole.
    int frames = 1;
    // The file asks for the picture to be shown turned or mirrored (a JPEG's
    // EXIF orientation); it is cut as stored.
    bool turnAsked = false;
};

// The refusal of a picture whose header declares more than
// maxDecodedPictureBytes at bytesPerPixel, named with its size and the
// limit; nothing when it fits. Asked before any pixel takes memory.
std::optional<Failure> decodedSizeRefusal(qint64 width, qint64 height, int bytesPerPixel);

#endif // DECODEDPICTURE_H
