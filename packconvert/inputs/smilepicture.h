// SPDX-License-Identifier: MIT
#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include "inputs/decodedpicture.h"
#include "outcome.h"

#include <QByteArray>

class QIODevice;

// Most bytes a smile picture may have, as a file, from a pipe or out of a
// jar; a real sheet has a few megabytes at most.
constexpr qint64 maxPictureBytes = qint64(256) << 20;

// The smile picture on a device, read whole into memory first, its format
// found from the content; given only when the library made for that format
// decoded it whole and undamaged. Otherwise the reason: a read error, more
// than maxPictureBytes, no known format, one refused whole, damage or a cut,
// or a size past maxDecodedPictureBytes (told from the header, before the
// pixels take memory).
Result<DecodedPicture> loadSmilePicture(QIODevice &device);

// How many of a file's first bytes tell whether it is a picture.
constexpr qsizetype pictureSignatureBytes = 18;

// Whether a file's first bytes are a picture's, by the signatures of the
// table of formats that have one no text starts with (PNG, GIF, JPEG, BMP,
// WebP, TIFF): a picture named where the list belongs. A BMP needs the size
// of a known info header too, as "BM" alone may start a code.
bool startsLikePicture(const QByteArray &firstBytes);

// The same for a picture already in memory.
Result<DecodedPicture> decodeSmilePicture(const QByteArray &bytes);

#endif // SMILEPICTURE_H
