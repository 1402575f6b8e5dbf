// SPDX-License-Identifier: MIT
#include "driver.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "diagnostics.h"
#include "imageplugins.h"
#include "packname.h"
#include "packwriter.h"
#include "smileinputs.h"

#include <QIODevice>
#include <QImage>
#include <QObject>

#include <unistd.h>

namespace {

// What the user sees on the console for a failure: its message, after the
// usage where the failure lies in what the command line named.
QString consoleMessage(const Failure &failure)
{
    switch (failure.outcome) {
    case Outcome::PictureUnreadable:
    case Outcome::ListUnopenable:
        return QObject::tr("Can't open file %1 for reading").arg(failure.file);
    case Outcome::PictureTooNarrow:
        return QObject::tr("Smile picture %1 is narrower than 16 pixels").arg(failure.file);
    case Outcome::PictureTooShort:
        return QObject::tr("Smile picture %1 is shorter than one cell").arg(failure.file);
    case Outcome::ListUnreadable:
        return QObject::tr("Can't read file %1").arg(failure.file);
    case Outcome::EmptyPackName:
        return QObject::tr("Name for smilepack can't be empty");
    case Outcome::UnusablePackName:
        return QObject::tr("Name for smilepack can't be used");
    case Outcome::DocumentUnopenable:
    case Outcome::PackBusy:
        return QObject::tr("Can't open file for writing\n");
    case Outcome::WriteFailed:
        return QObject::tr("Can't write file %1").arg(failure.file);
    case Outcome::Converted:
    case Outcome::HelpShown:
    case Outcome::OutputFailed:
    case Outcome::OutOfMemory:
        break;
    }
    return {};
}

bool failsOnCommandLine(Outcome outcome)
{
    return outcome == Outcome::PictureUnreadable || outcome == Outcome::PictureTooNarrow
        || outcome == Outcome::PictureTooShort || outcome == Outcome::ListUnopenable;
}

Outcome fail(const CommandLine &commandLine, const Failure &failure)
{
    if (failsOnCommandLine(failure.outcome))
        printUsage(commandLine.programName);
    console << consoleMessage(failure) << Qt::endl;
    writeError(failure.file, failure.reason);
    return failure.outcome;
}

// A picture must hold at least one whole cell: 16 to a row, square.
std::optional<Failure> checkGrid(const QImage &picture, const QString &name)
{
    if (iconSideOf(picture) == 0)
        return Failure{Outcome::PictureTooNarrow, name,
                       QObject::tr("%1 pixels wide, so its 16 cells to a row have no room").arg(picture.width())};
    if (cellCountOf(picture) == 0)
        return Failure{Outcome::PictureTooShort, name,
                       QObject::tr("%1 pixels high, lower than its %2-pixel cells")
                           .arg(picture.height())
                           .arg(iconSideOf(picture))};
    return std::nullopt;
}

PackName askPackName()
{
    console << QObject::tr("Enter name for smilepack: ");
    console.flush();
    return readPackName(STDIN_FILENO);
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
    if (picture.isNull())
        return fail(commandLine, Failure{Outcome::PictureUnreadable, inputs.pictureName(), inputs.problem()});
    if (const std::optional<Failure> noCell = checkGrid(picture, inputs.pictureName()))
        return fail(commandLine, *noCell);
    QIODevice *const listFile = inputs.openList();
    if (!listFile)
        return fail(commandLine, Failure{Outcome::ListUnopenable, inputs.listName(), inputs.problem()});

    const PackName typed = askPackName();
    if (!typed.problem.isEmpty())
        return fail(commandLine, Failure{Outcome::UnusablePackName, QObject::tr("standard input"), typed.problem});
    PackRequest request;
    request.packName = typed.name;
    request.escapingOff = commandLine.escapingOff;
    request.inputs = inputs.identities();
    request.listName = inputs.listName();
    request.listEndsWithCheck = inputs.listEndsWithCheck();
    const PackResult result = writePack(request, picture, *listFile);
    if (result.failure)
        return fail(commandLine, *result.failure);
    writeWarnings(result.warnings);
    return Outcome::Converted;
}
