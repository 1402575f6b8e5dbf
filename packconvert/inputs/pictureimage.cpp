// SPDX-License-Identifier: MIT
#include "inputs/pictureimage.h"

#include "process/outofmemory.h"

QImage pictureImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // Within the decoded size bound the only reason for a null image is a
    // failed allocation.
    if (image.isNull())
        endForWantOfMemory();
    return image;
}
