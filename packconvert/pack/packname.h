// SPDX-License-Identifier: MIT
#ifndef PACKNAME_H
#define PACKNAME_H

#include "outcome.h"

#include <QString>

#include <optional>

// Longest pack name taken, in bytes before its line end; far beyond what a
// file system takes as one name, short enough to read at once.
constexpr int maxPackNameBytes = 4096;

// The pack name as typed: one line of the file descriptor, without its line
// end (LF, or CR LF), decoded as UTF-8. Not a byte after the LF is read: a
// script may hand the rest of its input to the next run (several runs reading
// their names from one file), and a buffered read would take their lines too.
// At most maxPackNameBytes + 1 bytes are read, so an endless stream or a file
// without line ends cannot hold the run up.
struct PackName
{
    QString name;
    // Why the line cannot be a name; empty when it can. A NUL byte would cut
    // the path short where the file system sees it, bytes that are no UTF-8
    // would turn into U+FFFD and make different names alike, and a line that
    // long was never typed as a name.
    QString problem;
};

PackName readPackName(int fileDescriptor);

// Whether a pack may be made under the name typed: a failure when the line
// cannot be a name (its problem), or when it is empty, which would put the
// pack into the root directory.
std::optional<Failure> checkPackName(const PackName &typed);

#endif // PACKNAME_H
