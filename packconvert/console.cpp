#include "console.h"

#include <cstdio>

QTextStream console(stdout);
