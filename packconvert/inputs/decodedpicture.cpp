// SPDX-License-Identifier: MIT
#include "inputs/decodedpicture.h"

#include <QObject>

#include <cmath>

// Settles which pixel formats count as decoded and turns declared sizes into refusals before
// memory is spent. Both decodedSizeRefusal overloads end in one test, the format one first
// rounding bits up to whole bytes. decodedFramesRefusal judges a running total that its caller
// keeps.
bool isDecodedPictureFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64: return true;
    default: return false;
    }
}

std::optional<Failure> decodedSizeRefusal(qint64 width, qint64 height, QImage::Format format)
{
    // Mono's 1 bit gives (1 + 7) / 8 = 1 byte, so it is counted at eight times its packed size.
    return decodedSizeRefusal(width, height, (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8);
}

std::optional<Failure> decodedSizeRefusal(qint64 width, qint64 height, int bytesPerPixel)
{
    // A negative size counts as empty and is not refused here.
    width = qMax<qint64>(width, 0);
    height = qMax<qint64>(height, 0);
    // Compared by division: a header's width times its height can be past
    // 64 bits.
    const qint64 maxPixels = maxDecodedPictureBytes / bytesPerPixel;
    // Zero width is tested first, as it would divide by zero. At 4 bytes a pixel, 16384 x 16384
    // just fits.
    if (width == 0 || height <= maxPixels / width)
        return std::nullopt;
    // Rounded up, so 16384 x 16385 at 4 bytes reads as 1025 MiB, not as the limit itself.
    const double mebibytes = std::ceil(double(width) * double(height) * bytesPerPixel / double(1 << 20));
    return pictureUnreadable(
        QObject::tr("%1 x %2 pixels, %3 MiB decoded: more than the %4 MiB a picture may take")
            .arg(width)
            .arg(height)
            .arg(mebibytes, 0, 'f', 0)
            .arg(maxDecodedPictureBytes >> 20));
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
