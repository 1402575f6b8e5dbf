// SPDX-License-Identifier: MIT
#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include <QImage>
#include <QString>

class QIODevice;

// Most bytes a smile picture read from a pipe or out of a jar may have; a
// real sheet has a few megabytes at most.
constexpr qint64 maxPictureBytes = qint64(256) << 20;

// Loads the smile picture from a device open for reading, its format found
// from the content. Null, with *error saying why, when the content is in no
// format the image library knows, is damaged, or ends before what its header
// declares (a file cut short, which the image library would otherwise fill
// up with black). With the image plugins hidden (hideImagePlugins), the
// built-in formats are tried alone first and the plugins only for a picture
// none of them reads. Reads the device once from where it stands; a device
// that cannot be rewound is first read into memory, so the plugins get it
// too. Leaves no setting of the process changed.
QImage loadSmilePicture(QIODevice &device, QString *error);

// The same from a file.
QImage loadSmilePicture(const QString &fileName, QString *error = nullptr);

#endif // SMILEPICTURE_H
