// SPDX-License-Identifier: MIT
#ifndef INPUTFILE_H
#define INPUTFILE_H

#include "outcome.h"

#include <QFile>

#include <memory>
#include <optional>
#include <sys/types.h>

// Everything from where the device stands to its end; the reason when a read
// fails, or, over the bound, when there is more than maxBytes (an endless
// pipe). Memory grows with what was read, not with the bound.
Reasoned<QByteArray> readAtMost(QIODevice &device, qint64 maxBytes);
// The reason an input over maxBytes is refused with.
Reason sizeBoundReason(qint64 maxBytes);

// Which file on disk a file is, whatever name it is reached by.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Opens one input of a run read-only, to be read from that one opening to
// the end of the run: a pipe or FIFO cannot be opened a second time without
// hanging, and a regular file may be replaced by another in between. A
// failure in the system's words (missing, unreadable, a directory, out of
// descriptors).
// The path's bytes are the name's (fileNameBytes), so that a name that is
// no UTF-8 opens that very file.
Reasoned<std::unique_ptr<QFile>> openInput(const QString &path);

// A regular file stands at the path (followed through links).
bool isRegularFileAt(const QString &path);

std::optional<FileIdentity> identityOf(const QFile &file);

#endif // INPUTFILE_H
