// SPDX-License-Identifier: MIT
#include "imageplugins.h"

#include "outofmemory.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QStringList &hiddenPaths()
{
    static QStringList paths;
    return paths;
}

// Room for a plugin and the libraries it brings in; a process that has not
// this much address space left is out of memory for loading them.
const std::size_t pluginRoom = std::size_t(16) << 20;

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

std::optional<QString> imagePluginsUnloadable()
{
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return qt_error_string(errno);
    ::close(descriptor);
    void *const room =
        ::mmap(nullptr, pluginRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        endForWantOfMemory();
    ::munmap(room, pluginRoom);
    return std::nullopt;
}
