// SPDX-License-Identifier: MIT
#ifndef UNFINISHEDFILES_H
#define UNFINISHEDFILES_H

// A run ended by the user (Ctrl-C: SIGINT; kill: SIGTERM; a closed terminal:
// SIGHUP) leaves nothing of a file in the making: where the pack's file
// system has no unnamed files, its temporary name is removed, and the run
// then ends by the same signal, so that the shell and scripts see why it
// ended. Files of the pack written whole stay.

// Takes over SIGINT, SIGTERM and SIGHUP, unless the caller has them ignored
// (nohup, a background job of a shell without job control). Call once at
// start, before any other thread exists, from the thread that writes the
// pack's files: whichever thread the system hands a signal to, the names
// are removed on that one.
void removeUnfinishedFilesOnInterrupt();

// From now until keepOnInterrupt(slot), a signal removes the file of that
// name in the directory (an open descriptor): a temporary name of the pack,
// which one slot (of two) holds at a time. Call before the file is created.
void removeOnInterrupt(int slot, int directory, const char *name);
// The name is gone or given up: a signal leaves that slot alone.
void keepOnInterrupt(int slot);

#endif // UNFINISHEDFILES_H
