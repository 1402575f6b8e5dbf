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
// a terminal read nor the end of a line reaches. The second test runs the same
// wait on a small program that prompts through a QTextStream with and without
// flushing it, to show that the wait tells the two apart.

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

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

namespace {

const QString converterPath = QStringLiteral(PACKCONVERT_PATH);
const QString mimicPath = QStringLiteral(PROMPT_MIMIC_PATH);

const QByteArray namePrompt = "Enter name for smilepack: ";
const QByteArray bannerTitle = "Kalvoq to Tuvren smile convertor";
const QByteArray packName = "faces";

// The program prompts right after reading two small files: far less than
// this on any machine, so running into it means the prompt was held back.
const int promptWaitMs = 10000;
// A prompt held in the program's buffer does not come out before the program
// reads its answer, however long one waits; the control need not wait long.
const int heldBackWaitMs = 2000;
// Bounds a run that hangs after its answer; it never decides a result.
const int finishWaitMs = 60000;

// Sixteen cells to a row, as the smile picture has them; two rows, so that
// numbering goes on past the first row, and fewer codes than cells, so that
// the cells left over must not become icons.
const int cellsPerRow = 16;
const int cellSide = 3;
const int cellRows = 2;
const QList<QByteArray> textCodes = {":-)", ":-(", ";-)", ":-D", ":-P", ":-|", ":-O", "^_^",
                                     "B-)", ":'(", ">:(", ":-*", "O_o", "-_-", ":-S", "<3",
                                     "8-)", "x-D"};

QString fromBytes(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// Every cell has its own colour, and its top left pixel another one, so that
// an icon taken from the wrong cell, or turned, shows.
QImage drawSheet()
{
    QImage sheet(cellsPerRow * cellSide, cellRows * cellSide, QImage::Format_ARGB32);
    for (int cell = 0; cell < cellsPerRow * cellRows; ++cell) {
        const int left = (cell % cellsPerRow) * cellSide;
        const int top = (cell / cellsPerRow) * cellSide;
        for (int y = 0; y < cellSide; ++y) {
            for (int x = 0; x < cellSide; ++x) {
                const bool corner = x == 0 && y == 0;
                sheet.setPixel(left + x, top + y,
                               qRgba(cell * 7, corner ? 255 : 40, 255 - cell * 5, corner ? 255 : 200));
            }
        }
    }
    return sheet;
}

bool writeInputs(const QDir &dir, const QImage &sheet)
{
    if (!sheet.save(dir.filePath(QStringLiteral("smiles.png")), "PNG"))
        return false;
    QFile list(dir.filePath(QStringLiteral("smiles.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = textCodes.join('\n') + '\n';
    return list.write(text) == text.size() && list.flush();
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
        return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errno)));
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
// The pack the answer must leave behind.

void verifyDocument(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path + QStringLiteral(" cannot be read")));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("icondef"));

    QString name;
    QList<QStringList> iconTexts;
    QStringList objects;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("meta")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("name"))
                    name = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("icon")) {
            QStringList texts;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("text")) {
                    texts.append(xml.readElementText());
                } else if (xml.name() == QLatin1String("object")) {
                    QCOMPARE(xml.attributes().value(QLatin1String("mime")), QLatin1String("image/png"));
                    objects.append(xml.readElementText());
                } else {
                    xml.skipCurrentElement();
                }
            }
            iconTexts.append(texts);
        } else {
            xml.skipCurrentElement();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(name, QString::fromUtf8(packName));
    QCOMPARE(iconTexts.size(), textCodes.size());
    QCOMPARE(objects.size(), textCodes.size());
    for (int i = 0; i < textCodes.size(); ++i) {
        QCOMPARE(iconTexts.at(i), QStringList{QString::fromUtf8(textCodes.at(i))});
        QCOMPARE(objects.at(i), QString::asprintf("%03d.png", i + 1));
    }
}

void verifyPack(const QDir &workingDirectory, const QImage &sheet)
{
    const QDir pack(workingDirectory.filePath(QString::fromUtf8(packName)));
    QVERIFY2(pack.exists(), qPrintable(pack.path() + QStringLiteral(" was not made")));
    verifyDocument(pack.filePath(QStringLiteral("icondef.xml")));
    if (QTest::currentTestFailed())
        return;

    const QImage expectedSheet = sheet.convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < textCodes.size(); ++i) {
        const QString iconPath = pack.filePath(QString::asprintf("%03d.png", i + 1));
        QImage icon(iconPath);
        QVERIFY2(!icon.isNull(), qPrintable(iconPath + QStringLiteral(" is no readable picture")));
        const QImage cell = expectedSheet.copy((i % cellsPerRow) * cellSide, (i / cellsPerRow) * cellSide,
                                               cellSide, cellSide);
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), cell);
    }
    const QStringList entries = pack.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(entries.size(), textCodes.size() + 1);
}

} // namespace

