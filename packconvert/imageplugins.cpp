// SPDX-License-Identifier: MIT
#include "imageplugins.h"

#include "outcome.h"
#include "outofmemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSet>

#include <cerrno>

#include <dirent.h>

namespace {

QStringList &hiddenPaths()
{
    static QStringList paths;
    return paths;
}

// The files in a directory of plugins; none when there is no such directory.
// Listed here rather than through QDir, which takes a directory it cannot
// open for an empty one, and closed before the first is loaded, which needs
// a descriptor of its own.
Result<QStringList> pluginFiles(const QString &directory)
{
    DIR *const listing = ::opendir(QFile::encodeName(directory).constData());
    if (!listing && errno == ENOMEM)
        endForWantOfMemory();
    if (!listing && (errno == EMFILE || errno == ENFILE))
        return Failure{Outcome::PictureUnreadable, QString(), qt_error_string(errno)};
    QStringList files;
    while (const dirent *entry = listing ? ::readdir(listing) : nullptr) {
        if (entry->d_name[0] != '.')
            files << directory + QFile::decodeName(entry->d_name);
    }
    if (listing)
        ::closedir(listing);
    return files;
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

std::optional<QString> imagePluginsUnloadable()
{
    QSet<QByteArray> formats;
    for (const QString &path : QCoreApplication::libraryPaths()) {
        const Result<QStringList> files = pluginFiles(path + QStringLiteral("/imageformats/"));
        if (!files)
            return files.failure().reason;
        for (const QString &file : *files) {
            QPluginLoader plugin(file);
            // The system's loader says why in words of its own: the mapping
            // of a segment fails where the address space runs out.
            const QString why = plugin.load() ? QString() : plugin.errorString();
            if (why.contains(QLatin1String("failed to map segment")) || why.contains(qt_error_string(ENOMEM)))
                endForWantOfMemory();
            if (why.contains(qt_error_string(EMFILE)))
                return qt_error_string(EMFILE);
            const QJsonArray keys =
                plugin.metaData().value(QLatin1String("MetaData"))[QLatin1String("Keys")].toArray();
            for (const QJsonValue &key : keys)
                formats << key.toString().toUtf8();
        }
    }
    // Loaded here, yet not known to the image library: its own loading
    // failed, which only a shortage of memory explains by now.
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats.remove(format);
    if (!formats.isEmpty())
        endForWantOfMemory();
    return std::nullopt;
}
