// SPDX-License-Identifier: MIT
#ifndef BUILTINPICTURE_H
#define BUILTINPICTURE_H

#include "inputs/decodedpicture.h"
#include "outcome.h"

#include <QByteArray>

// The formats the image library's built-in readers decode, each asked for by
// name (never a plugin), with the checks their readers leave out: what the
// format defines as damage, and a cut the reader would fill without a word.

// BMP, uncompressed or with bit fields; its rows all there, channels of
// fewer than 8 bits widened to the full range (31 of 5 bits is 255). A
// compressed BMP is refused whole: its data can end its rows early.
Result<DecodedPicture> decodeBmpPicture(const QByteArray &bytes);

// PBM, PGM and PPM, raw or plain (a final line end not needed); every
// sample at most the maximum its header declares.
Result<DecodedPicture> decodePnmPicture(const QByteArray &bytes);

// XPM, ending with its closing "};", every pixel's key in its colour table
// and every colour one that names a colour.
Result<DecodedPicture> decodeXpmPicture(const QByteArray &bytes);

#endif // BUILTINPICTURE_H
