// SPDX-License-Identifier: MIT
#ifndef MEMORYSHORTAGE_H
#define MEMORYSHORTAGE_H

#include <QImage>

#include <functional>

// The picture the decode gives. When it gave a null picture because an
// allocation failed, which the image library reports only as an unreadable
// picture, the run ends there for want of memory (see outofmemory.h).
QImage decodedUnlessOutOfMemory(const std::function<QImage()> &decode);

#endif // MEMORYSHORTAGE_H