class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void promptComesBeforeTheRead_data() { addChannelRows(); }
    void promptComesBeforeTheRead();
    void heldBackPromptIsTold_data();
    void heldBackPromptIsTold();
};

void TestPrompt::promptComesBeforeTheRead()
{
    QFETCH(QString, channel);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage sheet = drawSheet();
    QVERIFY(writeInputs(dir, sheet));

    const std::unique_ptr<Session> session = makeSession(channel);
    const QString problem = session->start(converterPath,
                                           {QStringLiteral("smiles.png"), QStringLiteral("smiles.txt")},
                                           temp.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QVERIFY2(session->waitFor(namePrompt, promptWaitMs),
             qPrintable(QStringLiteral("the prompt \"%1\" did not arrive within %2 s while packconvert "
                                       "waited for the pack name (is it flushed before the read?); "
                                       "output so far:\n%3")
                            .arg(QString::fromUtf8(namePrompt))
                            .arg(promptWaitMs / 1000)
                            .arg(fromBytes(session->output))));
    // Nothing has been written to it, so it can only be waiting for the name;
    // and nothing may come after the prompt before the name is there.
    QVERIFY2(session->isRunning(),
             qPrintable(QStringLiteral("packconvert ended before it was answered:\n")
                        + fromBytes(session->output)));
    QVERIFY2(session->output.endsWith(namePrompt),
             qPrintable(QStringLiteral("output after the prompt:\n") + fromBytes(session->output)));
    const qsizetype titleAt = session->output.indexOf(bannerTitle);
    QVERIFY2(titleAt >= 0 && titleAt < session->output.indexOf(namePrompt),
             qPrintable(QStringLiteral("no banner before the prompt:\n") + fromBytes(session->output)));

    QVERIFY(session->answer(packName + '\n'));
    const std::optional<int> exitCode = session->finish(finishWaitMs);
    QVERIFY2(exitCode.has_value(),
             qPrintable(QStringLiteral("packconvert did not end by itself within %1 s after the answer:\n")
                            .arg(finishWaitMs / 1000)
                        + fromBytes(session->output)));
    QVERIFY2(*exitCode == 0, qPrintable(QStringLiteral("exit code %1:\n").arg(*exitCode)
                                        + fromBytes(session->output)));

    verifyPack(dir, sheet);
}

void TestPrompt::heldBackPromptIsTold_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("flushed");
    QTest::newRow("pipe, flushed") << QStringLiteral("pipe") << true;
    QTest::newRow("pipe, held back") << QStringLiteral("pipe") << false;
    QTest::newRow("terminal, flushed") << QStringLiteral("terminal") << true;
    QTest::newRow("terminal, held back") << QStringLiteral("terminal") << false;
}

void TestPrompt::heldBackPromptIsTold()
{
    QFETCH(QString, channel);
    QFETCH(bool, flushed);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());

    const std::unique_ptr<Session> session = makeSession(channel);
    const QStringList arguments = flushed ? QStringList{QStringLiteral("--flush")} : QStringList{};
    const QString problem = session->start(mimicPath, arguments, temp.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const bool arrived = session->waitFor(namePrompt, flushed ? promptWaitMs : heldBackWaitMs);
    QVERIFY2(arrived == flushed,
             qPrintable(QStringLiteral("the prompt %1 before the answer; output so far:\n")
                            .arg(arrived ? QStringLiteral("arrived") : QStringLiteral("did not arrive"))
                        + fromBytes(session->output)));
    QVERIFY(session->isRunning());

    // Once answered, the held-back prompt comes out with the rest: it was
    // there all along, only too late for anyone to answer it.
    QVERIFY(session->answer(packName + '\n'));
    const std::optional<int> exitCode = session->finish(finishWaitMs);
    QVERIFY2(exitCode == 0, qPrintable(fromBytes(session->output)));
    QVERIFY2(session->output.contains(namePrompt) && session->output.contains("name: " + packName),
             qPrintable(fromBytes(session->output)));
}

QTEST_GUILESS_MAIN(TestPrompt)
#include "tst_prompt.moc"
