// SPDX-License-Identifier: MIT
// A user who runs packconvert at a terminal, or a script that answers it,
// must see "Enter name for smilepack: " before the program sits waiting for
// the name. These tests run the built program with its standard input and
// output on a pipe and on a pseudo-terminal, write the name only once the
// prompt bytes have arrived, and then check the exit code and the pack on disk.
//
// Why this catches a prompt that is not flushed: nothing is written to the
// program until the prompt is seen, so a program that keeps the prompt in its
// output buffer while it blocks reading standard input never lets it out; the
// wait runs into its bound and the test fails saying so. Neither a pipe nor a
// terminal helps such a program: packconvert's prompt sits in a QTextStream
// buffer, which neither the C library's flush of line-buffered output before
// a terminal read nor the end of a line reaches. That the wait tells a held
// prompt from a shown one was shown once, by a build of packconvert without
// the flush after the prompt: both rows failed on the wait, saying the prompt
// did not arrive.

#include "e2esupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace support;

namespace {

const QByteArray packName = "faces";

// The program prompts right after reading two small files: far less than
// this on any machine, so running into it means the prompt was held back.
const int promptWaitMs = 10000;
// Bounds a run that hangs after its answer; it never decides a result.
const int finishWaitMs = 60000;

// Two rows of cells, so that numbering goes on past the first row, and fewer
// codes than cells, so that the cells left over must not become icons.
const QSize sheetSize(48, 6);
const QList<QByteArray> textCodes = {":-)", ":-(", ";-)", ":-D", ":-P", ":-|", ":-O", "^_^", "B-)",
                                     ":'(", ">:(", ":-*", "O_o", "-_-", ":-S", "<3",  "8-)", "x-D"};

bool writeInputs(const QDir &dir)
{
    return saveSheet(noiseSheet(sheetSize), dir.filePath(QStringLiteral("smiles.png"))).isEmpty()
        && writeFile(dir.filePath(QStringLiteral("smiles.txt")), textCodes.join('\n') + '\n');
}

// ---------------------------------------------------------------------------
// A program run with its standard streams on a pipe or on a terminal.

class Session
{
public:
    virtual ~Session() = default;
    // Empty when the program runs; otherwise why it does not.
    virtual QString start(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory) = 0;
    // True once the output holds the bytes; false when the bound passed or
    // the program closed its side first.
    virtual bool waitFor(const QByteArray &bytes, int boundMs) = 0;
    virtual bool isRunning() = 0;
    virtual bool answer(const QByteArray &line) = 0;
    // The exit code, once the program has ended on its own; reads what it
    // prints on the way.
    virtual std::optional<int> finish(int boundMs) = 0;
    QByteArray output;
};

// Standard output and error merged, as they are on a terminal.
class PipeSession : public Session
{
public:
    ~PipeSession() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(finishWaitMs);
        }
    }

    QString start(const QString &program, const QStringList &arguments,
                  const QString &workingDirectory) override
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        if (!process.waitForStarted(finishWaitMs))
            return QStringLiteral("could not start %1: %2").arg(program, process.errorString());
        return {};
    }

    bool waitFor(const QByteArray &bytes, int boundMs) override
    {
        const QDeadlineTimer deadline(boundMs);
        for (;;) {
            output += process.readAllStandardOutput();
            if (output.contains(bytes))
                return true;
            if (process.state() != QProcess::Running || deadline.hasExpired())
                return false;
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    bool isRunning() override { return process.state() == QProcess::Running; }

    // The write end is closed after the line, as `printf ... |` does.
    bool answer(const QByteArray &line) override
    {
        const bool written = process.write(line) == line.size();
        process.closeWriteChannel();
        return written;
    }

    std::optional<int> finish(int boundMs) override
    {
        const bool finished = process.waitForFinished(boundMs);
        output += process.readAllStandardOutput();
        if (!finished || process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process.exitCode();
    }

private:
    QProcess process;
};

// The program gets a pseudo-terminal as its controlling terminal and as all
// three standard streams, as in an interactive shell. The terminal echoes the
// answer and turns LF into CR LF in the output; nothing here depends on that.
class TerminalSession : public Session
{
public:
    ~TerminalSession() override
    {
        if (child > 0 && !reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }

    QString start(const QString &program, const QStringList &arguments,
                  const QString &workingDirectory) override
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            return systemError("posix_openpt");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        char slaveName[256];
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0
            || ::ptsname_r(master, slaveName, sizeof slaveName) != 0)
            return systemError("grantpt/unlockpt/ptsname_r");

        // Made before fork: between fork and exec the child of a program with
        // threads may only make async-signal-safe calls, so no allocation.
        const QByteArray programBytes = QFile::encodeName(program);
        const QByteArray directoryBytes = QFile::encodeName(workingDirectory);
        std::vector<QByteArray> argumentBytes{programBytes};
        for (const QString &argument : arguments)
            argumentBytes.push_back(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &bytes : argumentBytes)
            argv.push_back(bytes.data());
        argv.push_back(nullptr);

        child = ::fork();
        if (child < 0)
            return systemError("fork");
        if (child == 0) {
            // A new session without a terminal: opening the slave makes it
            // the controlling terminal.
            ::setsid();
            const int slave = ::open(slaveName, O_RDWR);
            if (slave < 0)
                ::_exit(126);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDOUT_FILENO);
            ::dup2(slave, STDERR_FILENO);
            if (slave > STDERR_FILENO)
                ::close(slave);
            if (::chdir(directoryBytes.constData()) != 0)
                ::_exit(126);
            ::execv(programBytes.constData(), argv.data());
            ::_exit(127);
        }
        return {};
    }

    bool waitFor(const QByteArray &bytes, int boundMs) override
    {
        const QDeadlineTimer deadline(boundMs);
        while (!output.contains(bytes)) {
            if (hungUp || deadline.hasExpired())
                return false;
            readSome(deadline);
        }
        return true;
    }

    bool isRunning() override
    {
        if (reaped)
            return false;
        const pid_t result = ::waitpid(child, &status, WNOHANG);
        if (result == child)
            reaped = true;
        return result == 0;
    }

    bool answer(const QByteArray &line) override
    {
        qsizetype sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::write(master, line.constData() + sent, size_t(line.size() - sent));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // The program is done with the terminal once every slave descriptor is
    // closed, which the master reports as a hang-up.
    std::optional<int> finish(int boundMs) override
    {
        const QDeadlineTimer deadline(boundMs);
        while (!hungUp && !deadline.hasExpired())
            readSome(deadline);
        if (!hungUp)
            return std::nullopt;
        if (!reaped) {
            if (::waitpid(child, &status, 0) != child)
                return std::nullopt;
            reaped = true;
        }
        if (!WIFEXITED(status))
            return std::nullopt;
        return WEXITSTATUS(status);
    }

private:
    static QString systemError(const char *call)
    {
        return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                            QString::fromLocal8Bit(std::strerror(errno)));
    }

    void readSome(const QDeadlineTimer &deadline)
    {
        pollfd ready{master, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        if (polled <= 0)
            return;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            hungUp = true; // Linux answers EIO once the slave side is closed
    }

    int master = -1;
    pid_t child = -1;
    bool reaped = false;
    bool hungUp = false;
    int status = 0;
};

std::unique_ptr<Session> makeSession(const QString &channel)
{
    if (channel == QLatin1String("terminal"))
        return std::make_unique<TerminalSession>();
    return std::make_unique<PipeSession>();
}

void addChannelRows()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("terminal") << QStringLiteral("terminal");
}

