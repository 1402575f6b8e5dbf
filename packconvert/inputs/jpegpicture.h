// SPDX-License-Identifier: MIT
#ifndef JPEGPICTURE_H
#define JPEGPICTURE_H

#include "inputs/decodedpicture.h"

#include <QByteArray>

// A JPEG decoded by libjpeg: grey, colour or Adobe CMYK, sequential or
// progressive. Any warning of the library (corrupt data, a scan that stops
// early, data that ends before its end marker) refuses the picture, as does
// a progressive picture whose scans leave coefficients unsent. An EXIF
// orientation other than the stored one sets turnAsked.
Result<DecodedPicture> decodeJpegPicture(const QByteArray &bytes);

#endif // JPEGPICTURE_H
