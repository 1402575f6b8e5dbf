// SPDX-License-Identifier: MIT
//
// How to write a test that runs a program
//
// Headers. This one starts a program and judges the run: Case, the setup
// steps (file, directory, symbolicLink, fifo, ...), VERIFY_CASE and the
// programs' own texts. e2esupport.h adds what packconvert rows need:
// converterPath, the kinds of case refusedInput, refusedPack and converted,
// sheet files and the checks of a written pack; include it, and it brings
// the fixtures of picturesupport.h (sheets drawn from a seed, icons compared
// with their cells, PNG pieces to damage) and documentsupport.h (lists such
// as workedExampleList, and the icondef.xml each must make). jarsupport.h
// writes jars with libzip.
//
// A row is a Case, read as a sentence: its kind and what it lays out in a
// fresh directory, how the program is started there, what must come of it.
// Whatever the row does not name as created or written must stay as it was;
// "@" in its texts stands for the case's directory.
//
//   void PackConvertTest::lists_data()
//   {
//       QTest::addColumn<Case>("row");
//       QTest::newRow("list missing")
//           << refusedInput(sheet("smiles.png")).exits(4).says(cannotReadMessage("smiles.txt"))
//                  .failsOn("smiles.txt", "No such file or directory");
//       const QByteArray document = documentOf("faces", workedExampleCodes());
//       QTest::newRow("worked example")
//           << converted(all({sheet("smiles.png"), file("smiles.txt", workedExampleList)}))
//                  .checks(packHolds("faces", noiseSheet(smallSheet), document, 3));
//   }
//   void PackConvertTest::lists() { QFETCH(Case, row); VERIFY_CASE(converterPath, row); }
//
// A Check takes the case's directory once the exit code, the console and the
// files are as the row says, and returns what is wrong there, or nothing.
// Build it from the *Mismatch helpers, which tell where things part. A test
// no row can hold (memory peaks, signals, runs one after another) fills a
// Launch and calls runProgram.
//
// What every test that runs a built program shares: the programs' own
// texts; starting a program (under limits of memory, stack and file size if
// asked, watching its memory peaks); console bytes compared with readable
// messages; snapshots of a directory tree; the Linux-only fixtures and the
// reason to skip where one is missing; and cases: a table row that lays out a
// directory, runs a program in it and says everything that must hold
// afterwards. Needs Qt Core and Qt Test only.

#ifndef TESTS_PROCESSSUPPORT_H
#define TESTS_PROCESSSUPPORT_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TESTS_SANITIZED
#define TESTS_SANITIZED 0
#endif