// ---------------------------------------------------------------------------
// The pack the answer must leave behind: every code as it stands in the list
// (the document escapes them and a reader gives them back), each icon its cell.

QString answeredPackMismatch(const QDir &workingDirectory)
{
    QList<QStringList> expected;
    for (const QByteArray &code : textCodes)
        expected << QStringList{QString::fromUtf8(code)};
    return packMismatch(workingDirectory.filePath(QString::fromUtf8(packName)), QString::fromUtf8(packName),
                        expected, noiseSheet(sheetSize));
}

} // namespace

class PromptTest : public QObject
{
    Q_OBJECT

private slots:
    void promptComesBeforeTheRead_data() { addChannelRows(); }
    void promptComesBeforeTheRead();
    void nonBlockingStreams_data();
    void nonBlockingStreams();
    void warningAfterEchoedAnswer();
};

void PromptTest::promptComesBeforeTheRead()
{
    QFETCH(QString, channel);
    if (channel == QLatin1String("terminal"))
        SKIP_WITHOUT_FIXTURE(QStringLiteral("/dev/ptmx"));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeInputs(dir));

    const std::unique_ptr<Session> session = makeSession(channel);
    const QString problem = session->start(
        converterPath, {QStringLiteral("smiles.png"), QStringLiteral("smiles.txt")}, temp.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QVERIFY2(session->waitFor(namePrompt, promptWaitMs),
             qPrintable(QStringLiteral("the prompt \"%1\" did not arrive within %2 s while packconvert "
                                       "waited for the pack name (is it flushed before the read?); "
                                       "output so far:\n%3")
                            .arg(QString::fromUtf8(namePrompt))
                            .arg(promptWaitMs / 1000)
                            .arg(visible(session->output))));
    // Nothing has been written to it, so it can only be waiting for the name;
    // and nothing may come after the prompt before the name is there.
    QVERIFY2(
        session->isRunning(),
        qPrintable(QStringLiteral("packconvert ended before it was answered:\n") + visible(session->output)));
    QVERIFY2(session->output.endsWith(namePrompt),
             qPrintable(QStringLiteral("output after the prompt:\n") + visible(session->output)));
    const qsizetype titleAt = session->output.indexOf(bannerTitle);
    QVERIFY2(titleAt >= 0 && titleAt < session->output.indexOf(namePrompt),
             qPrintable(QStringLiteral("no banner before the prompt:\n") + visible(session->output)));

    QVERIFY(session->answer(packName + '\n'));
    const std::optional<int> exitCode = session->finish(finishWaitMs);
    QVERIFY2(exitCode.has_value(),
             qPrintable(QStringLiteral("packconvert did not end by itself within %1 s after the answer:\n")
                            .arg(finishWaitMs / 1000)
                        + visible(session->output)));
    QVERIFY2(*exitCode == 0,
             qPrintable(QStringLiteral("exit code %1:\n").arg(*exitCode) + visible(session->output)));

    VERIFY_NO_MISMATCH(answeredPackMismatch(dir));
}

