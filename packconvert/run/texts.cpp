// SPDX-License-Identifier: MIT
#include "run/texts.h"

#include "filename.h"
#include "process/waitingstreams.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>

#include <unistd.h>

namespace {
// Before the console, which writes into it at its end.
WaitingOutput standardOutput(STDOUT_FILENO);
} // namespace

// Text collects in the stream's buffer until it fills or is flushed, so a write error may show in
// status() only well after the text was put in.
QTextStream console(&standardOutput);

namespace {

// What the user sees on the console for a failure: its message, after the
// usage where the failure lies in what the command line named.
QString consoleMessage(const Failure &failure)
{
    // Without a default label, a compiler that checks switches over enumerations can point out an
    // outcome that has no case here.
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
    // This text brings its own line end, so with the Qt::endl in reportFailure() an empty line
    // follows it.
    case Outcome::PackBusy: return QObject::tr("Can't open file for writing\n");
    case Outcome::WriteFailed: return QObject::tr("Can't write file %1").arg(failure.file);
    // These leave the message empty, which reportFailure() takes as nothing to print on the
    // console.
    case Outcome::Converted:
    case Outcome::HelpShown:
    case Outcome::OutputFailed: break;
    }
    return {};
}

// Picks the outcomes for which reportFailure() prints the usage first. A list that was opened but
// could not be read is not among them.
bool failsOnCommandLine(Outcome outcome)
{
    return outcome == Outcome::PictureUnreadable || outcome == Outcome::PictureTooNarrow
        || outcome == Outcome::PictureTooShort || outcome == Outcome::ListUnopenable;
}

// A line of its own also where the console left one open on the same
// terminal or file (a prompt answered from a pipe, which echoes nothing).
void writeLine(const QString &line)
{
    // Flushed first, so that earlier console text appears ahead of this line and atLineStart()
    // takes all of it into account.
    console.flush();
    const bool lineOpen = !standardOutput.atLineStart() && standardErrorIsStandardOutput();
    // After "Enter name for smilepack: " answered from a pipe, with both streams on one terminal,
    // lineOpen is true and the bytes start with a line end. With standard error sent elsewhere
    // they start with "packconvert: ".
    const QByteArray bytes =
        (lineOpen ? QByteArray("\n") : QByteArray()) + "packconvert: " + line.toLocal8Bit() + '\n';
    // The line end goes out past standardOutput, which cannot notice it. Unless told, it would
    // still count the line as open, and a second warning would be preceded by an empty line.
    if (lineOpen)
        standardOutput.lineEnded();
    // Nobody is left to tell when standard error fails.
    (void)writeAllWaiting(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

void writeError(const QString &file, const QString &reason)
{
    writeLine(QStringLiteral("error: ") + shownName(file) + QStringLiteral(": ") + reason);
}

} // namespace

void writeBanner()
{
    console << Qt::endl
            << QObject::tr("Kalvoq to Tuvren smile convertor\n"
                           "Turns a Kalvoq smile picture and smile list into a Tuvren icon set\n")
            << Qt::endl;
}

void printVersion()
{
    // SMILECONVERT_VERSION has to be a string literal, as it is joined to the text at compile
    // time.
    console << QStringLiteral("packconvert (smileconvert) " SMILECONVERT_VERSION) << Qt::endl;
}

void printUsage(const QString &programName)
{
    console << QObject::tr("To convert smiles from Kalvoq or Kalvoq MOD to Tuvren.\n\n"
                           "You have to extract form jar archive 2 files:\n"
                           "smiles.png and smiles.txt wich are located in images direcrory\n\n")
            << QObject::tr("\n\t %1 [smiles.png smiles.txt] [-up]\n").arg(programName)
            << QObject::tr("\n\t -up - turns off replasing of special symbols in xml (deprecated)\n\n");
}

void printMoreHelp(const QString &programName)
{
    // One arg() call is enough for all the places, because it replaces every occurrence of the
    // lowest-numbered marker.
    console << QObject::tr("Every name may be the client's jar instead: its images/smiles.png and\n"
                           "images/smiles.txt are taken, the list from the picture's jar unless named.\n"
                           "\t %1 kalvoq.jar\n"
                           "\t %1 kalvoq.jar kalvoq.jar -up\n"
                           "\n"
                           "\t %1 --version - shows the version\n"
                           "\n"
                           "The pack name is read from standard input: typed at the prompt, or the\n"
                           "first line of a pipe or a file (printf 'faces\\n' | %1 kalvoq.jar).\n"
                           "More in the manual: man packconvert\n")
                   .arg(programName);
}

std::optional<Failure> writePrompt()
{
    // No line end follows, so the line stays open for the answer; the flush in outputFailure() is
    // what makes the prompt appear.
    console << QObject::tr("Enter name for smilepack: ");
    return outputFailure();
}

void promptAnswered()
{
    // The terminal's echo has moved to a new line without standardOutput writing anything. For a
    // name from a pipe the flag stays false, and writeLine() ends the prompt's line itself.
    if (standardInputEchoesOnOutput())
        standardOutput.lineEnded();
}

void reportFailure(const QString &programName, const Failure &failure)
{
    // The order is usage, then the message on standard output, then the error line with the reason
    // on standard error.
    if (failsOnCommandLine(failure.outcome))
        printUsage(programName);
    // A failure of standard output itself has nothing to add there.
    if (const QString message = consoleMessage(failure); !message.isEmpty())
        console << message << Qt::endl;
    writeError(failure.file, failure.reason);
}

void writeWarnings(const QStringList &warnings)
{
    // Warnings go to standard error past the console stream, so a failure to write them does not
    // show in outputFailure().
    for (const QString &warning : warnings)
        writeLine(QStringLiteral("warning: ") + warning);
}

std::optional<Failure> outputFailure()
{
    // Without the flush, text still in the buffer would pass for written. The stream keeps a
    // failed status until it is reset, so an error from an earlier flush is found here as well.
    console.flush();
    if (console.status() == QTextStream::Ok)
        return std::nullopt;
    // The device's error string is the system's reason, set by WaitingOutput::writeData() when the
    // write failed.
    return Failure{Outcome::OutputFailed, QObject::tr("standard output"),
                   console.device() ? console.device()->errorString() : QObject::tr("cannot be written")};
}
