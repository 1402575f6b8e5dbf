// SPDX-License-Identifier: MIT
#include "driver.h"

#include "commandline.h"
#include "console.h"
#include "imageplugins.h"
#include "conversion.h"
#include "packsetup.h"
#include "smileinputs.h"

#include <QIODevice>
#include <QImage>
#include <QObject>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace {

// Usage first, so that a user who got a name wrong sees how to give it.
void reportUnusableInput(const CommandLine &commandLine, const QString &message)
{
    printUsage(commandLine.programName);
    console << message << Qt::endl;
}

// One line and not a byte more: a script may hand the rest of standard
// input to the next program (several runs reading names from one file), and
// a buffered read would take their lines too. Decoded as UTF-8, a CR before
// the LF dropped.
QString readPackName()
{
    QByteArray line;
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || byte == '\n')
            break;
        line.append(byte);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString askPackName()
{
    console << QObject::tr("Enter name for smilepack: ");
    console.flush();
    return readPackName();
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

    // The run reads its picture with the built-in formats where it can and
    // writes only PNG: the format plugins stay out unless the picture needs one.
    hideImagePlugins();
    SmileInputs inputs(commandLine);
    const QImage picture = inputs.loadPicture();
    if (picture.isNull()) {
        reportUnusableInput(commandLine, cannotReadMessage(inputs.pictureName()));
        return Outcome::PictureUnusable;
    }
    if (iconSideOf(picture) == 0) {
        reportUnusableInput(commandLine, QObject::tr("Smile picture %1 is narrower than 16 pixels")
                                             .arg(inputs.pictureName()));
        return Outcome::PictureUnusable;
    }

    const std::unique_ptr<QIODevice> listFile = inputs.openList();
    if (!listFile) {
        reportUnusableInput(commandLine, cannotReadMessage(inputs.listName()));
        return Outcome::ListUnreadable;
    }
    PackRequest request;
    request.packName = askPackName();
    request.escapingOff = commandLine.escapingOff;
    request.inputPaths = inputs.filePaths();
    request.listName = inputs.listName();
    return writePack(request, picture, *listFile);
}
