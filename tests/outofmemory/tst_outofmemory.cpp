// SPDX-License-Identifier: MIT
// Memory running out anywhere in a run of packconvert: while it loads and
// decodes the picture, while its helper threads encode the icons, while it
// writes the pack. The real program runs with an allocator that fails the Nth
// allocation (failingallocator.cpp), for N spread over a whole conversion.
// Every run must end with the whole pack and exit 0, or with exactly
// "packconvert: out of memory" on standard error and exit 6; never hang,
// never die by a signal.

#include "e2esupport.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace support;

namespace {

const QString png = QStringLiteral("smiles.png");
const QString txt = QStringLiteral("smiles.txt");
const QString allocatorPath = qEnvironmentVariable("FAILINGALLOCATOR_PATH");
const QByteArray outOfMemoryMessage = "packconvert: out of memory\n";

// 160 cells of 16 pixels: three batches of icons, so that encoding on the
// helpers and writing on the main thread overlap.
const QSize sheetSize(256, 160);
const int icons = 160;
// Failure points tried per row: enough to land in every stage of a run.
const int failurePoints = 120;

// The allocations after start-up to fail, in order: half of them spread
// evenly over the run, half closer together the earlier they are, as loading
// and decoding make few allocations but each of a different kind.
QList<qint64> failurePointsAfter(qint64 startUp, qint64 total)
{
    const qint64 span = total - startUp;
    QList<qint64> points;
    for (int k = 0; k < failurePoints / 2; ++k) {
        points << startUp + qint64(std::pow(double(span), double(k) / (failurePoints / 2)));
        points << startUp + 1 + span * k / (failurePoints / 2);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}
// A run takes a fraction of a second; one still going after this hangs.
const int hangTimeoutMs = 20000;

// What the allocator wrote to its report file, and the file emptied.
QByteArray takeReport(const QString &path)
{
    const QByteArray report = readFile(path);
    QFile::remove(path);
    return report;
}

qint64 allocationsIn(const QByteArray &report)
{
    for (const QByteArray &line : report.split('\n')) {
        if (line.startsWith("allocations "))
            return line.mid(12).toLongLong();
    }
    return -1;
}

} // namespace

class OutOfMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void allocationFails_data();
    void allocationFails();
};

void OutOfMemoryTest::allocationFails_data()
{
    QTest::addColumn<bool>("onwards");
    // Memory that is short for a moment, and memory that never comes back:
    // then even the way out must do without.
    QTest::newRow("one allocation fails") << false;
    QTest::newRow("every allocation fails from then on") << true;
}

void OutOfMemoryTest::allocationFails()
{
    QFETCH(bool, onwards);
    if (allocatorPath.isEmpty())
        QSKIP("sanitizer build: its allocator must be the first library loaded, so no other can be "
              "put in front of it");

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage sheet = noiseSheet(sheetSize);
    QVERIFY(writeFile(dir.filePath(png), pngOf(sheet)));
    QVERIFY(writeFile(dir.filePath(txt), numberedList(icons)));
    const QByteArray document = documentOf("faces", numberedCodes(icons));
    const QString reportPath = dir.filePath(QStringLiteral("allocator report"));

    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    launch.timeoutMs = hangTimeoutMs;
    launch.environment.insert(QStringLiteral("LD_PRELOAD"), allocatorPath);
    launch.environment.insert(QStringLiteral("FAILING_ALLOCATOR_REPORT"), reportPath);
    launch.environment.insert(QStringLiteral("FAILING_ALLOCATOR_ONWARDS"),
                              QLatin1String(onwards ? "1" : "0"));

    // Start-up, counted by a run that shows the usage: the libraries, the
    // application object, and what is made at start for a shortage later.
    launch.arguments = QStringList{QStringLiteral("-h")};
    const Run help = runProgram(launch);
    VERIFY_RUN(help);
    COMPARE_EXIT_CODE(help, 0);
    const qint64 startUp = allocationsIn(takeReport(reportPath));
    QVERIFY2(startUp > 0, "the allocator was not loaded into the program, or counted nothing");

    launch.arguments.clear();
    launch.input = QByteArray("faces\n");
    const Run whole = runProgram(launch);
    VERIFY_RUN(whole);
    COMPARE_EXIT_CODE(whole, 0);
    VERIFY_NO_MISMATCH(packHolds("faces", sheet, document, icons)(dir));
    const qint64 total = allocationsIn(takeReport(reportPath));
    QVERIFY2(total > startUp,
             qPrintable(QStringLiteral("%1 allocations in all, %2 at start-up").arg(total).arg(startUp)));

    int beforePrompt = 0;
    int afterPrompt = 0;
    int onHelper = 0;
    int converted = 0;
    const QList<qint64> points = failurePointsAfter(startUp, total);
    for (const qint64 failAt : points) {
        QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
        launch.environment.insert(QStringLiteral("FAILING_ALLOCATOR_AT"), QString::number(failAt));
        const Run run = runProgram(launch);
        const QByteArray report = takeReport(reportPath);
        const QString where =
            QStringLiteral("allocation %1 of %2 failing (%3): ")
                .arg(failAt)
                .arg(total)
                .arg(QString::fromLatin1(report.trimmed()).replace('\n', QLatin1String(", ")));
        QVERIFY2(run.finished, qPrintable(where + describe(run)));
        if (run.exitCode == 0) {
            // Failures the program could do without (a helper thread that did
            // not start) leave the pack whole.
            const QString mismatch = packHolds("faces", sheet, document, icons)(dir);
            QVERIFY2(mismatch.isEmpty(), qPrintable(where + mismatch));
            QVERIFY2(run.err.isEmpty(), qPrintable(where + describe(run)));
            ++converted;
            continue;
        }
        QVERIFY2(run.exitCode == 6,
                 qPrintable(where + QStringLiteral("exit code %1\n").arg(run.exitCode) + describe(run)));
        const QString err = bytesMismatch(run.err, outOfMemoryMessage);
        QVERIFY2(err.isEmpty(), qPrintable(where + QStringLiteral("standard error: ") + err));
        // The prompt comes once the picture is decoded and the list opened.
        ++(run.out.contains(namePrompt) ? afterPrompt : beforePrompt);
        onHelper += report.contains("failed other") ? 1 : 0;
    }
    qInfo("%lld allocations at start-up, %lld in all; of %d failures: %d while loading, %d while "
          "converting, %d of those on a helper thread, %d done without",
          startUp, total, int(points.size()), beforePrompt, afterPrompt, onHelper, converted);
    // The sweep reached every stage of a run.
    QVERIFY(beforePrompt > 0);
    QVERIFY(afterPrompt > 0);
    // Helpers encode only where there is more than one core.
    if (std::thread::hardware_concurrency() > 1)
        QVERIFY(onHelper > 0);
}

QTEST_GUILESS_MAIN(OutOfMemoryTest)
#include "tst_outofmemory.moc"