namespace support {

// Sanitizers reserve terabytes of address space up front, so no ulimit -v can
// hold such a build; its runs go without the limit.
inline const bool memoryLimitsApply = !TESTS_SANITIZED;

// ---------------------------------------------------------------------------
// What packconvert says.

inline const QByteArray bannerTitle = "Kalvoq to Tuvren smile convertor";
inline const QByteArray namePrompt = "Enter name for smilepack: ";
inline const QByteArray emptyNameMessage = "Name for smilepack can't be empty\n";
inline const QByteArray documentUnopenableMessage = "Can't open file for writing\n\n";
inline const QByteArray warningPrefix = "packconvert: warning: ";
inline const QByteArray errorPrefix = "packconvert: error: ";
inline const QByteArray nameUnusableMessage = "Name for smilepack can't be used\n";
constexpr int outOfMemoryExitCode = 6;

inline QByteArray usageOf(const QString &program)
{
    return "To convert smiles from Kalvoq or Kalvoq MOD to Tuvren.\n\n"
           "You have to extract form jar archive 2 files:\n"
           "smiles.png and smiles.txt wich are located in images direcrory\n\n"
           "\n\t "
        + program.toUtf8()
        + " [smiles.png smiles.txt] [-up]\n"
          "\n\t -up - turns off replasing of special symbols in xml (deprecated)\n\n";
}

// What --help prints after the usage: the jar forms, --version, where the
// pack name comes from, and the manual.
inline QByteArray moreHelpOf(const QString &program)
{
    const QByteArray p = program.toUtf8();
    return "Every name may be the client's jar instead: its images/smiles.png and\n"
           "images/smiles.txt are taken, the list from the picture's jar unless named.\n"
           "\t "
        + p + " kalvoq.jar\n\t " + p + " kalvoq.jar kalvoq.jar -up\n\n\t " + p
        + " --version - shows the version\n\n"
          "The pack name is read from standard input: typed at the prompt, or the\n"
          "first line of a pipe or a file (printf 'faces\\n' | "
        + p
        + " kalvoq.jar).\n"
          "More in the manual: man packconvert\n";
}

inline QByteArray cannotReadMessage(const QString &name)
{
    return "Can't open file " + name.toUtf8() + " for reading\n";
}

inline QByteArray cannotWriteMessage(const QString &path)
{
    return "Can't write file " + path.toUtf8() + "\n";
}

inline QByteArray cannotReadListMessage(const QString &path)
{
    return "Can't read file " + path.toUtf8() + "\n";
}

inline QByteArray tooNarrowMessage(const QString &name)
{
    return "Smile picture " + name.toUtf8() + " is narrower than 16 pixels\n";
}

inline QByteArray tooShortMessage(const QString &name)
{
    return "Smile picture " + name.toUtf8() + " is shorter than one cell\n";
}

// ---------------------------------------------------------------------------
// Byte comparisons with readable failure messages.

inline QString visible(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// Empty when equal; otherwise where the bytes part and what surrounds that.
inline QString bytesMismatch(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    const qsizetype from = qMax<qsizetype>(0, at - 300);
    return QStringLiteral("bytes differ at offset %1 (actual %2 bytes, expected %3 bytes)\n"
                          "--- actual from offset %4:\n%5\n--- expected from offset %4:\n%6\n---")
        .arg(at)
        .arg(actual.size())
        .arg(expected.size())
        .arg(from)
        .arg(visible(actual.mid(from, 600)), visible(expected.mid(from, 600)));
}

// The banner is an empty line, the title, one credit line and an empty line;
// the credit's wording is not pinned, everything after the banner is.
inline QString consoleMismatch(const QByteArray &actual, const QByteArray &afterBanner)
{
    const QByteArray head = "\n" + bannerTitle + "\n";
    if (!actual.startsWith(head))
        return QStringLiteral("the console does not start with the banner title:\n") + visible(actual);
    const qsizetype creditEnd = actual.indexOf('\n', head.size());
    if (creditEnd <= head.size())
        return QStringLiteral("no credit line after the banner title:\n") + visible(actual);
    const QByteArray credit = actual.mid(head.size(), creditEnd - head.size());
    if (credit.contains('\r'))
        return QStringLiteral("the credit line holds a carriage return");
    const QString mismatch = bytesMismatch(actual, head + credit + "\n\n" + afterBanner);
    return mismatch.isEmpty() ? QString() : QStringLiteral("console: ") + mismatch;
}

// Standard error carries packconvert's own words only (its warnings, tested
// with the packs that cause them), never a library's complaint.
inline QString foreignWordsOnStandardError(const QByteArray &err)
{
    for (const QByteArray &line : err.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("packconvert: "))
            return QStringLiteral("standard error holds words not the program's own: ") + visible(line);
    }
    return {};
}

// Fails the test function with the message unless it is empty.
#define VERIFY_NO_MISMATCH(expression)                                                                       \
    do {                                                                                                     \
        const QString mismatch_ = (expression);                                                              \
        QVERIFY2(mismatch_.isEmpty(), qPrintable(mismatch_));                                                \
    } while (false)

// ---------------------------------------------------------------------------
// Running a program.

// Generous: the slowest run here takes seconds. A run that waits for standard
// input where it must not read it ends up here and is reported as hanging.
constexpr int defaultTimeoutMs = 120000;

struct Run
{
    bool finished = false; // exited normally, within the timeout
    QString problem;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The largest values of the program's /proc status seen while it ran, in
    // KiB; 0 when not watched.
    qint64 vmPeakKiB = 0;
    qint64 vmHwmKiB = 0;
};

// What a run may use, in KiB; 0 for no limit.
struct Limits
{
    // Address space (ulimit -v).
    qint64 memoryKiB = 0;
    // Stack (ulimit -s), which is also the stack that glibc gives every new
    // thread.
    qint64 stackKiB = 0;
    // File size (ulimit -f), with SIGXFSZ at its default action, which ends
    // a program that does not ignore it at its first write past the limit.
    qint64 fileSizeKiB = 0;
    // Open files (ulimit -n).
    int openFiles = 0;
};

struct Launch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // Written to standard input, which is then closed. Without it standard
    // input stays open and is never written: a program reading it hangs.
    std::optional<QByteArray> input;
    Limits limits;
    bool watchMemory = false;
    int timeoutMs = defaultTimeoutMs;
    // Set in the program's environment besides what the test has.
    QMap<QString, QString> environment;
    // Standard output goes to this file (/dev/full, say) instead of the run.
    QString outputFile;
};

inline QString describe(const Run &run)
{
    return run.problem + QStringLiteral("\n--- standard output:\n") + visible(run.out.left(4000))
        + QStringLiteral("\n--- standard error:\n") + visible(run.err.left(4000));
}

