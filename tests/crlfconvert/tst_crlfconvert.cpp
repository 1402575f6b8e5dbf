// SPDX-License-Identifier: MIT
// Runs the built crlfconvert program the way a script would and checks what
// only the real program shows: its exit code, what it says (nothing on a
// copy that succeeds, one line on standard error for a failure), the files it
// leaves behind (or must not touch), and how it meets the signals a shell
// sends or sets up.

#include "crlfcases.h"
#include "processsupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace support;

namespace {

// The program under test, as CTest hands it in.
const QString crlfPath = qEnvironmentVariable("CRLFCONVERT_PATH");

const QByteArray usageError =
    "crlfconvert: usage: crlfconvert INPUT OUTPUT (crlfconvert --help tells more)\n";
const QByteArray usageText = "Usage: crlfconvert INPUT OUTPUT\n"
                             "Copies INPUT to OUTPUT, putting a carriage return (CR) before every line\n"
                             "feed (LF). OUTPUT is created, or emptied and written anew. Nothing is\n"
                             "printed when the copy succeeds; the exit status tells the outcome:\n"
                             "0 copied, 1 no two files named, 2 INPUT unreadable, 3 OUTPUT unwritable\n"
                             "or INPUT itself, 4 the copy failed on the way.\n"
                             "\n"
                             "  -h, --help     show this help and exit\n"
                             "      --version  show the version and exit\n";

// The program as a script would start it: arguments only, no standard input.
// A copy that succeeds prints nothing, a failure names the file and the
// reason on standard error (see errorLine); any file the case does not name
// as written must stay as it was.
Case crlfRun(const Setup &setup)
{
    return Case::of(setup).types(QByteArray());
}

QByteArray errorLine(const QByteArray &file, const QByteArray &reason)
{
    return "crlfconvert: error: " + file + ": " + reason + "\n";
}

// The same run through a shell command, "$0" standing for the program and
// "$1" and "$2" for the arguments the row gives ("@" in a case stands for its
// directory); signals keep the dispositions the test has.
Case throughShell(const QString &shell, const QString &command, const Setup &setup)
{
    return crlfRun(setup).startedAs(shell).args({QStringLiteral("-c"), command, crlfPath});
}

// A FIFO with a reader that takes 10 bytes and goes away.
Setup fifoReaderQuitting(const QString &name)
{
    return [=](Context &context) {
        const QString path = context.dir.filePath(name);
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return false;
        qint64 reader = 0;
        if (!QProcess::startDetached(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec head -c10 \"$0\" >/dev/null"), path}, QString(),
                &reader))
            return false;
        context.cleanups << [reader] { ::kill(pid_t(reader), SIGKILL); };
        return true;
    };
}

// The output is what the copy made of the input's start, and shorter than
// the whole copy.
Check copyCutShort(const QString &output, const QByteArray &input)
{
    return [=](const QDir &dir) -> QString {
        const QByteArray written = readFile(dir.filePath(output));
        const QByteArray whole = referenceCrlf(input);
        if (written.size() >= whole.size() || !whole.startsWith(written))
            return QStringLiteral("%1 holds %2 bytes, no start of the copy").arg(output).arg(written.size());
        return {};
    };
}

// Opens the FIFO for writing once the program has opened it for reading.
int openFifoWriter(const QString &path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO)
            return -1;
        QThread::msleep(5);
    }
    return -1;
}

// False when the program stopped reading. The SIGPIPE that a write to a
// FIFO without a reader raises is held off and taken back, rather than
// ignored: an ignored signal would stay ignored in the programs started
// after it.
bool writeAllTo(int fd, const QByteArray &bytes)
{
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written <= 0)
            break;
        done += written;
    }
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done == bytes.size();
}

