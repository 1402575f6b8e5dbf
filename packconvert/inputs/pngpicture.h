// SPDX-License-Identifier: MIT
#ifndef PNGPICTURE_H
#define PNGPICTURE_H

#include "inputs/decodedpicture.h"
#include "outcome.h"

#include <QByteArray>

// A PNG decoded by libpng with the settings made for hostile files: every
// chunk's CRC checked, critical and ancillary alike, IEND required, every
// palette index within PLTE, zlib's checksum checked, any warning a refusal.
// Only the chunks a picture's pixels need are kept (IHDR, PLTE, tRNS, IDAT),
// so no chunk takes more than a few kilobytes. The pixels come out exactly
// as stored: 16-bit samples stay 16-bit, tRNS becomes straight alpha.
Result<DecodedPicture> decodePngPicture(const QByteArray &bytes);

#endif // PNGPICTURE_H
