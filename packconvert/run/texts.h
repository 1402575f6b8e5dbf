// SPDX-License-Identifier: MIT
#ifndef TEXTS_H
#define TEXTS_H

#include "outcome.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

// Everything the user of packconvert sees, in one place: the console's own
// texts on standard output, and the program's words on standard error.

// All output of packconvert goes through this one buffered stream over
// standard output. It is a static object so that whatever is still buffered
// is written out at process end, also when the process ends through exit().
extern QTextStream console;

void writeBanner();
void printUsage(const QString &programName);
// After the usage, for "--help": the jar forms, the version, where the pack
// name comes from, and the manual.
void printMoreHelp(const QString &programName);
// "packconvert (smileconvert) X.Y.Z" and a line end.
void printVersion();
// The prompt for the pack name, flushed: a user who cannot see it does not
// know the run waits for a name. A failure when standard output refused it.
std::optional<Failure> writePrompt();

// The pack name has been read: where the terminal echoed it, its line end
// ended the prompt's line; otherwise the next line on standard error starts
// on a line of its own.
void promptAnswered();

// A failure as the user sees it: the usage where it lies in what the command
// line named, its console message, and its line on standard error.
void reportFailure(const QString &programName, const Failure &failure);

// Standard error carries the program's own words only, each line after its
// name: "packconvert: warning: ..." about a pack written whole but otherwise
// than its inputs suggest, and "packconvert: error: FILE: REASON" (from
// reportFailure) for the one failure that ended a run.
void writeWarnings(const QStringList &warnings);

// Why standard output did not take everything written to the console so far
// (a text stream keeps the first failure); nothing when it did.
std::optional<Failure> outputFailure();

#endif // TEXTS_H
