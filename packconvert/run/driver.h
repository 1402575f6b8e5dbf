// SPDX-License-Identifier: MIT
#ifndef DRIVER_H
#define DRIVER_H

#include "outcome.h"

#include <QStringList>

// One whole run of packconvert: banner, command line, loading of the smile
// picture and the smile list, then the pack. Every failure has been reported
// on the console by the time the outcome is returned.
// Needs an application object to exist.
Outcome runPackConvert(const QStringList &arguments);

#endif // DRIVER_H
