// SPDX-License-Identifier: MIT
#ifndef MEMORYSHORTAGE_H
#define MEMORYSHORTAGE_H

#include <QImage>

#include <cstddef>
#include <functional>

// A run that runs out of memory ends with one message and its own exit code,
// wherever the shortage strikes. The image library does not always say so by
// an exception, and what it creates on first use (its logging, its PNG
// writer) cannot survive being created when memory is already short, least
// of all on an encoding thread; what is here makes both safe.

// Creates, on the calling (main) thread and while memory is plentiful, what
// the image library would otherwise create lazily when it first complains or
// first encodes, and turns its messages off, so that a complaint about
// missing memory needs none. Under an address-space limit, also keeps the
// allocator from reserving a region of its own for every thread. Call once at
// start, before any other thread exists.
void prepareForMemoryShortage();

// The picture decode gives, or std::bad_alloc when it gave a null picture
// because an allocation failed: the image library reports that as an
// unreadable picture.
QImage decodedUnlessOutOfMemory(const std::function<QImage()> &decode);

// How many of wanted helper threads, each using about workingBytes besides
// its stack, fit into the address space the process may still take, keeping
// enough for the calling thread; wanted when there is no limit.
unsigned affordableHelperThreads(unsigned wanted, std::size_t workingBytes);

#endif // MEMORYSHORTAGE_H