inline qint64 statusValueKiB(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

inline QString limitsPrefix(const Limits &limits)
{
    QString prefix;
    if (limits.memoryKiB > 0)
        prefix += QStringLiteral("ulimit -v %1 && ").arg(limits.memoryKiB);
    if (limits.stackKiB > 0)
        prefix += QStringLiteral("ulimit -s %1 && ").arg(limits.stackKiB);
    // The shell counts -f in blocks of 512 bytes.
    if (limits.fileSizeKiB > 0)
        prefix += QStringLiteral("ulimit -f %1 && ").arg(limits.fileSizeKiB * 2);
    if (limits.openFiles > 0)
        prefix += QStringLiteral("ulimit -n %1 && ").arg(limits.openFiles);
    return prefix;
}

// Waits for the end, reading the memory peaks on the way when asked to.
inline bool waitForEnd(QProcess &process, const Launch &launch, Run &run)
{
    if (!launch.watchMemory)
        return process.waitForFinished(launch.timeoutMs);
    // The peaks only grow, so the last reading before the end is the
    // closest; a short poll keeps it close.
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(process.processId());
    const int stepMs = 5;
    for (int waited = 0; waited < launch.timeoutMs; waited += stepMs) {
        QFile status(statusPath);
        if (status.open(QIODevice::ReadOnly)) {
            const QByteArray text = status.readAll();
            run.vmPeakKiB = qMax(run.vmPeakKiB, statusValueKiB(text, "VmPeak"));
            run.vmHwmKiB = qMax(run.vmHwmKiB, statusValueKiB(text, "VmHWM"));
        }
        if (process.waitForFinished(stepMs))
            return true;
    }
    return false;
}

inline Run runProgram(const Launch &launch)
{
    Run run;
    QProcess process;
    process.setWorkingDirectory(launch.workingDirectory);
    if (!launch.outputFile.isEmpty())
        process.setStandardOutputFile(launch.outputFile);
    if (!launch.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
    }
    const QString limits = limitsPrefix(launch.limits);
    if (!limits.isEmpty()) {
        // exec keeps the process id, so the limits and the watching both
        // apply to the program itself and not to a shell around it.
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments(
            QStringList{QStringLiteral("-c"), limits + QStringLiteral("exec \"$0\" \"$@\""), launch.program}
            + launch.arguments);
    } else {
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
    }
    process.start();
    if (!process.waitForStarted(launch.timeoutMs)) {
        run.problem = QStringLiteral("could not start %1: %2").arg(launch.program, process.errorString());
        return run;
    }
    if (launch.input) {
        process.write(*launch.input);
        process.closeWriteChannel();
    }

    if (!waitForEnd(process, launch, run)) {
        run.problem = QStringLiteral("still running after %1 s, killed").arg(launch.timeoutMs / 1000);
        if (!launch.input)
            run.problem += QStringLiteral(" (it may wait on standard input, which it must not read here)");
        process.kill();
        process.waitForFinished(launch.timeoutMs);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        run.problem = QStringLiteral("crashed");
    } else {
        run.finished = true;
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Runs a case and fails or skips the calling test function, so that a
// failure is reported at the test that ran the row.
#define VERIFY_CASE(program, c)                                                                              \
    do {                                                                                                     \
        const support::Verdict verdict_ = support::verdictOf((program), (c));                                \
        if (!verdict_.skipReason.isEmpty())                                                                  \
            QSKIP(qPrintable(verdict_.skipReason));                                                          \
        QVERIFY2(verdict_.failure.isEmpty(), qPrintable(verdict_.failure));                                  \
    } while (false)

#define VERIFY_RUN(run) QVERIFY2((run).finished, qPrintable(support::describe(run)))
#define COMPARE_EXIT_CODE(run, code)                                                                         \
    QVERIFY2((run).exitCode == (code),                                                                       \
             qPrintable(QStringLiteral("exit code %1, expected %2\n").arg((run).exitCode).arg(code)          \
                        + support::describe(run)))

// ---------------------------------------------------------------------------
// Files on disk.

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("<unreadable: ") + path.toUtf8() + ">";
}

inline QStringList entriesOf(const QString &path)
{
    QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Every entry under dir with what identifies its state: a file's bytes, a
// link's target (never followed) or a mark for a directory.
inline QMap<QString, QByteArray> snapshot(const QDir &dir)
{
    QMap<QString, QByteArray> result;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink()) {
            result.insert(info.fileName(), "symlink to " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            result.insert(info.fileName(), "directory");
            const QMap<QString, QByteArray> inner = snapshot(QDir(info.filePath()));
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                result.insert(info.fileName() + QLatin1Char('/') + it.key(), it.value());
        } else if (!info.isFile()) {
            // A FIFO would block the reading, or take what the run is to read.
            result.insert(info.fileName(), "special file");
        } else {
            result.insert(info.fileName(), readFile(info.filePath()));
        }
    }
    return result;
}

// Leaves out the listed paths and everything below them.
inline QMap<QString, QByteArray> without(const QMap<QString, QByteArray> &entries,
                                         const QStringList &excluded)
{
    QMap<QString, QByteArray> kept;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        bool skip = false;
        for (const QString &path : excluded)
            skip = skip || it.key() == path || it.key().startsWith(path + QLatin1Char('/'));
        if (!skip)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

inline QString snapshotDifference(const QMap<QString, QByteArray> &before,
                                  const QMap<QString, QByteArray> &after)
{
    QStringList changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changes << QStringLiteral("created: ") + it.key();
        else if (before.value(it.key()) != it.value())
            changes << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes << QStringLiteral("removed: ") + it.key();
    }
    return changes.join(QLatin1Char('\n'));
}

// "@" in a case's arguments, typed input, console text and paths stands for
// the absolute path of the case's directory.
inline QString withCaseDirectory(QString text, const QDir &dir)
{
    return text.replace(QLatin1Char('@'), dir.path());
}

inline QByteArray withCaseDirectory(QByteArray bytes, const QDir &dir)
{
    return bytes.replace('@', dir.path().toUtf8());
}

// ---------------------------------------------------------------------------
// Linux-only fixtures: devices and files such as /dev/full, /proc/self/mem
// and /dev/ptmx (pseudo-terminals), and programs such as chattr. Empty when
// this system has the fixture; otherwise why a test that needs it is skipped.

inline QString missingFixture(const QString &fixture)
{
    const bool present = fixture.startsWith(QLatin1Char('/'))
        ? QFileInfo::exists(fixture)
        : !QStandardPaths::findExecutable(fixture).isEmpty();
    return present
        ? QString()
        : QStringLiteral("this system has no %1, a fixture only some systems (Linux) have").arg(fixture);
}

#define SKIP_WITHOUT_FIXTURE(fixture)                                                                        \
    do {                                                                                                     \
        const QString missing_ = support::missingFixture(fixture);                                           \
        if (!missing_.isEmpty())                                                                             \
            QSKIP(qPrintable(missing_));                                                                     \
    } while (false)

// ---------------------------------------------------------------------------
// Cases: one run of a program in a fresh temporary directory.

// The directory of one case, and what must be undone at its end.
struct Context
{
    QDir dir;
    // Set by a setup step that cannot be laid out on this system at all.
    QString skipReason;
    QList<std::function<void()>> cleanups;
};

// Runs the cleanups even when a check has already ended the test function.
struct CleanupsOnExit
{
    Context &context;
    ~CleanupsOnExit()
    {
        for (auto it = context.cleanups.crbegin(); it != context.cleanups.crend(); ++it)
            (*it)();
    }
};

// Lays out the files of a case; false when that failed.
using Setup = std::function<bool(Context &)>;
// Empty when what the run left on disk is right; otherwise what is wrong.
using Check = std::function<QString(const QDir &)>;

// One run of a program and all that must hold afterwards. "@" stands for the
// case's directory (see withCaseDirectory), which is the working directory
// of the run unless workIn names one below it.
struct Case
{
    Setup setup;
    // Empty: the program under test. Otherwise the path it is started by.
    QString program;
    QString workIn;
    QStringList arguments;
    // See Launch::input.
    std::optional<QByteArray> input;
    Limits limits;
    // Set in the program's environment besides what the test has.
    QMap<QString, QString> environment;
    int exitCode = 0;
    // packconvert: everything after the banner. None: a program without a
    // banner (crlfconvert), which prints plainOutput and plainError exactly.
    std::optional<QByteArray> afterBanner;
    QByteArray plainOutput;
    QByteArray plainError;
    // packconvert: its warnings on standard error, each without the prefix.
    // None: whatever it warns, it says nothing but its own words there.
    std::optional<QByteArrayList> warnings;
    // packconvert, a run that fails: the file its error line names, and the
    // reason it gives (empty: any reason). None: the line must be there and
    // name a file and a reason, whatever they are.
    std::optional<QByteArray> errorFile;
    QByteArray errorReason;
    // Paths that must exist afterwards; they and all below them are left out
    // of the check that nothing else changed.
    QStringList created;
    // Files that must hold exactly these bytes afterwards; likewise left out.
    QMap<QString, QByteArray> written;
    Check check;

    // A row is written as a sentence: the case's kind (refusedInput and the
    // others in e2esupport.h, or Case::of), then how the program is started,
    // then what must come of it. Each setter returns a changed copy, so rows
    // can share a start. args and creates add to what the case has, and says
    // to what it prints; the others set their value.
    static Case of(const Setup &layout)
    {
        Case c;
        c.setup = layout;
        return c;
    }

    // A copy of the case with one change made: every setter below is one.
    template <typename Change>
    Case with(Change change) const
    {
        Case c = *this;
        change(c);
        return c;
    }

    // How the program is started.
    Case startedAs(const QString &path) const
    {
        return with([&](Case &c) { c.program = path; });
    }
    Case workingIn(const QString &path) const
    {
        return with([&](Case &c) { c.workIn = path; });
    }
    Case args(const QStringList &more) const
    {
        return with([&](Case &c) { c.arguments += more; });
    }
    // Standard input: these bytes, then its end.
    Case types(const QByteArray &bytes) const
    {
        return with([&](Case &c) { c.input = bytes; });
    }
    Case withEnvironment(const QString &name, const QString &value) const
    {
        return with([&](Case &c) { c.environment.insert(name, value); });
    }
    Case withFileSizeLimitKiB(qint64 kib) const
    {
        return with([&](Case &c) { c.limits.fileSizeKiB = kib; });
    }
    Case withMemoryLimitMiB(qint64 mib) const
    {
        return with([&](Case &c) { c.limits.memoryKiB = mib * 1024; });
    }
    // A stack limit far above the memory limit leaves no room for the stack
    // of any new thread, so that every thread fails to start.
    Case withThreadStacksMiB(qint64 mib) const
    {
        return with([&](Case &c) { c.limits.stackKiB = mib * 1024; });
    }

    // What must come of it.
    Case exits(int code) const
    {
        return with([&](Case &c) { c.exitCode = code; });
    }
    // packconvert: what it prints after its banner (and after whatever the
    // kind of case already prints there).
    Case says(const QByteArray &text) const
    {
        return with([&](Case &c) { c.afterBanner = c.afterBanner.value_or(QByteArray()) + text; });
    }
    // A program without a banner: all of standard output, all of standard error.
    Case prints(const QByteArray &output) const
    {
        return with([&](Case &c) { c.plainOutput = output; });
    }
    Case printsError(const QByteArray &error) const
    {
        return with([&](Case &c) { c.plainError = error; });
    }
    // packconvert: exactly these warnings, each without the prefix.
    Case warns(const QByteArrayList &expected) const
    {
        return with([&](Case &c) { c.warnings = expected; });
    }
    // packconvert: any warnings at all, in its own words.
    Case mayWarn() const
    {
        return with([&](Case &c) { c.warnings.reset(); });
    }
    // packconvert: the error line names this file and gives this reason (any
    // reason, when none is given).
    Case failsOn(const QByteArray &file, const QByteArray &reason = {}) const
    {
        return with([&](Case &c) {
            c.errorFile = file;
            c.errorReason = reason;
        });
    }
    Case creates(const QStringList &paths) const
    {
        return with([&](Case &c) { c.created += paths; });
    }
    Case writes(const QString &path, const QByteArray &content) const
    {
        return with([&](Case &c) { c.written.insert(path, content); });
    }
    Case checks(const Check &examine) const
    {
        return with([&](Case &c) { c.check = examine; });
    }
};

// ---------------------------------------------------------------------------
// Setup steps.

inline Setup nothing()
{
    return [](Context &) { return true; };
}

inline Setup all(const QList<Setup> &steps)
{
    return [steps](Context &context) {
        for (const Setup &step : steps) {
            if (!step(context))
                return false;
        }
        return true;
    };
}

inline Setup file(const QString &name, const QByteArray &content)
{
    return [=](Context &context) { return writeFile(context.dir.filePath(name), content); };
}

inline Setup directory(const QString &name)
{
    return [=](Context &context) { return context.dir.mkpath(name); };
}

inline Setup symbolicLink(const QString &name, const QString &target)
{
    return [=](Context &context) { return QFile::link(target, context.dir.filePath(name)); };
}

inline Setup hardLink(const QString &name, const QString &existing)
{
    return [=](Context &context) {
        return ::link(QFile::encodeName(context.dir.filePath(existing)).constData(),
                      QFile::encodeName(context.dir.filePath(name)).constData())
            == 0;
    };
}

inline Setup copyOf(const QString &original, const QString &name)
{
    return [=](Context &context) {
        const QString target = context.dir.filePath(name);
        return QFile::copy(original, target) && QFile::setPermissions(target, QFile::permissions(original));
    };
}

// A FIFO of that name, fed by a shell command of its own (its standard
// output goes into the FIFO) once the program opens it; the feeder is ended
// with the case if it never was. For content too large to lay out as a file.
inline Setup fifoFedBy(const QString &name, const QString &command)
{
    return [=](Context &context) {
        const QString path = context.dir.filePath(name);
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return false;
        qint64 feeder = 0;
        if (!QProcess::startDetached(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec > \"$0\" && ") + command, path},
                context.dir.path(), &feeder))
            return false;
        context.cleanups << [feeder] { ::kill(pid_t(feeder), SIGKILL); };
        return true;
    };
}

