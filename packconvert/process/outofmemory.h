// SPDX-License-Identifier: MIT
#ifndef OUTOFMEMORY_H
#define OUTOFMEMORY_H

// Ends the run for want of memory, right where the shortage is seen: one
// line, "packconvert: out of memory", on standard error and exit code 6.
// Nothing is unwound through the libraries, which do not promise to survive
// that, and nothing is allocated on the way out. Safe to call from any thread.
[[noreturn]] void endForWantOfMemory();

#endif // OUTOFMEMORY_H
