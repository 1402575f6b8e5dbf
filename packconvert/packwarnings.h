// SPDX-License-Identifier: MIT
#ifndef PACKWARNINGS_H
#define PACKWARNINGS_H

#include <QList>
#include <QString>
#include <QStringList>

class QImage;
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

// Where the list came from, for the commands a warning suggests: a file, or
// the entry of a jar (then file is the jar).
struct ListOrigin
{
    QString file;
    QString entry; // empty for a plain file
    // What names the picture on the command line, for the run to suggest.
    QString pictureArgument = QStringLiteral("smiles.png");
};

// The ways a converted pack came out otherwise than its inputs suggest, one
// sentence each: cells or lines left over, a grid that does not fit the
// picture, codes given to cells that show nothing, list text that is no
// UTF-8 (with the commands that convert it) or that XML cannot hold. Empty
// for a pack whose inputs agree.
QStringList packWarnings(const QImage &picture, const QString &packName, const ConversionReport &report,
                         const SmileListReader &list, const ListTail &tail, const ListOrigin &origin);

// Icons of an earlier pack beyond this one's last (their numbers, ascending)
// stand beside a document that does not list them; empty for none.
QStringList earlierIconWarnings(const QList<int> &earlier);

// The pack went into a directory that held one already.
QString replacedPackWarning(const QString &packName);

#endif // PACKWARNINGS_H
