// SPDX-License-Identifier: MIT
#include "imageplugins.h"

#include <QCoreApplication>

namespace {

QStringList &hiddenPaths()
{
    static QStringList paths;
    return paths;
}

} // namespace

void hideImagePlugins()
{
    const QStringList paths = QCoreApplication::libraryPaths();
    if (paths.isEmpty())
        return;
    hiddenPaths() = paths;
    QCoreApplication::setLibraryPaths(QStringList());
}

ImagePluginsShown::ImagePluginsShown()
{
    if (hiddenPaths().isEmpty() || !QCoreApplication::libraryPaths().isEmpty())
        return;
    QCoreApplication::setLibraryPaths(hiddenPaths());
    shown = true;
}

ImagePluginsShown::~ImagePluginsShown()
{
    if (shown)
        QCoreApplication::setLibraryPaths(QStringList());
}
