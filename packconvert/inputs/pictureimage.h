// SPDX-License-Identifier: MIT
#ifndef PICTUREIMAGE_H
#define PICTUREIMAGE_H

#include "outcome.h"

#include <QImage>

#include <optional>

// The image a decoder fills, of a size decodedSizeRefusal let through; the
// run ends for want of memory where it cannot be had.
QImage pictureImage(int width, int height, QImage::Format format);

// Most the frames of an animation may take decoded together, each counted
// at the size it is decoded to. Every frame is decoded to be checked, and a
// frame of a few bytes may decode to the whole bound of a picture: without
// this a small file could keep the run decoding for hours.
constexpr qint64 maxDecodedFramesBytes = qint64(4) << 30;

// The refusal of an animation whose frames, up to and with the one about to
// be decoded, take more than maxDecodedFramesBytes; nothing while they fit.
std::optional<Failure> decodedFramesRefusal(int frames, qint64 bytes);

#endif // PICTUREIMAGE_H
