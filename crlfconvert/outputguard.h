// SPDX-License-Identifier: MIT
#ifndef CRLFCONVERT_OUTPUTGUARD_H
#define CRLFCONVERT_OUTPUTGUARD_H

#include <cstdio>

// How crlfconvert meets the signals that would otherwise end it in the
// middle of a copy.
namespace crlfconvert {

// A reader that went away (SIGPIPE) or a file size limit reached (SIGXFSZ)
// makes the write fail with the system's reason, reported as any failed
// write is, instead of ending the program without a word.
void failWritesInsteadOfDying();

// Opens path as fopen(path, "wb") does. When it opens a regular file, a
// SIGINT, SIGTERM or SIGHUP from then until releaseOutput() removes that
// file, which would otherwise stay cut short, before the program ends by the
// same signal. A signal that was ignored when the program started (nohup)
// stays ignored. Null, with errno set, when the open fails.
std::FILE *openGuardedOutput(const char *path);

// The copy is over: the file stays, whatever signal comes now.
void releaseOutput();

} // namespace crlfconvert

#endif // CRLFCONVERT_OUTPUTGUARD_H
