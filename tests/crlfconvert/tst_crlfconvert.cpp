// Runs the built crlfconvert program the way a script would and checks what
// only the real program shows: its exit code, its silence, and the files it
// leaves behind (or must not touch).

#include "crlfcases.h"
#include "e2esupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// What a test directory holds before the program runs.
struct Entry
{
    enum Kind { File, Directory, HardLink, SymLink };
    Kind kind;
    QString name;
    QByteArray content; // File: the bytes; links: the name linked to.
};
using Layout = QList<Entry>;
using Changes = QMap<QString, QByteArray>;

Entry file(const QString& name, const QByteArray& content) { return {Entry::File, name, content}; }
Entry directory(const QString& name) { return {Entry::Directory, name, {}}; }
Entry hardLink(const QString& name, const QByteArray& target) { return {Entry::HardLink, name, target}; }
Entry symLink(const QString& name, const QByteArray& target) { return {Entry::SymLink, name, target}; }

bool create(const QDir& dir, const Entry& entry)
{
    const QByteArray path = QFile::encodeName(dir.filePath(entry.name));
    const QByteArray target = QFile::encodeName(dir.filePath(QString::fromUtf8(entry.content)));
    switch (entry.kind) {
    case Entry::File:
        return e2e::writeFile(dir.filePath(entry.name), entry.content);
    case Entry::Directory:
        return dir.mkdir(entry.name);
    case Entry::HardLink:
        return ::link(target.constData(), path.constData()) == 0;
    case Entry::SymLink:
        return ::symlink(entry.content.constData(), path.constData()) == 0;
    }
    return false;
}

// The program as a script would start it: arguments only, no standard input.
e2e::Run runConverter(const QString& workingDirectory, const QStringList& arguments)
{
    e2e::Launch launch;
    launch.program = QStringLiteral(CRLFCONVERT_PATH);
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.input = QByteArray();
    return e2e::runProgram(launch);
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestCrlfConvert : public QObject
{
    Q_OBJECT

private slots:
    void convertsFile_data();
    void convertsFile();
    void exitCodes_data();
    void exitCodes();
};

void TestCrlfConvert::convertsFile_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    for (const CrlfCase& c : allCases())
        QTest::newRow(c.name) << c.input << c.expected;
    // Several MiB, so the program's own blocks are crossed many times.
    const QByteArray large = randomBytes(5 * 1024 * 1024 + 123, 1234567);
    QTest::newRow("random 5 MiB") << large << referenceCrlf(large);
    // The two ends of the output size: every block doubled, every block as is.
    const QByteArray lineFeeds(1024 * 1024 + 7, '\n');
    QTest::newRow("1 MiB of LFs") << lineFeeds << referenceCrlf(lineFeeds);
    const QByteArray oneLine = QByteArray(1024 * 1024 + 9, 'x') + '\n';
    QTest::newRow("1 MiB line") << oneLine << referenceCrlf(oneLine);
}

void TestCrlfConvert::convertsFile()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(create(dir, file("in", input)));

    const e2e::Run run = runConverter(dir.path(), {"in", "out"});

    QVERIFY2(run.finished, qPrintable(e2e::describe(run)));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());
    const QByteArray output = e2e::readFile(dir.filePath("out"));
    QCOMPARE(output.size(), input.size() + input.count('\n'));
    const QString mismatch = e2e::bytesMismatch(output, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(e2e::snapshot(dir).value("in"), input);
}

void TestCrlfConvert::exitCodes_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The only files the run may create or change, with their content; for
    // every other row the directory must stay exactly as it was.
    QTest::addColumn<Changes>("changes");

    const QByteArray text = "first\nsecond\r\nthird";
    const QByteArray converted = referenceCrlf(text);
    const QByteArray kept = "existing output\n";
    const Layout justInput{file("in", text)};

    QTest::newRow("no arguments") << justInput << QStringList{} << 1 << Changes{};
    QTest::newRow("one argument") << justInput << QStringList{"in"} << 1 << Changes{};
    QTest::newRow("one argument naming a new file") << justInput << QStringList{"out"} << 1
                                                    << Changes{};

    QTest::newRow("missing input") << Layout{} << QStringList{"in", "out"} << 2 << Changes{};
    QTest::newRow("missing input keeps existing output")
        << Layout{file("out", kept)} << QStringList{"in", "out"} << 2 << Changes{};
    QTest::newRow("input is a directory")
        << Layout{directory("in")} << QStringList{"in", "out"} << 2 << Changes{};
    QTest::newRow("input is a directory, existing output kept")
        << Layout{directory("in"), file("out", kept)} << QStringList{"in", "out"} << 2 << Changes{};

    QTest::newRow("output in a missing directory")
        << justInput << QStringList{"in", "missing/out"} << 3 << Changes{};
    QTest::newRow("output is a directory")
        << Layout{file("in", text), directory("out")} << QStringList{"in", "out"} << 3 << Changes{};
    QTest::newRow("output same path as input") << justInput << QStringList{"in", "in"} << 3 << Changes{};
    QTest::newRow("output ./ path of input") << justInput << QStringList{"in", "./in"} << 3 << Changes{};
    QTest::newRow("output hard link of input")
        << Layout{file("in", text), hardLink("out", "in")} << QStringList{"in", "out"} << 3 << Changes{};
    QTest::newRow("output symlink to input")
        << Layout{file("in", text), symLink("out", "in")} << QStringList{"in", "out"} << 3 << Changes{};
    QTest::newRow("input symlink to output")
        << Layout{file("out", text), symLink("in", "out")} << QStringList{"in", "out"} << 3 << Changes{};

    // The output is written block by block without a stdio buffer, so even
    // a small one fails at its write, not at the close.
    QTest::newRow("output device full, small input")
        << justInput << QStringList{"in", "/dev/full"} << 4 << Changes{};
    QTest::newRow("output device full, large input")
        << Layout{file("in", randomBytes(1024 * 1024, 5))} << QStringList{"in", "/dev/full"} << 4
        << Changes{};
    // Reading /proc/self/mem at offset 0 fails with EIO although it opens fine.
    QTest::newRow("input read error")
        << Layout{} << QStringList{"/proc/self/mem", "out"} << 4 << Changes{{"out", ""}};

    QTest::newRow("output created") << justInput << QStringList{"in", "out"} << 0 << Changes{{"out", converted}};
    QTest::newRow("existing output replaced")
        << Layout{file("in", text), file("out", kept + kept + kept)} << QStringList{"in", "out"} << 0
        << Changes{{"out", converted}};
    QTest::newRow("dangling symlink output is written through")
        << Layout{file("in", text), symLink("out", "target")} << QStringList{"in", "out"} << 0
        << Changes{{"target", converted}};
    QTest::newRow("extra arguments ignored")
        << justInput << QStringList{"in", "out", "extra", "in"} << 0 << Changes{{"out", converted}};
}

void TestCrlfConvert::exitCodes()
{
    QFETCH(Layout, layout);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(Changes, changes);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    for (const Entry& entry : layout)
        QVERIFY2(create(dir, entry), qPrintable(entry.name));
    auto expected = e2e::snapshot(dir);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected.insert(it.key(), it.value());

    const e2e::Run run = runConverter(dir.path(), arguments);

    QVERIFY2(run.finished, qPrintable(e2e::describe(run)));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());
    const auto after = e2e::snapshot(dir);
    QVERIFY2(after == expected, qPrintable(e2e::snapshotDifference(expected, after)));
}

QTEST_GUILESS_MAIN(TestCrlfConvert)
#include "tst_crlfconvert.moc"
