// SPDX-License-Identifier: MIT
#include "driver.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "counted.h"
#include "diagnostics.h"
#include "packname.h"
#include "packwarnings.h"
#include "packwriter.h"
#include "smileinputs.h"
#include "smilepicture.h"
#include "usagehints.h"

#include <QFile>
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
    case Outcome::ListUnopenable: return QObject::tr("Can't open file %1 for reading").arg(failure.file);
    case Outcome::PictureTooNarrow:
        return QObject::tr("Smile picture %1 is narrower than 16 pixels").arg(failure.file);
    case Outcome::PictureTooShort:
        return QObject::tr("Smile picture %1 is shorter than one cell").arg(failure.file);
    case Outcome::ListUnreadable: return QObject::tr("Can't read file %1").arg(failure.file);
    case Outcome::EmptyPackName: return QObject::tr("Name for smilepack can't be empty");
    case Outcome::UnusablePackName: return QObject::tr("Name for smilepack can't be used");
    case Outcome::DocumentUnopenable:
    case Outcome::PackBusy: return QObject::tr("Can't open file for writing\n");
    case Outcome::WriteFailed: return QObject::tr("Can't write file %1").arg(failure.file);
    case Outcome::Converted:
    case Outcome::HelpShown:
    case Outcome::OutputFailed:
    case Outcome::OutOfMemory: break;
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
    // A failure of standard output itself has nothing to add there.
    if (const QString message = consoleMessage(failure); !message.isEmpty())
        console << message << Qt::endl;
    writeError(failure.file, failure.reason);
    return failure.outcome;
}

// A picture must hold at least one whole cell: 16 to a row, square.
std::optional<Failure> checkGrid(const QImage &picture, const QString &name)
{
    if (iconSideOf(picture) == 0)
        return Failure{Outcome::PictureTooNarrow, name,
                       counted("%n pixel wide, so its 16 cells to a row have no room",
                               "%n pixels wide, so its 16 cells to a row have no room", picture.width())};
    if (cellCountOf(picture) == 0)
        return Failure{Outcome::PictureTooShort, name,
                       counted("%n pixel high, lower than its %1-pixel cells",
                               "%n pixels high, lower than its %1-pixel cells", picture.height())
                           .arg(iconSideOf(picture))};
    return std::nullopt;
}

// Empty when everything written to the console so far reached standard
// output; otherwise why not. A text stream keeps the first failure.
QString consoleProblem()
{
    console.flush();
    if (console.status() == QTextStream::Ok)
        return {};
    return console.device() ? console.device()->errorString() : QObject::tr("cannot be written");
}

std::optional<Failure> outputFailure()
{
    const QString problem = consoleProblem();
    if (problem.isEmpty())
        return std::nullopt;
    return Failure{Outcome::OutputFailed, QObject::tr("standard output"), problem};
}

// The prompt must be seen before anything is read: a user who cannot see it
// does not know the run waits for a name.
std::optional<PackName> askPackName()
{
    console << QObject::tr("Enter name for smilepack: ");
    if (!consoleProblem().isEmpty())
        return std::nullopt;
    return readPackName(STDIN_FILENO);
}

// A jar named once with "-up" after it: the "-up" stands where the list's
// name does, and is taken for one.
Failure listFailure(const CommandLine &commandLine, const SmileInputs &inputs, Failure failure)
{
    if (commandLine.listName == QLatin1String("-up") && inputs.pictureInArchive())
        failure.reason = QObject::tr("to use -up with a jar, name the jar twice: packconvert %1 %1 -up")
                             .arg(commandLine.pictureName);
    return failure;
}

// Said at once, so that a run that then fails on a name given in the wrong
// place shows why as well.
QStringList argumentWarnings(const CommandLine &commandLine)
{
    QStringList warnings;
    for (const auto &[position, argument] : commandLine.ignoredArguments)
        warnings << QObject::tr(
                        "argument %1, \"%2\", names nothing and was left alone (only \"-up\" may follow "
                        "the two file names)")
                        .arg(position)
                        .arg(argument);
    return warnings;
}

PackRequest requestFor(const CommandLine &commandLine, const QString &packName, const SmileInputs &inputs)
{
    PackRequest request;
    request.packName = packName;
    request.escapingOff = commandLine.escapingOff;
    request.inputs = inputs.identities();
    request.listName = inputs.listName();
    request.listEndsWithCheck = inputs.listEndsWithCheck();
    request.listOrigin = listOriginOf(commandLine, inputs);
    return request;
}

Outcome runSteps(const CommandLine &commandLine, QFile &documentFile);

} // namespace

Outcome runPackConvert(const QStringList &arguments)
{
    const CommandLine commandLine = parseCommandLine(arguments);
    QFile documentFile;
    const Outcome outcome = runSteps(commandLine, documentFile);
    // A run that did its job still fails when the user could not be told so.
    if (outcome == Outcome::Converted || outcome == Outcome::HelpShown) {
        if (const std::optional<Failure> unseen = outputFailure())
            return fail(commandLine, *unseen);
    }
    return outcome;
}

namespace {

Outcome runSteps(const CommandLine &commandLine, QFile &documentFile)
{
    if (commandLine.versionWanted) {
        printVersion();
        return Outcome::HelpShown;
    }
    writeBanner();
    writeWarnings(argumentWarnings(commandLine));
    if (commandLine.helpWanted) {
        printUsage(commandLine.programName);
        return Outcome::HelpShown;
    }

    // The run reads its picture with the built-in formats where it can and
    // writes only PNG: the format plugins stay out unless the picture needs one.
    hideImagePlugins();
    SmileInputs inputs(commandLine);
    const Result<QImage> picture = inputs.loadPicture();
    if (!picture) {
        Failure failure = picture.failure();
        failure.reason += pictureOrderHint(commandLine);
        return fail(commandLine, failure);
    }
    if (const std::optional<Failure> noCell = checkGrid(*picture, inputs.pictureName()))
        return fail(commandLine, *noCell);
    const Result<QIODevice *> listFile = inputs.openList();
    if (!listFile)
        return fail(commandLine, listFailure(commandLine, inputs, listFile.failure()));
    // Said before the prompt, while the user can still stop the run.
    writeWarnings(mixedJarWarnings(commandLine, inputs));

    const std::optional<PackName> typed = askPackName();
    if (!typed)
        return fail(commandLine, *outputFailure());
    if (!typed->problem.isEmpty())
        return fail(commandLine,
                    Failure{Outcome::UnusablePackName, QObject::tr("standard input"), typed->problem});
    const bool replacing = holdsPack(typed->name);
    PackResult result =
        writePack(requestFor(commandLine, typed->name, inputs), *picture, **listFile, documentFile);
    if (result.failure) {
        result.failure->reason += shellExpansionHint(typed->name, result.failure->reason);
        return fail(commandLine, *result.failure);
    }
    if (replacing)
        result.warnings.prepend(replacedPackWarning(typed->name));
    writeWarnings(result.warnings);
    return Outcome::Converted;
}

} // namespace
