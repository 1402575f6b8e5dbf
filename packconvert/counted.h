// SPDX-License-Identifier: MIT
#ifndef COUNTED_H
#define COUNTED_H

#include <QString>

// A translatable text about a count, with "%n" standing for the count: `one`
// for a count of 1, `many` for any other. Qt fills in %n, but with no
// translation installed it keeps the source text as it stands, so the English
// singular has to be a source text of its own.
QString counted(const char *one, const char *many, qint64 count);

#endif // COUNTED_H