bool waitForSize(const QString &path, qint64 size, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (QFileInfo(path).size() >= size)
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

class CrlfConvertTest : public QObject
{
    Q_OBJECT

private slots:
    void convertsFile_data();
    void convertsFile();
    void exitCodes_data();
    void exitCodes();
    void helpAndVersion_data();
    void helpAndVersion();
    void limits_data();
    void limits();
    void endingSignal_data();
    void endingSignal();
    void ignoredHangup();
    void nonBlockingStreams();
};

void CrlfConvertTest::convertsFile_data()
{
    QTest::addColumn<Case>("row");
    const auto converting = [](const QByteArray &input, const QByteArray &expected) {
        return crlfRun(file("in", input)).args({"in", "out"}).exits(0).writes("out", expected);
    };
    for (const CrlfCase &c : allCases())
        QTest::newRow(c.name) << converting(c.input, c.expected);
    // Several MiB, so the program's own blocks are crossed many times.
    const QByteArray large = randomBytes(5 * 1024 * 1024 + 123, 1234567);
    QTest::newRow("random 5 MiB") << converting(large, referenceCrlf(large));
    // The two ends of the output size: every block doubled, every block as is.
    const QByteArray lineFeeds(1024 * 1024 + 7, '\n');
    QTest::newRow("1 MiB of LFs") << converting(lineFeeds, referenceCrlf(lineFeeds));
    const QByteArray oneLine = QByteArray(1024 * 1024 + 9, 'x') + '\n';
    QTest::newRow("1 MiB line") << converting(oneLine, referenceCrlf(oneLine));
}

void CrlfConvertTest::convertsFile()
{
    QFETCH(Case, row);
    VERIFY_CASE(crlfPath, row);
}

void CrlfConvertTest::exitCodes_data()
{
    QTest::addColumn<Case>("row");

    const QByteArray text = "first\nsecond\r\nthird";
    const QByteArray converted = "first\r\nsecond\r\r\nthird";
    const QByteArray kept = "existing output\n";
    const Setup justInput = file("in", text);

    QTest::newRow("no arguments") << crlfRun(justInput).exits(1).printsError(usageError);
    QTest::newRow("one argument") << crlfRun(justInput).args({"in"}).exits(1).printsError(usageError);
    QTest::newRow("one argument naming a new file")
        << crlfRun(justInput).args({"out"}).exits(1).printsError(usageError);

    QTest::newRow("missing input") << crlfRun(nothing())
                                          .args({"in", "out"})
                                          .exits(2)
                                          .printsError(errorLine("in", "No such file or directory"));
    QTest::newRow("missing input keeps existing output")
        << crlfRun(file("out", kept))
               .args({"in", "out"})
               .exits(2)
               .printsError(errorLine("in", "No such file or directory"));
    QTest::newRow("input is a directory") << crlfRun(directory("in"))
                                                 .args({"in", "out"})
                                                 .exits(2)
                                                 .printsError(errorLine("in", "Is a directory"));
    QTest::newRow("input is a directory, existing output kept")
        << crlfRun(all({directory("in"), file("out", kept)}))
               .args({"in", "out"})
               .exits(2)
               .printsError(errorLine("in", "Is a directory"));

    QTest::newRow("output in a missing directory")
        << crlfRun(justInput)
               .args({"in", "missing/out"})
               .exits(3)
               .printsError(errorLine("missing/out", "No such file or directory"));
    QTest::newRow("output is a directory") << crlfRun(all({justInput, directory("out")}))
                                                  .args({"in", "out"})
                                                  .exits(3)
                                                  .printsError(errorLine("out", "Is a directory"));
    QTest::newRow("output same path as input") << crlfRun(justInput)
                                                      .args({"in", "in"})
                                                      .exits(3)
                                                      .printsError(errorLine("in", "same file as the input"));
    QTest::newRow("output ./ path of input") << crlfRun(justInput)
                                                    .args({"in", "./in"})
                                                    .exits(3)
                                                    .printsError(errorLine("./in", "same file as the input"));
    QTest::newRow("output absolute path of input")
        << crlfRun(justInput)
               .args({"in", "@/in"})
               .exits(3)
               .printsError(errorLine("@/in", "same file as the input"));
    QTest::newRow("output hard link of input")
        << crlfRun(all({justInput, hardLink("out", "in")}))
               .args({"in", "out"})
               .exits(3)
               .printsError(errorLine("out", "same file as the input"));
    QTest::newRow("output symlink to input") << crlfRun(all({justInput, symbolicLink("out", "in")}))
                                                    .args({"in", "out"})
                                                    .exits(3)
                                                    .printsError(errorLine("out", "same file as the input"));
    // Refused before either is opened: the open of the input would wait for
    // a writer for ever, the writer being the program itself.
    QTest::newRow("input and output the same FIFO")
        << crlfRun(unfedFifo("ff"))
               .args({"ff", "ff"})
               .exits(3)
               .printsError(errorLine("ff", "same file as the input"));
    QTest::newRow("output a symlink to the input FIFO")
        << crlfRun(all({unfedFifo("ff"), symbolicLink("out", "ff")}))
               .args({"ff", "out"})
               .exits(3)
               .printsError(errorLine("out", "same file as the input"));
    QTest::newRow("input symlink to output") << crlfRun(all({file("out", text), symbolicLink("in", "out")}))
                                                    .args({"in", "out"})
                                                    .exits(3)
                                                    .printsError(errorLine("out", "same file as the input"));

    // The output is written block by block without a stdio buffer, so even
    // a small one fails at its write, not at the close.
    QTest::newRow("output device full, small input")
        << crlfRun(all({requireFixture("/dev/full"), justInput}))
               .args({"in", "/dev/full"})
               .exits(4)
               .printsError(errorLine("/dev/full", "No space left on device"));
    QTest::newRow("output device full, large input")
        << crlfRun(all({requireFixture("/dev/full"), file("in", randomBytes(1024 * 1024, 5))}))
               .args({"in", "/dev/full"})
               .exits(4)
               .printsError(errorLine("/dev/full", "No space left on device"));
    // Reading /proc/self/mem at offset 0 fails with EIO although it opens fine.
    QTest::newRow("input read error") << crlfRun(requireFixture("/proc/self/mem"))
                                             .args({"/proc/self/mem", "out"})
                                             .exits(4)
                                             .printsError(errorLine("/proc/self/mem", "Input/output error"))
                                             .writes("out", "");

    QTest::newRow("output created")
        << crlfRun(justInput).args({"in", "out"}).exits(0).writes("out", converted);
    QTest::newRow("existing output replaced") << crlfRun(all({justInput, file("out", kept + kept + kept)}))
                                                     .args({"in", "out"})
                                                     .exits(0)
                                                     .writes("out", converted);
    QTest::newRow("dangling symlink output is written through")
        << crlfRun(all({justInput, symbolicLink("out", "target")}))
               .args({"in", "out"})
               .exits(0)
               .writes("target", converted);
    QTest::newRow("extra arguments ignored")
        << crlfRun(justInput).args({"in", "out", "extra", "in"}).exits(0).writes("out", converted);
}

void CrlfConvertTest::exitCodes()
{
    QFETCH(Case, row);
    VERIFY_CASE(crlfPath, row);
}

void CrlfConvertTest::helpAndVersion_data()
{
    QTest::addColumn<Case>("row");
    const Setup justInput = file("in", "a\n");
    const QByteArray version = "crlfconvert (smileconvert) " SMILECONVERT_VERSION "\n";

    QTest::newRow("--help") << crlfRun(justInput).args({"--help"}).exits(0).prints(usageText);
    QTest::newRow("-h") << crlfRun(justInput).args({"-h"}).exits(0).prints(usageText);
    QTest::newRow("--version") << crlfRun(justInput).args({"--version"}).exits(0).prints(version);
    // Only alone are they asked for: with a second argument they are names.
    QTest::newRow("--help with an output names the input")
        << crlfRun(justInput)
               .args({"--help", "out"})
               .exits(2)
               .printsError(errorLine("--help", "No such file or directory"));
    QTest::newRow("--version as the output is a file")
        << crlfRun(justInput).args({"in", "--version"}).exits(0).writes("--version", "a\r\n");
    QTest::newRow("--HELP is a wrong argument count")
        << crlfRun(justInput).args({"--HELP"}).exits(1).printsError(usageError);
    QTest::newRow("-v is a wrong argument count")
        << crlfRun(justInput).args({"-v"}).exits(1).printsError(usageError);
}

void CrlfConvertTest::helpAndVersion()
{
    QFETCH(Case, row);
    VERIFY_CASE(crlfPath, row);
}

// Limits the shell sets up and readers that go away make a write fail, with
// the system's reason, instead of killing the program without a word.
// SIGXFSZ and SIGPIPE stay at their default here, as in a user's shell.
void CrlfConvertTest::limits_data()
{
    QTest::addColumn<Case>("row");
    const QByteArray large = randomBytes(4 * 1024 * 1024, 77);
    const Setup largeInput = file("in", large);

    const QString fileSizeLimited = QStringLiteral("ulimit -f 1 && exec \"$0\" \"$1\" \"$2\"");
    QTest::newRow("ulimit -f below the output") << throughShell("/bin/sh", fileSizeLimited, largeInput)
                                                       .args({"in", "out"})
                                                       .exits(4)
                                                       .printsError(errorLine("out", "File too large"))
                                                       .creates({"out"})
                                                       .checks(copyCutShort("out", large));
    const QByteArray lineFeeds(600, '\n');
    QTest::newRow("ulimit -f below a small output")
        << throughShell("/bin/sh", fileSizeLimited, file("in", lineFeeds))
               .args({"in", "out"})
               .exits(4)
               .printsError(errorLine("out", "File too large"))
               .creates({"out"})
               .checks(copyCutShort("out", lineFeeds));
    QTest::newRow("ulimit -f above the output")
        << throughShell("/bin/sh", "ulimit -f 100 && exec \"$0\" \"$1\" \"$2\"", file("in", "a\nb\n"))
               .args({"in", "out"})
               .exits(0)
               .writes("out", "a\r\nb\r\n");
    QTest::newRow("into a pipe whose reader quits")
        << throughShell(QStandardPaths::findExecutable("bash"),
                        "\"$0\" \"$1\" \"$2\" | head -c10 >/dev/null; exit \"${PIPESTATUS[0]}\"",
                        all({requireFixture("bash"), largeInput}))
               .args({"in", "/dev/stdout"})
               .exits(4)
               .printsError(errorLine("/dev/stdout", "Broken pipe"));
    QTest::newRow("into a FIFO whose reader quits") << crlfRun(all({largeInput, fifoReaderQuitting("fifo")}))
                                                           .args({"in", "fifo"})
                                                           .exits(4)
                                                           .printsError(errorLine("fifo", "Broken pipe"));
}

void CrlfConvertTest::limits()
{
    QFETCH(Case, row);
    VERIFY_CASE(crlfPath, row);
}

void CrlfConvertTest::endingSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("outputThere"); // an output file there before, emptied by the copy
    QTest::addColumn<bool>("outputLink");  // the output a symbolic link to that file
    QTest::newRow("SIGINT, new output") << int(SIGINT) << false << false;
    QTest::newRow("SIGTERM, new output") << int(SIGTERM) << false << false;
    QTest::newRow("SIGHUP, new output") << int(SIGHUP) << false << false;
    QTest::newRow("SIGINT, emptied output") << int(SIGINT) << true << false;
    QTest::newRow("SIGTERM, emptied output") << int(SIGTERM) << true << false;
    QTest::newRow("SIGHUP, output through a link") << int(SIGHUP) << true << true;
}