void PromptTest::nonBlockingStreams_data()
{
    QTest::addColumn<bool>("outputsFull");
    QTest::newRow("standard input empty at first") << false;
    QTest::newRow("standard output and error full at first, input empty") << true;
}

// Standard input empty (and standard output and error full, in one row) when
// the program first uses them, all three non-blocking: the run waits for
// each, and converts as on blocking streams. The arguments name a fourth
// that names nothing, for a line on standard error before the prompt.
void PromptTest::nonBlockingStreams()
{
    QFETCH(bool, outputsFull);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeInputs(dir));

    NonBlockingLaunch launch;
    launch.program = converterPath;
    launch.arguments = QStringList{QStringLiteral("smiles.png"), QStringLiteral("smiles.txt"),
                                   QStringLiteral("-up"), QStringLiteral("extra")};
    launch.workingDirectory = temp.path();
    launch.input = packName + '\n';
    launch.outputsFull = outputsFull;
    const NonBlockingRun result = runOnNonBlockingStreams(launch);
    const Run &run = result.run;
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    QVERIFY2(run.out.startsWith('\n' + bannerTitle) && run.out.endsWith(namePrompt),
             qPrintable(describe(run)));
    QVERIFY2(run.err.startsWith(warningPrefix + "argument 3") && !run.err.contains(errorPrefix),
             qPrintable(describe(run)));
    QVERIFY(result.inputStillNonBlocking);
    VERIFY_NO_MISMATCH(answeredPackMismatch(dir));
}

// At a terminal the echo of the answer ends the prompt's line, so a warning
// after it follows at once, with no empty line between (a pipe leaves the
// line open, and the warning then starts a line of its own: see
// tst_packconvert).
void PromptTest::warningAfterEchoedAnswer()
{
    SKIP_WITHOUT_FIXTURE(QStringLiteral("/dev/ptmx"));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(writeInputs(QDir(temp.path())));
    TerminalSession session;
    const QString problem = session.start(
        converterPath, {QStringLiteral("smiles.png"), QStringLiteral("smiles.txt")}, temp.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(session.waitFor(namePrompt, promptWaitMs), qPrintable(visible(session.output)));
    QVERIFY(session.answer("faces \n"));
    const std::optional<int> exitCode = session.finish(finishWaitMs);
    QVERIFY2(exitCode == 0, qPrintable(visible(session.output)));
    const QByteArray warning = "packconvert: warning: the pack name begins or ends with a blank";
    QVERIFY2(session.output.contains(namePrompt + "faces \r\n" + warning),
             qPrintable(visible(session.output)));
}

QTEST_GUILESS_MAIN(PromptTest)
#include "tst_prompt.moc"
