// SPDX-License-Identifier: MIT
#ifndef PACKNAME_H
#define PACKNAME_H

#include "outcome.h"

#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// Longest pack name taken, in bytes before its line end; far beyond what a
// file system takes as one name, short enough to read at once.
constexpr int maxPackNameBytes = 4096;

// Reads one byte of standard input into *byte: 1, 0 at its end, -1 with
// errno set on a failure. The process side gives it (it waits where the
// caller left the stream non-blocking).
using ByteReader = std::function<ssize_t(char *byte)>;

// The pack name as typed: one line read byte by byte, without its line
// end (LF, or CR LF), decoded as UTF-8. Not a byte after the LF is read: a
// script may hand the rest of its input to the next run (several runs reading
// their names from one file), and a buffered read would take their lines too.
// At most maxPackNameBytes + 1 bytes are read, so an endless stream or a file
// without line ends cannot hold the run up.
//
// A failure (unusable name, naming standard input) when the line cannot be a
// name: a NUL byte would cut the path short where the file system sees it,
// bytes that are no UTF-8 would turn into U+FFFD and make different names
// alike, and a line that long was never typed as a name. A stream that fails
// (closed, say) gives no name, not an empty one.
Result<QString> readPackName(const ByteReader &readByte);

// Whether a pack may be made under the name typed: a failure when it is
// empty, or when it names no directory of its own ("/", ".", "..", or a path
// whose last component is "." or ".."), which would put the pack's files
// among the files of a directory that holds other things.
std::optional<Failure> checkPackName(const QString &name);

// The name begins or ends with a blank, which is kept, but hard to see.
bool hasBlankAtEnd(const QString &name);

// The name begins with "~", which no shell expanded at the prompt.
bool startsWithTilde(const QString &name);

#endif // PACKNAME_H
