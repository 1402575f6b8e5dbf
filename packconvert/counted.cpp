// SPDX-License-Identifier: MIT
#include "counted.h"

#include <QObject>

#include <climits>

QString counted(const char *one, const char *many, qint64 count)
{
    // A count above INT_MAX is shown as INT_MAX, since tr takes an int.
    return QObject::tr(count == 1 ? one : many, nullptr, int(qMin<qint64>(count, INT_MAX)));
}