// A FIFO of that name, fed the content once the program opens it.
inline Setup fifo(const QString &name, const QByteArray &content)
{
    return [=](Context &context) {
        const QString source = QStringLiteral(".fed-into-") + name;
        return writeFile(context.dir.filePath(source), content)
            && fifoFedBy(name, QStringLiteral("exec cat '%1'").arg(source))(context);
    };
}

// The file laid out as name renamed to these bytes, which need not be
// UTF-8 (a name no QString can hold as it is).
inline Setup renamedToBytes(const QString &name, const QByteArray &bytes)
{
    return [=](Context &context) {
        return ::rename(QFile::encodeName(context.dir.filePath(name)).constData(),
                        (QFile::encodeName(context.dir.path()) + '/' + bytes).constData())
            == 0;
    };
}

// A FIFO of that name that nobody opens: a program that opens it waits.
inline Setup unfedFifo(const QString &name)
{
    return [=](Context &context) {
        return ::mkfifo(QFile::encodeName(context.dir.filePath(name)).constData(), 0600) == 0;
    };
}

// The directory, held locked by this process as another run of the program
// would hold it, until the case ends.
inline Setup lockedDirectory(const QString &name)
{
    return [=](Context &context) {
        if (!context.dir.mkpath(name))
            return false;
        const int directory = ::open(QFile::encodeName(context.dir.filePath(name)).constData(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0)
            return false;
        context.cleanups << [directory] { ::close(directory); };
        return ::flock(directory, LOCK_EX | LOCK_NB) == 0;
    };
}

// For a fixture only some systems have, such as /dev/full or chattr.
inline Setup requireFixture(const QString &fixture)
{
    return [=](Context &context) {
        context.skipReason = missingFixture(fixture);
        return context.skipReason.isEmpty();
    };
}

// Root ignores permission bits, so only the immutable flag of the file system
// can refuse it a write. The flag is taken off again at the end of the case,
// whatever its outcome, or the temporary directory could not be removed.
inline Setup immutable(const QString &name)
{
    const Setup flagged = [=](Context &context) {
        const QString path = context.dir.filePath(name);
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
        chattr.waitForFinished(defaultTimeoutMs);
        if (chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0) {
            context.skipReason =
                QStringLiteral("chattr +i is not supported on the file system of %1: %2")
                    .arg(path, QString::fromLocal8Bit(chattr.readAllStandardError()).trimmed());
            return false;
        }
        context.cleanups << [path] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        };
        QFile probe(path + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            context.skipReason =
                QStringLiteral("the immutable flag does not keep root from writing in %1").arg(path);
            return false;
        }
        return true;
    };
    return all({requireFixture(QStringLiteral("chattr")), flagged});
}

