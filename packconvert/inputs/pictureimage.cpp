// SPDX-License-Identifier: MIT
#include "inputs/pictureimage.h"

#include "process/outofmemory.h"

#include <QObject>

#include <cmath>

QImage pictureImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // Within the decoded size bound the only reason for a null image is a
    // failed allocation.
    if (image.isNull())
        endForWantOfMemory();
    return image;
}

std::optional<Failure> decodedFramesRefusal(int frames, qint64 bytes)
{
    if (bytes <= maxDecodedFramesBytes)
        return std::nullopt;
    return pictureUnreadable(
        QObject::tr("%1 frames that decode to %2 MiB together: more than the %3 MiB an animation's "
                    "frames may take")
            .arg(frames)
            .arg(std::ceil(double(bytes) / double(1 << 20)), 0, 'f', 0)
            .arg(maxDecodedFramesBytes >> 20));
}
