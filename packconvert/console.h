// SPDX-License-Identifier: MIT
#ifndef CONSOLE_H
#define CONSOLE_H

#include <QTextStream>

// All output of packconvert goes through this one buffered stream over
// standard output. It is a static object so that whatever is still buffered
// is written out at process end, also when the process ends through exit().
extern QTextStream console;

#endif // CONSOLE_H