// A signal in the middle of a large copy: the input is a FIFO the test
// feeds, so the copy waits for more with part of it written, and the signal
// comes then. The output, cut short, goes; the program ends by the signal,
// as the shell that sent it expects.
void CrlfConvertTest::endingSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, outputThere);
    QFETCH(bool, outputLink);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QString input = dir.filePath(QStringLiteral("in"));
    const QString written = dir.filePath(outputLink ? QStringLiteral("target") : QStringLiteral("out"));
    QVERIFY(::mkfifo(QFile::encodeName(input).constData(), 0600) == 0);
    if (outputThere)
        QVERIFY(writeFile(written, "an earlier file\n"));
    if (outputLink)
        QVERIFY(QFile::link(QStringLiteral("target"), dir.filePath(QStringLiteral("out"))));

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(crlfPath, {QStringLiteral("in"), QStringLiteral("out")});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const int feeder = openFifoWriter(input, defaultTimeoutMs);
    QVERIFY(feeder >= 0);
    const QByteArray part = randomBytes(2 * 1024 * 1024, 99);
    const bool fed = writeAllTo(feeder, part);
    const bool copying = waitForSize(written, 1024 * 1024, defaultTimeoutMs);
    ::kill(pid_t(program.processId()), signalNumber);
    const bool ended = program.waitForFinished(defaultTimeoutMs);
    ::close(feeder);
    QVERIFY(fed);
    QVERIFY(copying);
    QVERIFY(ended);

    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signalNumber);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QCOMPARE(program.readAllStandardError(), QByteArray());
    QVERIFY2(!QFileInfo::exists(written), "the output cut short is still there");
    // The link is the user's, and stays, leading nowhere now.
    const QStringList left = outputLink ? QStringList{QStringLiteral("in"), QStringLiteral("out")}
                                        : QStringList{QStringLiteral("in")};
    QCOMPARE(entriesOf(dir.path()), left);
}