// ---------------------------------------------------------------------------
// The verdict on a run.

// A failed run ends standard error with one line, "packconvert: error: FILE:
// REASON"; a run that did its job or ran out of memory has none. Takes the
// line off err, leaving the warnings before it.
inline QString errorLineProblem(QByteArray &err, const Case &c, const QDir &dir)
{
    const QByteArray prefix = errorPrefix;
    const bool expected = c.exitCode != 0 && c.exitCode != outOfMemoryExitCode;
    const qsizetype start = err.lastIndexOf('\n', err.size() - 2) + 1;
    const QByteArray line = err.mid(start);
    if (!line.startsWith(prefix)) {
        if (expected)
            return QStringLiteral("no line starting \"%1\" at its end").arg(QString::fromUtf8(prefix));
        return err.contains('\n' + prefix) || err.startsWith(prefix)
            ? QStringLiteral("an error line in a run that must have none")
            : QString();
    }
    if (!expected)
        return QStringLiteral("an error line in a run that must have none: ") + visible(line);
    err.truncate(start);
    const QByteArray fileAndReason = line.mid(prefix.size()).chopped(line.endsWith('\n') ? 1 : 0);
    if (c.errorFile) {
        const QByteArray file = withCaseDirectory(*c.errorFile, dir) + ": ";
        if (!fileAndReason.startsWith(file) || fileAndReason.size() == file.size())
            return QStringLiteral("the error line does not name %1 and a reason: %2")
                .arg(visible(file), visible(line));
        const QByteArray reason = fileAndReason.mid(file.size());
        if (!c.errorReason.isEmpty() && reason != withCaseDirectory(c.errorReason, dir))
            return QStringLiteral("the error line gives the reason \"%1\", expected \"%2\"")
                .arg(visible(reason), visible(c.errorReason));
        return {};
    }
    const qsizetype colon = fileAndReason.indexOf(": ");
    if (colon <= 0 || colon + 2 == fileAndReason.size())
        return QStringLiteral("the error line names no file and reason: ") + visible(line);
    return {};
}

