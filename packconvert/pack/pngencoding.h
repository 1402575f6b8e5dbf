// SPDX-License-Identifier: MIT
#ifndef PNGENCODING_H
#define PNGENCODING_H

#include <QByteArray>
#include <QImage>

// Encodes a picture as PNG in memory, pixel for pixel as it holds them: 1-bit
// and 8-bit palettes (alpha in the colour table kept), grey of 8 and 16 bits,
// RGB and straight RGBA of 8 and 16 bits a channel. Any other pixel format is
// first converted to the nearest of those that loses nothing. Rows are not
// filtered: icons compress better and far faster so. Its resolution and
// colour space go along; its text does not. Empty for a null picture; memory
// running out ends the run.
QByteArray encodePng(const QImage &picture);

#endif // PNGENCODING_H
