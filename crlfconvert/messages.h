// SPDX-License-Identifier: MIT
#ifndef CRLFCONVERT_MESSAGES_H
#define CRLFCONVERT_MESSAGES_H

// What crlfconvert says. A copy that succeeds says nothing; the help and the
// version go to standard output, asked for; everything else to standard
// error, each line after the program's name, so that a script's own output
// stays clean.
namespace crlfconvert {

// False when standard output could not take the text.
bool printUsage();
bool printVersion();

// "crlfconvert: usage: ..." for a command line that names no two files.
void reportUsageError();

// "crlfconvert: error: FILE: REASON".
void reportError(const char *file, const char *reason);
// The same, with the system's words for errorNumber as the reason.
void reportSystemError(const char *file, int errorNumber);

} // namespace crlfconvert

#endif // CRLFCONVERT_MESSAGES_H
