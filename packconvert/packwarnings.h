// SPDX-License-Identifier: MIT
#ifndef PACKWARNINGS_H
#define PACKWARNINGS_H

#include <QStringList>

class QImage;
class QString;
class SmileListReader;
struct ConversionReport;

// The ways a converted pack came out otherwise than its inputs suggest, one
// sentence each: cells or lines left over, a grid that does not fit the
// picture, list text that is no UTF-8 or that XML cannot hold. Empty for a
// pack whose inputs agree. Reads the rest of the list (not more than a few
// megabytes of it) to count the lines no cell had room for.
QStringList packWarnings(const QImage &picture, const QString &packName,
                         const ConversionReport &report, SmileListReader &list);

// Each on a line of its own on standard error, after the program's name.
void writeWarnings(const QStringList &warnings);

#endif // PACKWARNINGS_H
