// SPDX-License-Identifier: MIT
#ifndef STANDARDSTREAMS_H
#define STANDARDSTREAMS_H

// A standard stream the program was started without (closed by the caller,
// as in "packconvert <&-") gets a stand-in: /dev/null opened the other way
// round, so that every read of standard input and every write of standard
// output fails with "Bad file descriptor", as it does on a closed stream,
// and standard error loses what is written to it. Without the stand-in the
// next file opened, ours or the libraries', would take the number and be
// read or written as that stream. Call first thing, before anything opens a
// file.
void keepStandardStreamsTaken();

#endif // STANDARDSTREAMS_H
