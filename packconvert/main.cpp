// SPDX-License-Identifier: MIT
#include "console.h"
#include "driver.h"
#include "memoryshortage.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The documented exit codes; 2 is not used.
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
    case Outcome::OutOfMemory: return 6;
    }
    return 3;
}

// Standard error carries only the program's own words: the image library's
// complaints about a broken picture say nothing the exit code and message do
// not, and would only puzzle the user.
void dropQtMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(dropQtMessage);
    // Standard output closed under the program (a pager quit early) is a
    // failed write, reported and given its exit code, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        QCoreApplication application(argc, argv);
        prepareForMemoryShortage();
        return exitCodeOf(runPackConvert(QCoreApplication::arguments()));
    } catch (const std::bad_alloc &) {
        // No allocation here: there may be no memory left for one. Files
        // are written only ever as new files, so an end here leaves nothing
        // written through a link.
        try {
            console.flush();
        } catch (const std::bad_alloc &) {
            console.setStatus(QTextStream::WriteFailed);
        }
        std::fflush(stdout);
        std::fputs("packconvert: out of memory\n", stderr);
        // Nor any clean-up at exit: the libraries' own, run by exit(), needs
        // memory as well, and would end the process by a signal when there
        // is none.
        std::_Exit(exitCodeOf(Outcome::OutOfMemory));
    }
}
