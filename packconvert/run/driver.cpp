// SPDX-License-Identifier: MIT
#include "run/driver.h"

#include "inputs/smileinputs.h"
#include "inputs/smilepicture.h"
#include "pack/cellgrid.h"
#include "pack/packname.h"
#include "pack/packwriter.h"
#include "process/waitingstreams.h"
#include "run/commandline.h"
#include "run/texts.h"
#include "run/usagehints.h"
#include "run/warnings.h"

#include <QIODevice>
#include <QImage>

#include <unistd.h>

namespace {

// Reports the failure and hands back its outcome, so that a step in runSteps() can report and
// leave in one return.
Outcome fail(const CommandLine &commandLine, const Failure &failure)
{
    reportFailure(commandLine.programName, failure);
    return failure.outcome;
}

PackRequest requestFor(const QString &packName, const CommandLine &commandLine, const SmileInputs &inputs)
{
    PackRequest request;
    request.packName = packName;
    request.escapingOff = commandLine.escapingOff;
    request.inputs = inputs.identities();
    request.listName = inputs.listName();
    request.listInArchive = inputs.listInArchive();
    return request;
}

Outcome runSteps(const CommandLine &commandLine);

} // namespace

Outcome runPackConvert(const QStringList &arguments)
{
    const CommandLine commandLine = parseCommandLine(arguments);
    const Outcome outcome = runSteps(commandLine);
    // A run that did its job still fails when the user could not be told so.
    if (outcome == Outcome::Converted || outcome == Outcome::HelpShown) {
        // Only a success gives way to the output failure; a run that failed earlier keeps its own
        // outcome. The check flushes the console first, so text still waiting in the buffer is
        // counted too.
        if (const std::optional<Failure> unseen = outputFailure())
            return fail(commandLine, *unseen);
    }
    return outcome;
}

namespace {

// Carries out the steps in order and leaves at the first failure. Picture, grid and list are all
// checked before the prompt, so nobody is asked for a pack name when the inputs cannot be used,
// and nothing is written before the name has passed its check.
Outcome runSteps(const CommandLine &commandLine)
{
    // Comes before the banner, so that the version line stands alone on standard output.
    if (commandLine.versionWanted) {
        printVersion();
        return Outcome::HelpShown;
    }
    writeBanner();
    writeWarnings(argumentWarnings(commandLine));
    if (commandLine.helpWanted) {
        printUsage(commandLine.programName);
        if (commandLine.moreHelpWanted)
            printMoreHelp(commandLine.programName);
        return Outcome::HelpShown;
    }

    SmileInputs inputs(commandLine.pictureName, commandLine.listName, commandLine.listNamed);
    const Result<DecodedPicture> picture = inputs.loadPicture();
    if (!picture) {
        // A copy, because picture is const and the hint has to be added to the reason.
        Failure failure = picture.failure();
        failure.reason += pictureOrderHint(commandLine);
        return fail(commandLine, failure);
    }
    if (const std::optional<Failure> noCell = checkGrid(picture->image, inputs.pictureName()))
        return fail(commandLine, *noCell);
    const Result<QIODevice *> listFile = inputs.openList();
    if (!listFile) {
        Failure failure = listFile.failure();
        // The jar hint takes the place of the reason, while the hint about a picture given as the
        // list is added to it, and only when no jar hint applies.
        if (const QString hint = jarUpHint(commandLine, inputs.pictureInArchive()); !hint.isEmpty())
            failure.reason = hint;
        else if (inputs.listIsPicture() && !inputs.pictureInArchive())
            failure.reason += listPictureHint(commandLine);
        return fail(commandLine, failure);
    }
    writeWarnings(mixedJarWarnings(commandLine, inputs));

    // The prompt is flushed here, so it is visible before the read below starts to wait. If it
    // cannot be written, the run ends without reading a name.
    if (const std::optional<Failure> unseen = writePrompt())
        return fail(commandLine, *unseen);
    // Reads a single byte per call, so no more is taken from standard input than readPackName()
    // asks for.
    const Result<QString> typed = readPackName([](char *byte) { return readWaiting(STDIN_FILENO, byte, 1); });
    // Called before the result is checked, since the failure path writes lines as well and needs
    // to know whether the prompt's line is still open.
    promptAnswered();
    if (!typed)
        return fail(commandLine, typed.failure());
    const QString &packName = *typed;
    if (const std::optional<Failure> unusable = checkPackName(packName))
        return fail(commandLine, *unusable);
    // Both questions must be asked before writePack(), which makes the directory; afterwards the
    // answers would describe the new pack.
    const bool replacing = holdsPack(packName);
    const bool directoryNew = !isThere(packName);
    Result<PackFacts> result =
        writePack(requestFor(packName, commandLine, inputs), picture->image, **listFile);
    if (!result) {
        result.failure().reason += shellExpansionHint(packName, result.failure());
        return fail(commandLine, result.failure());
    }
    // Warnings about the pack come only once it is written; a failed run has returned above with
    // its failure alone.
    if (replacing)
        writeWarnings({replacedPackWarning(packName)});
    writeWarnings(packNameWarnings(packName, directoryNew));
    writeWarnings(pictureWarnings(*picture));
    writeWarnings(packWarnings(picture->image, packName, *result, listOriginOf(commandLine, inputs)));
    return Outcome::Converted;
}

} // namespace
