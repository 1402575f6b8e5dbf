// SPDX-License-Identifier: MIT
#include "console.h"

#include <cstdio>

QTextStream console(stdout);
