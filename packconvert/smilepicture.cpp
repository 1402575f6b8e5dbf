#include "smilepicture.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Hides the format plugins while it lives, and puts their paths back after.
class PluginsHidden
{
public:
    PluginsHidden() : paths(QCoreApplication::libraryPaths())
    {
        QCoreApplication::setLibraryPaths(QStringList());
    }
    ~PluginsHidden() { QCoreApplication::setLibraryPaths(paths); }

    PluginsHidden(const PluginsHidden &) = delete;
    PluginsHidden &operator=(const PluginsHidden &) = delete;

private:
    const QStringList paths;
};

} // namespace

// The formats built into the image library (PNG, BMP, PPM and kin) are tried
// alone first: asking the format plugins means loading every one of them,
// which costs more than converting a typical pack, and the icons are written
// as PNG, which needs no plugin. Only a picture in none of those formats
// brings the plugins in (JPEG, GIF and whatever else is installed).
QImage loadSmilePicture(const QString &fileName)
{
    QImage picture;
    {
        const PluginsHidden builtInOnly;
        picture.load(fileName);
    }
    if (picture.isNull())
        picture.load(fileName);
    return picture;
}
