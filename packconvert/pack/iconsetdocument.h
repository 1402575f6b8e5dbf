// SPDX-License-Identifier: MIT
#ifndef ICONSETDOCUMENT_H
#define ICONSETDOCUMENT_H

#include <QString>
#include <QStringList>

class XmlEmitter;

// The layout of icondef.xml: the head with the pack name, one icon entry per
// converted list line, and the closing tag of the root.

// The number of an icon as it appears in file names: at least three digits,
// zero-padded (001, 042, 1000).
QString iconNumberText(int iconNumber);
QString iconFileName(int iconNumber);

void writeDocumentHead(XmlEmitter &emitter, const QString &packName);
// An icon entry is written in two halves because the icon's picture is saved
// between its text codes and its object element.
void startIconEntry(XmlEmitter &emitter, const QStringList &textCodes);
void finishIconEntry(XmlEmitter &emitter, int iconNumber);
void writeDocumentEnd(XmlEmitter &emitter);

// The text codes of one smile list line, in the order they are listed in its
// icon entry: every non-empty TAB-separated piece, and then the first piece
// once more when the line held a TAB at all.
QStringList textCodesOfLine(const QString &line);

#endif // ICONSETDOCUMENT_H
