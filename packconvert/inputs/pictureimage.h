// SPDX-License-Identifier: MIT
#ifndef PICTUREIMAGE_H
#define PICTUREIMAGE_H

#include <QImage>

// The image a decoder fills, of a size decodedSizeRefusal let through; the
// run ends for want of memory where it cannot be had.
QImage pictureImage(int width, int height, QImage::Format format);

#endif // PICTUREIMAGE_H