inline QStringList consoleProblems(const Run &run, const Case &c, const QDir &dir)
{
    QStringList problems;
    if (!c.afterBanner) {
        const QString out = bytesMismatch(run.out, withCaseDirectory(c.plainOutput, dir));
        if (!out.isEmpty())
            problems << QStringLiteral("standard output: ") + out;
        const QString err = bytesMismatch(run.err, withCaseDirectory(c.plainError, dir));
        if (!err.isEmpty())
            problems << QStringLiteral("standard error: ") + err;
        return problems;
    }
    const QString console = consoleMismatch(run.out, withCaseDirectory(*c.afterBanner, dir));
    if (!console.isEmpty())
        problems << console;
    QByteArray warnings = run.err;
    const QString error = errorLineProblem(warnings, c, dir);
    if (!error.isEmpty())
        problems << QStringLiteral("standard error: ") + error;
    QString err = foreignWordsOnStandardError(warnings);
    if (c.warnings) {
        QByteArray expected;
        for (const QByteArray &warning : *c.warnings)
            expected += warningPrefix + warning + "\n";
        err = bytesMismatch(warnings, expected);
    }
    if (!err.isEmpty())
        problems << QStringLiteral("standard error: ") + err;
    return problems;
}

// Everything that is wrong after the run of a case; empty when it went as the
// case says.
inline QStringList problemsAfter(const Run &run, const Case &c, const QDir &dir,
                                 const QMap<QString, QByteArray> &before)
{
    // A hang or a crash is wrong whatever the case expects, and then the only
    // thing worth telling.
    if (!run.finished)
        return {QStringLiteral("the run did not end normally")};

    QStringList problems;
    if (run.exitCode != c.exitCode)
        problems << QStringLiteral("exit code %1, expected %2").arg(run.exitCode).arg(c.exitCode);
    problems << consoleProblems(run, c, dir);
    QStringList created;
    for (const QString &path : c.created + c.written.keys()) {
        created << withCaseDirectory(path, dir);
        const QFileInfo info(dir.filePath(created.last()));
        if (!info.exists() && !info.isSymLink())
            problems << QStringLiteral("not created: ") + created.last();
    }
    for (auto it = c.written.cbegin(); it != c.written.cend(); ++it) {
        const QString mismatch = bytesMismatch(readFile(dir.filePath(it.key())), it.value());
        if (!mismatch.isEmpty())
            problems << it.key() + QStringLiteral(": ") + mismatch;
    }
    const QString changes = snapshotDifference(without(before, created), without(snapshot(dir), created));
    if (!changes.isEmpty())
        problems << QStringLiteral("changes beyond what this case creates:\n") + changes;
    if (c.check && problems.isEmpty()) {
        const QString checked = c.check(dir);
        if (!checked.isEmpty())
            problems << checked;
    }
    return problems;
}

