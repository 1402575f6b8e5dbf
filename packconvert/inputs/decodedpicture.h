// SPDX-License-Identifier: MIT
#ifndef DECODEDPICTURE_H
#define DECODEDPICTURE_H

#include "outcome.h"

#include <QImage>

#include <optional>

// Most a picture may take decoded, whatever its format and depth.
constexpr qint64 maxDecodedPictureBytes = qint64(1) << 30;

// A smile picture as its format's decoder gave it: the pixels exactly as the
// file holds them (straight alpha, channels widened to the image's depth, in
// one of the formats isDecodedPictureFormat() names), and what the file says
// beyond them that the run warns about.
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

// The formats decoders hand pictures out in, which the icon encoder writes
// as they are: Mono, Indexed8, Grayscale8 and 16, RGB32, ARGB32 (straight
// alpha), RGBA64 and RGBX64.
bool isDecodedPictureFormat(QImage::Format format);

// The refusal of a picture whose header declares more than
// maxDecodedPictureBytes at bytesPerPixel, named with its size and the
// limit; nothing when it fits. Asked before any pixel takes memory.
std::optional<Failure> decodedSizeRefusal(qint64 width, qint64 height, int bytesPerPixel);
// The same, at the whole bytes a pixel of that format takes.
std::optional<Failure> decodedSizeRefusal(qint64 width, qint64 height, QImage::Format format);

// Most the frames of an animation may take decoded together, each counted
// at the size it is decoded to. Every frame is decoded to be checked, and a
// frame of a few bytes may decode to the whole bound of a picture: without
// this a small file could keep the run decoding for hours.
constexpr qint64 maxDecodedFramesBytes = qint64(4) << 30;

// The refusal of an animation whose frames, up to and with the one about to
// be decoded, take more than maxDecodedFramesBytes; nothing while they fit.
std::optional<Failure> decodedFramesRefusal(int frames, qint64 bytes);

#endif // DECODEDPICTURE_H
