#include "driver.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "packsetup.h"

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

    // No format given: it is detected from the file's content.
    const QImage picture(commandLine.pictureName);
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
