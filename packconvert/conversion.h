#ifndef CONVERSION_H
#define CONVERSION_H

#include "inputfiles.h"

#include <QString>

#include <optional>

class QIODevice;
class QImage;
class QTextStream;
class XmlEmitter;

// Side of one cell of a smile picture, which holds 16 cells to a row.
// 0 for a picture narrower than 16 pixels, which holds no cell at all.
int iconSideOf(const QImage &picture);

// Path of icon file number iconNumber inside the pack, with native separators.
QString iconPath(const QString &packName, int iconNumber);

// Walks the cells of the picture and the lines of the list side by side:
// each line becomes an icon entry in the document and its cell a numbered PNG
// file in the pack directory. Ends when the picture has no further row of
// cells or the list runs out. The picture must be at least 16 pixels wide.
//
// The text of a smile list open for reading: UTF-8, without a leading
// byte-order mark, which says how the list is encoded and is no part of the
// first code. Bytes that are no UTF-8 become replacement characters, also an
// unfinished character at the very end. Opened in text mode, the list loses
// every carriage return, so CR LF and LF lists read alike.
QString readSmileList(QIODevice &listFile);

// Returns the path of the first icon that could not be saved; the entry of
// that icon is then left unfinished and nothing further is converted. An icon
// whose file would be one of the inputs counts as not saved and is left alone.
std::optional<QString> convertSmiles(const QImage &picture, QTextStream &list,
                                     XmlEmitter &emitter, const QString &packName,
                                     const InputFiles &inputs = InputFiles());

#endif // CONVERSION_H
