// SPDX-License-Identifier: MIT
#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include <QIODevice>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// Loads the smile picture, its format found from the file's content. Null
// when the file is missing, unreadable or in no format the image library
// knows. With the image plugins hidden (hideImagePlugins), the built-in
// formats are tried alone first and the plugins only for a picture none of
// them reads. Leaves no setting of the process changed.
QImage loadSmilePicture(const QString &fileName);

// The same from a device that open() hands out anew for every attempt (a
// sequential one, an entry of a jar, is read only once); nullptr from it
// counts as unreadable.
QImage loadSmilePicture(const std::function<std::unique_ptr<QIODevice>()> &open);

#endif // SMILEPICTURE_H
