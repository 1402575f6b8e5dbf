#include "driver.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "packsetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QObject>

namespace {

// Usage first, so that a user who got a name wrong sees how to give it.
void reportUnusableInput(const CommandLine &commandLine, const QString &message)
{
    printUsage(commandLine.programName);
    console << message << Qt::endl;
}

// The format is detected from the file's content. The formats built into the
// image library (PNG, BMP, PPM and kin) are tried alone first: asking the
// format plugins means loading every one of them, which costs more than
// converting a typical pack, and the icons are written as PNG, which needs
// no plugin. Only a picture in none of those formats brings the plugins in
// (JPEG, GIF and whatever else is installed).
QImage loadSmilePicture(const QString &fileName)
{
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(QStringList());
    QImage picture(fileName);
    if (picture.isNull()) {
        QCoreApplication::setLibraryPaths(pluginPaths);
        picture.load(fileName);
    }
    return picture;
}

QString cannotReadMessage(const QString &fileName)
{
    return QObject::tr("Can't open file %1 for reading").arg(fileName);
}

} // namespace

Outcome runPackConvert(const QStringList &arguments)
{
    writeBanner();
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.helpWanted) {
        printUsage(commandLine.programName);
        return Outcome::HelpShown;
    }

    const QImage picture = loadSmilePicture(commandLine.pictureName);
    if (picture.isNull()) {
        reportUnusableInput(commandLine, cannotReadMessage(commandLine.pictureName));
        return Outcome::PictureUnusable;
    }
    if (iconSideOf(picture) == 0) {
        reportUnusableInput(commandLine, QObject::tr("Smile picture %1 is narrower than 16 pixels")
                                             .arg(commandLine.pictureName));
        return Outcome::PictureUnusable;
    }

    QFile listFile(commandLine.listName);
    if (!listFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        reportUnusableInput(commandLine, cannotReadMessage(commandLine.listName));
        return Outcome::ListUnreadable;
    }
    return writePack(commandLine, picture, listFile);
}
