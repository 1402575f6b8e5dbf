// SPDX-License-Identifier: MIT
#ifndef PACKWARNINGS_H
#define PACKWARNINGS_H

#include <QStringList>

class QImage;
class QString;
class SmileListReader;
struct ConversionReport;

// The lines of the list after the last one converted.
struct ListTail
{
    qint64 lines = 0;
    // False when the count stopped before the end of the list (an endless
    // pipe): then it is a lower bound.
    bool complete = true;
};

// The ways a converted pack came out otherwise than its inputs suggest, one
// sentence each: cells or lines left over, a grid that does not fit the
// picture, list text that is no UTF-8 or that XML cannot hold. Empty for a
// pack whose inputs agree.
QStringList packWarnings(const QImage &picture, const QString &packName, const ConversionReport &report,
                         const SmileListReader &list, const ListTail &tail);

#endif // PACKWARNINGS_H
