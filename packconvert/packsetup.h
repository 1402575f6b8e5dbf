#ifndef PACKSETUP_H
#define PACKSETUP_H

#include "outcome.h"

#include <QString>

class QFile;
class QImage;
struct CommandLine;

// Path of the pack's definition document, with native separators.
QString documentPath(const QString &packName);

// Asks for the pack name, makes the pack directory, writes icondef.xml
// around the converted smile list and checks that all of it reached the disk.
// The picture must be at least 16 pixels wide and the list open for reading.
// Neither input is ever written over, even when it lies in the pack directory.
Outcome writePack(const CommandLine &commandLine, const QImage &picture, QFile &listFile);

#endif // PACKSETUP_H