inline Launch launchOf(const QString &program, const Case &c, const QDir &dir)
{
    Launch launch;
    launch.program = c.program.isEmpty() ? program : withCaseDirectory(c.program, dir);
    for (const QString &argument : c.arguments)
        launch.arguments << withCaseDirectory(argument, dir);
    launch.workingDirectory = dir.filePath(c.workIn);
    if (c.input)
        launch.input = withCaseDirectory(*c.input, dir);
    launch.limits = c.limits;
    launch.environment = c.environment;
    if (!memoryLimitsApply && c.limits.memoryKiB > 0) {
        qInfo("sanitizer build: run without its memory limit");
        launch.limits.memoryKiB = 0;
    }
    return launch;
}

// What came of one case: why it cannot run here, or everything wrong with it.
struct Verdict
{
    QString skipReason;
    QString failure;
};

// Lays the case out, runs the program and judges what it did. VERIFY_CASE
// reports the verdict from the test function, where the row is.
inline Verdict verdictOf(const QString &program, const Case &c)
{
    QTemporaryDir temp;
    if (!temp.isValid())
        return {{}, QStringLiteral("no temporary directory: ") + temp.errorString()};
    Context context{QDir(temp.path()), QString(), {}};
    const CleanupsOnExit cleanups{context};
    const QDir &dir = context.dir;
    if (c.setup && !c.setup(context)) {
        if (!context.skipReason.isEmpty())
            return {context.skipReason, {}};
        return {{}, QStringLiteral("could not lay out the files of this case")};
    }
    if (c.limits.stackKiB > 0 && !memoryLimitsApply)
        return {QStringLiteral("sanitizer build: without a memory limit the stack limit cannot keep threads "
                               "from starting"),
                {}};
    if (program.isEmpty() && c.program.isEmpty())
        return {{}, QStringLiteral("no program to run: CTest names it in the test's environment")};
    const auto before = snapshot(dir);

    const Run run = runProgram(launchOf(program, c, dir));

    const QStringList problems = problemsAfter(run, c, dir, before);
    if (problems.isEmpty())
        return {};
    return {{}, problems.join(QLatin1Char('\n')) + QLatin1Char('\n') + describe(run)};
}

