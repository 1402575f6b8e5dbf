// SPDX-License-Identifier: MIT
#ifndef XMLTEXT_H
#define XMLTEXT_H

#include <QString>
#include <QStringView>

// What XML 1.0 makes of a piece of text: which UTF-16 code units it cannot
// hold at all, and whether a text written as it stands keeps a document
// well-formed. The writer's escaping and the converter's warnings both ask
// here, so that the two never disagree about what counts as broken.

// True when the code unit at `at` belongs to no character that an XML 1.0
// document can hold: a C0 control other than TAB, LF and CR, U+FFFE, U+FFFF,
// or a surrogate without its partner (a high one not followed by a low one,
// a low one not preceded by a high one). Both halves of a proper pair pass.
bool isUnitXmlCannotHold(QStringView text, qsizetype at);

// True when escaping the text would replace something with U+FFFD.
bool holdsCharacterXmlCannotHold(const QString &text);

// True when the text, written unescaped as the character content of an
// element of a document without a DTD, keeps that document well-formed: it
// holds no character XML cannot hold, no '<', no "]]>", and every '&' starts
// a reference to one of the five predefined entities or a character
// reference to a character XML can hold.
bool isWellFormedContent(const QString &text);

#endif // XMLTEXT_H
