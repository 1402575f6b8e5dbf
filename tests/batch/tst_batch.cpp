// SPDX-License-Identifier: MIT
// Converting many jars from the shell. The loop the README and the manual
// give is run as they give it, by /bin/sh with the built packconvert first
// on PATH, over jars laid out as the client's; every pack must be named
// after its jar and hold that jar's icons. The loop that feeds a file list
// to standard input is run too, to show that it converts nothing and harms
// no jar, as the documents say. Every jar, sheet and list is made here.

#include "e2esupport.h"
#include "jarsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

using namespace support;

namespace {

// Exactly as the README and the manual show it.
const QString workingLoop =
    QStringLiteral(R"(for j in *.jar; do basename "$j" .jar | packconvert "$j"; done)");
const QString pipedLoop = QStringLiteral(R"(ls *.jar | while read j; do packconvert "$j"; done)");

struct SampleJar
{
    QString pack; // the jar's name without .jar
    QImage sheet;
    int icons = 0;
};

// A client's jar: its manifest, a class file standing for its code, and the
// smile files in images/. Each jar gets its own sheet size and seed, so that
// a pack converted from the wrong jar cannot pass.
SampleJar makeJar(const QDir &dir, const QString &pack, int index)
{
    SampleJar jar;
    jar.pack = pack;
    const int side = 4 + 2 * index;
    const int rows = 1 + index;
    jar.sheet = noiseSheet(QSize(16 * side, rows * side), quint32(11 + index));
    jar.icons = 16 * rows;
    const QByteArray bytes =
        jarOf({{QStringLiteral("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\r\n\r\n"},
               {QStringLiteral("kalvoq/Client.class"), QByteArray("\xCA\xFE\xBA\xBE\x00\x00\x00\x34", 8)},
               {QStringLiteral("images/smiles.png"), pngOf(jar.sheet), false},
               {QStringLiteral("images/smiles.txt"), numberedList(jar.icons)}});
    if (bytes.isEmpty() || !writeFile(dir.filePath(pack + QStringLiteral(".jar")), bytes))
        jar.icons = 0;
    return jar;
}

Run runLoop(const QString &loop, const QDir &dir)
{
    Launch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = QStringList{QStringLiteral("-c"), loop};
    launch.workingDirectory = dir.path();
    // Closed at once: the loop itself must give every run its name.
    launch.input = QByteArray();
    return runProgram(launch);
}

QString sourceText(const QString &relativePath)
{
    return QString::fromUtf8(readFile(QStringLiteral(SOURCE_ROOT "/") + relativePath));
}

} // namespace

class BatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyJarConverted_data();
    void everyJarConverted();
    void pipedListConvertsNothing();
    void documentsShowTheLoops_data();
    void documentsShowTheLoops();
};

void BatchTest::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral("/bin/sh")).isExecutable(), "no /bin/sh");
    QVERIFY2(QFileInfo(converterPath).isExecutable(), qPrintable(converterPath));
    // The loops call plain `packconvert`, as a user's shell finds it once
    // installed; the built one comes first here.
    const QByteArray path =
        QFile::encodeName(QFileInfo(converterPath).absolutePath()) + ':' + qgetenv("PATH");
    QVERIFY(qputenv("PATH", path));
}

void BatchTest::everyJarConverted_data()
{
    QTest::addColumn<QStringList>("packs");
    QTest::newRow("plain names") << QStringList{"alpha", "beta", "gamma"};
    QTest::newRow("a blank and dots in names") << QStringList{"old faces", "v1.2", "kalvoq.mod"};
}

void BatchTest::everyJarConverted()
{
    QFETCH(QStringList, packs);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    QList<SampleJar> jars;
    for (int k = 0; k < packs.size(); ++k) {
        jars << makeJar(dir, packs.at(k), k);
        QVERIFY2(jars.last().icons > 0, "libzip made no jar");
    }

    const Run run = runLoop(workingLoop, dir);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    QStringList expected;
    for (const SampleJar &jar : jars)
        expected << jar.pack << jar.pack + QStringLiteral(".jar");
    expected.sort();
    QCOMPARE(entriesOf(dir.path()), expected);
    for (const SampleJar &jar : jars) {
        const QByteArray document = documentOf(jar.pack.toUtf8(), numberedCodes(jar.icons));
        VERIFY_NO_MISMATCH(packHolds(jar.pack, jar.sheet, document, jar.icons)(dir));
    }
}

// The list feeds the prompt: the first run takes the second jar's name for
// its pack, which cannot be made where that jar stands (3); the second jar
// is never converted; the third run finds the list used up (5), and the
// loop ends with that status.
void BatchTest::pipedListConvertsNothing()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QDir dir(work.path());
    const QStringList packs{"alpha", "beta", "gamma"};
    for (int k = 0; k < packs.size(); ++k)
        QVERIFY2(makeJar(dir, packs.at(k), k).icons > 0, "libzip made no jar");
    const QMap<QString, QByteArray> before = snapshot(dir);

    const Run run = runLoop(pipedLoop, dir);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 5);
    QCOMPARE(run.out.count(documentUnopenableMessage), 1);
    QCOMPARE(run.out.count(emptyNameMessage), 1);
    VERIFY_NO_MISMATCH(snapshotDifference(before, snapshot(dir)));
}

void BatchTest::documentsShowTheLoops_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("loop");
    for (const char *document : {"README.md", "man/packconvert.1.in"}) {
        QTest::addRow("%s, the working loop", document) << QString::fromLatin1(document) << workingLoop;
        QTest::addRow("%s, the piped list", document) << QString::fromLatin1(document) << pipedLoop;
    }
}

void BatchTest::documentsShowTheLoops()
{
    QFETCH(QString, document);
    QFETCH(QString, loop);
    const QString text = sourceText(document);
    QVERIFY2(text.contains(loop), qPrintable(document + QStringLiteral(" does not show ") + loop));
}

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
