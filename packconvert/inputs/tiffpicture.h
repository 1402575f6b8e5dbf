// SPDX-License-Identifier: MIT
#ifndef TIFFPICTURE_H
#define TIFFPICTURE_H

#include "inputs/decodedpicture.h"

#include <QByteArray>

// The first page of a TIFF, decoded by libtiff with the program's own error
// and warning handlers: every complaint refuses the picture, and every strip
// or tile must decode whole. Grey, palette and RGB pages, with or without
// alpha, come out sample for sample (unassociated alpha kept exactly,
// associated alpha undone); other photometrics without alpha through
// libtiff's RGBA reading. frames counts the pages.
Result<DecodedPicture> decodeTiffPicture(const QByteArray &bytes);

#endif // TIFFPICTURE_H