// Under nohup the hangup is ignored from the start, and stays so: the copy
// goes on to its end.
void CrlfConvertTest::ignoredHangup()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QString input = dir.filePath(QStringLiteral("in"));
    QVERIFY(::mkfifo(QFile::encodeName(input).constData(), 0600) == 0);

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("trap '' HUP && exec \"$0\" in out"), crlfPath});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const int feeder = openFifoWriter(input, defaultTimeoutMs);
    QVERIFY(feeder >= 0);
    const QByteArray part = randomBytes(2 * 1024 * 1024, 98);
    const bool fed = writeAllTo(feeder, part);
    const bool copying = waitForSize(dir.filePath(QStringLiteral("out")), 1024 * 1024, defaultTimeoutMs);
    ::kill(pid_t(program.processId()), SIGHUP);
    const bool fedMore = writeAllTo(feeder, part);
    ::close(feeder);
    const bool ended = program.waitForFinished(defaultTimeoutMs);
    QVERIFY(fed && fedMore && copying && ended);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out"))), referenceCrlf(part + part));
}

// Standard output or error non-blocking and full when the program writes:
// it waits, and the text arrives whole.
void CrlfConvertTest::nonBlockingStreams()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    NonBlockingLaunch launch;
    launch.program = crlfPath;
    launch.workingDirectory = temp.path();

    launch.arguments = QStringList{QStringLiteral("--help")};
    const Run help = runOnNonBlockingStreams(launch).run;
    VERIFY_RUN(help);
    COMPARE_EXIT_CODE(help, 0);
    QCOMPARE(help.out, usageText);
    QCOMPARE(help.err, QByteArray());

    launch.arguments = QStringList{QStringLiteral("missing"), QStringLiteral("out")};
    const Run failed = runOnNonBlockingStreams(launch).run;
    VERIFY_RUN(failed);
    COMPARE_EXIT_CODE(failed, 2);
    QCOMPARE(failed.err, errorLine("missing", "No such file or directory"));
}

QTEST_GUILESS_MAIN(CrlfConvertTest)
#include "tst_crlfconvert.moc"
