// SPDX-License-Identifier: MIT
#include "pack/packdirectory.h"
#include "process/outofmemory.h"
#include "process/standardstreams.h"
#include "process/unfinishedfiles.h"
#include "run/commandline.h"
#include "run/driver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include <stdlib.h>

namespace {

// The documented exit codes; 2 is not used, and 6 (out of memory) is given
// where the shortage is seen (endForWantOfMemory).
int exitCodeOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Converted:
    case Outcome::HelpShown: return 0;
    case Outcome::PictureUnreadable:
    case Outcome::PictureTooNarrow:
    case Outcome::PictureTooShort: return 1;
    case Outcome::DocumentUnopenable:
    case Outcome::PackBusy:
    case Outcome::WriteFailed:
    case Outcome::OutputFailed: return 3;
    case Outcome::ListUnopenable:
    case Outcome::ListUnreadable: return 4;
    case Outcome::EmptyPackName:
    case Outcome::UnusablePackName: return 5;
    }
    return 3;
}

// Standard error carries only the program's own words: the image library's
// complaints about a broken picture say nothing the exit code and message do
// not, and would only puzzle the user.
void dropQtMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// Qt throws std::bad_alloc when an allocation of its own fails. Nothing
// catches it, so it arrives here with nothing unwound, on whichever thread it
// was thrown; any other exception is a fault of the program.
[[noreturn]] void endUncaught()
{
    if (std::current_exception()) {
        try {
            throw;
        } catch (const std::bad_alloc &) {
            endForWantOfMemory();
        } catch (...) {
        }
    }
    std::abort();
}

// Before every other initialiser, the shared libraries' too: Qt's objects
// that live as long as the process are made by initialisers of Qt's own
// libraries, and memory may run out there already. Only an executable's
// pre-initialisers run that early; what they do here needs nothing set up.
void endRunsShortOfMemoryWhereSeen(int, char **, char **)
{
    std::set_new_handler(endForWantOfMemory);
    std::set_terminate(endUncaught);
}

using PreInitialiser = void (*)(int, char **, char **);
__attribute__((section(".preinit_array"), used)) PreInitialiser shortageHandlersFirst =
    endRunsShortOfMemoryWhereSeen;

} // namespace

int main(int argc, char *argv[])
{
    // First of all, before any file of ours or the libraries' is opened.
    keepStandardStreamsTaken();
    qInstallMessageHandler(dropQtMessage);
    // The run never waits for events, and GLib's event dispatcher would end
    // the process by a signal when its own allocation fails; Qt's own
    // reports that as an exception, which ends the run as above.
    ::setenv("QT_NO_GLIB", "1", 1);
    // No variable may turn a library's warning into an abort or lift the
    // image library's allocation bound.
    ::unsetenv("QT_FATAL_WARNINGS");
    ::unsetenv("QT_FATAL_CRITICALS");
    ::unsetenv("QT_IMAGEIO_MAXALLOC");
    // Standard output closed under the program (a pager quit early) and a
    // file grown past the file size limit are failed writes, reported and
    // given their exit code, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    removeUnfinishedFilesOnInterrupt();
    watchTemporaryNames(TemporaryNameWatch{removeOnInterrupt, keepOnInterrupt});
    QCoreApplication application(argc, argv);
    // Every picture format is decoded by a library linked in: no plugin
    // folder is looked into, let alone a plugin loaded.
    QCoreApplication::setLibraryPaths(QStringList());
    return exitCodeOf(runPackConvert(argumentsFromBytes(argc, argv)));
}