// ---------------------------------------------------------------------------
// Standard streams handed over non-blocking (O_NONBLOCK on the open file,
// as a caller such as a shell after certain programs, or an event loop,
// leaves them), and each one unready when the program first uses it: its
// input empty for the first delayMs, its output pipes full until then.
// Without waiting for them, a program fails on them with "Resource
// temporarily unavailable".

struct NonBlockingLaunch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QByteArray input; // written after the delay, then the input ends
    int delayMs = 300;
    // Standard output and error full until the delay is over; otherwise only
    // standard input is unready.
    bool outputsFull = true;
};

struct NonBlockingRun
{
    Run run;
    // Standard input's open file still non-blocking after the run: the
    // program left the caller's setting alone.
    bool inputStillNonBlocking = false;
};

namespace nonblocking {

// Shrinks the pipe to one page and fills it; the bytes put in.
inline qint64 fillPipe(int writeEnd)
{
    ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);
    const QByteArray block(4096, 'x');
    qint64 filled = 0;
    for (;;) {
        const ssize_t put = ::write(writeEnd, block.constData(), size_t(block.size()));
        if (put <= 0)
            return filled;
        filled += put;
    }
}

inline void setNonBlocking(int descriptor)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

} // namespace nonblocking

inline NonBlockingRun runOnNonBlockingStreams(const NonBlockingLaunch &launch)
{
    NonBlockingRun result;
    Run &run = result.run;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        run.problem = QStringLiteral("no pipes");
        return result;
    }
    for (const int childEnd : {in[0], out[1], err[1]})
        nonblocking::setNonBlocking(childEnd);
    const qint64 outFilled = launch.outputsFull ? nonblocking::fillPipe(out[1]) : 0;
    const qint64 errFilled = launch.outputsFull ? nonblocking::fillPipe(err[1]) : 0;

    // Made before fork: the child of a program with threads may only make
    // async-signal-safe calls until it execs.
    std::vector<QByteArray> words{QFile::encodeName(launch.program)};
    for (const QString &argument : launch.arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(launch.workingDirectory);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::chdir(directory.constData()) != 0)
            ::_exit(126);
        ::execv(argv.front(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
        run.problem = QStringLiteral("fork failed");
        return result;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(launch.delayMs));
    if (::write(in[1], launch.input.constData(), size_t(launch.input.size())) != launch.input.size())
        run.problem = QStringLiteral("standard input not written");
    ::close(in[1]);

    QByteArray output, error;
    std::vector<pollfd> open{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const QDeadlineTimer deadline(defaultTimeoutMs);
    while (!open.empty() && !deadline.hasExpired()) {
        if (::poll(open.data(), nfds_t(open.size()), 100) <= 0)
            continue;
        for (auto it = open.begin(); it != open.end();) {
            char buffer[8192];
            const ssize_t got = it->revents ? ::read(it->fd, buffer, sizeof buffer) : -1;
            if (got > 0)
                (it->fd == out[0] ? output : error).append(buffer, got);
            if (it->revents && got <= 0) {
                ::close(it->fd);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const pollfd &left : open)
        ::close(left.fd);
    int status = 0;
    if (!open.empty())
        ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    result.inputStillNonBlocking = (::fcntl(in[0], F_GETFL) & O_NONBLOCK) != 0;
    ::close(in[0]);
    if (!open.empty()) {
        run.problem = QStringLiteral("still running after %1 s, killed").arg(defaultTimeoutMs / 1000);
    } else if (!WIFEXITED(status)) {
        run.problem = QStringLiteral("crashed");
    } else {
        run.finished = true;
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = output.mid(outFilled);
    run.err = error.mid(errFilled);
    return result;
}

} // namespace support

Q_DECLARE_METATYPE(support::Case)

#endif // TESTS_PROCESSSUPPORT_H
