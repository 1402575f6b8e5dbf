// SPDX-License-Identifier: MIT
#ifndef OUTOFMEMORY_H
#define OUTOFMEMORY_H

// Ends the run for want of memory, right where the shortage is seen: one
// line, "packconvert: out of memory", on standard error and exit code 6.
// Nothing is unwound through the libraries, which do not promise to survive
// that, and nothing is allocated on the way out. Safe to call from any thread.
[[noreturn]] void endForWantOfMemory();

// Keeps a copy of standard error for that line, so that it reaches the user
// also while standard error is silenced. Call once, before any other thread
// starts; until then the line goes to standard error itself. Takes a file
// descriptor, which under a tight limit the start of the libraries needs
// more: without one, the line still goes to standard error.
void keepStandardErrorForShortage();

// The descriptor that line goes to: the copy, or standard error itself.
int shortageLineDescriptor();

#endif // OUTOFMEMORY_H
