// SPDX-License-Identifier: MIT
#include "memoryshortage.h"

#include "outofmemory.h"

#include <cerrno>

QImage decodedUnlessOutOfMemory(const std::function<QImage()> &decode)
{
    // A failed allocation leaves ENOMEM in errno, and the image library hands
    // back a null picture, as for a broken file: errno tells the two apart.
    errno = 0;
    QImage picture = decode();
    if (picture.isNull() && errno == ENOMEM)
        endForWantOfMemory();
    return picture;
}
