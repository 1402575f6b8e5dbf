// SPDX-License-Identifier: MIT
#ifndef FILENAME_H
#define FILENAME_H

#include <QByteArray>
#include <QString>

// A file name of the command line is bytes, not text: it need not be UTF-8,
// and Qt's own decoding turns every byte that is none into U+FFFD, so that
// s\xff.png would open s\u{FFFD}.png, or nothing. Here a byte that is no part
// of a UTF-8 character becomes the lone surrogate U+DC00 + byte (as Python's
// "surrogateescape" does), which no UTF-8 text holds; the way back gives the
// very bytes again. Everything else is the UTF-8 text it reads as.
QString fileNameFromBytes(const QByteArray &bytes);
QByteArray fileNameBytes(const QString &name);

// A name as standard error shows it: as it is, unless it holds a character
// that would break the line or play tricks with the terminal (a control
// character, C0, DEL or C1, a line or paragraph separator, a bidirectional
// override) or a byte that is no UTF-8; then in the shell's $'...' form
// (\n, \t, \r, \xHH for a byte, \uHHHH, \' and \\), as coreutils quotes
// names, so that it can be pasted back.
QString shownName(const QString &name);

// A name as it must be typed to a shell, for a command a message suggests:
// as it is when it holds only letters, digits and . / _ + , : @ % = - (and
// ~ other than first); in the $'...' form where shownName needs it; quoted
// with '...' otherwise, so that no $(...), ;, blank or quote in it is run.
QString shellWord(const QString &name);

#endif // FILENAME_H
