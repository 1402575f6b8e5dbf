// SPDX-License-Identifier: MIT
#ifndef UNFINISHEDFILES_H
#define UNFINISHEDFILES_H

#include <QByteArray>

// A run ended by the user (Ctrl-C: SIGINT; kill: SIGTERM; a closed terminal:
// SIGHUP) leaves no file of the pack cut short: the file being written is
// removed, and the run then ends by the same signal, so that the shell and
// scripts see why it ended. Icons written whole stay.

// Takes over SIGINT, SIGTERM and SIGHUP, unless the caller has them ignored
// (nohup, a background job of a shell without job control). Call once at
// start, before any other thread exists.
void removeUnfinishedFilesOnInterrupt();

// The files of a pack that can be in the making at once.
enum class UnfinishedFile { Icon, Document };

// From now until finished(), a signal removes the file of that name in the
// directory (an open descriptor): call before the file is created.
void unfinished(UnfinishedFile file, int directory, const QByteArray &name);
// The file is whole, or removed already: a signal leaves it alone.
void finished(UnfinishedFile file);

#endif // UNFINISHEDFILES_H
