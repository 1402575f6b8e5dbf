// SPDX-License-Identifier: MIT
// Runs the built crlfconvert program the way a script would and checks what
// only the real program shows: its exit code, its silence, and the files it
// leaves behind (or must not touch).

#include "crlfcases.h"
#include "processsupport.h"

#include <QTest>

using namespace support;

namespace {

// The program under test, as CTest hands it in.
const QString crlfPath = qEnvironmentVariable("CRLFCONVERT_PATH");

// The program as a script would start it: arguments only, no standard input.
// It prints nothing, whatever happens; any file the case does not name as
// written must stay as it was.
Case crlfRun(const Setup &setup, const QStringList &arguments, int exitCode)
{
    Case c;
    c.setup = setup;
    c.arguments = arguments;
    c.input = QByteArray();
    c.exitCode = exitCode;
    return c;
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
};

void CrlfConvertTest::convertsFile_data()
{
    QTest::addColumn<Case>("row");
    const auto converting = [](const QByteArray &input, const QByteArray &expected) {
        return crlfRun(file("in", input), {"in", "out"}, 0).writing("out", expected);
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

    QTest::newRow("no arguments") << crlfRun(justInput, {}, 1);
    QTest::newRow("one argument") << crlfRun(justInput, {"in"}, 1);
    QTest::newRow("one argument naming a new file") << crlfRun(justInput, {"out"}, 1);

    QTest::newRow("missing input") << crlfRun(nothing(), {"in", "out"}, 2);
    QTest::newRow("missing input keeps existing output") << crlfRun(file("out", kept), {"in", "out"}, 2);
    QTest::newRow("input is a directory") << crlfRun(directory("in"), {"in", "out"}, 2);
    QTest::newRow("input is a directory, existing output kept")
        << crlfRun(all({directory("in"), file("out", kept)}), {"in", "out"}, 2);

    QTest::newRow("output in a missing directory") << crlfRun(justInput, {"in", "missing/out"}, 3);
    QTest::newRow("output is a directory") << crlfRun(all({justInput, directory("out")}), {"in", "out"}, 3);
    QTest::newRow("output same path as input") << crlfRun(justInput, {"in", "in"}, 3);
    QTest::newRow("output ./ path of input") << crlfRun(justInput, {"in", "./in"}, 3);
    QTest::newRow("output absolute path of input") << crlfRun(justInput, {"in", "@/in"}, 3);
    QTest::newRow("output hard link of input")
        << crlfRun(all({justInput, hardLink("out", "in")}), {"in", "out"}, 3);
    QTest::newRow("output symlink to input")
        << crlfRun(all({justInput, symbolicLink("out", "in")}), {"in", "out"}, 3);
    QTest::newRow("input symlink to output")
        << crlfRun(all({file("out", text), symbolicLink("in", "out")}), {"in", "out"}, 3);

    // The output is written block by block without a stdio buffer, so even
    // a small one fails at its write, not at the close.
    QTest::newRow("output device full, small input")
        << crlfRun(all({requireFixture("/dev/full"), justInput}), {"in", "/dev/full"}, 4);
    QTest::newRow("output device full, large input") << crlfRun(
        all({requireFixture("/dev/full"), file("in", randomBytes(1024 * 1024, 5))}), {"in", "/dev/full"}, 4);
    // Reading /proc/self/mem at offset 0 fails with EIO although it opens fine.
    QTest::newRow("input read error")
        << crlfRun(requireFixture("/proc/self/mem"), {"/proc/self/mem", "out"}, 4).writing("out", "");

    QTest::newRow("output created") << crlfRun(justInput, {"in", "out"}, 0).writing("out", converted);
    QTest::newRow("existing output replaced")
        << crlfRun(all({justInput, file("out", kept + kept + kept)}), {"in", "out"}, 0)
               .writing("out", converted);
    QTest::newRow("dangling symlink output is written through")
        << crlfRun(all({justInput, symbolicLink("out", "target")}), {"in", "out"}, 0)
               .writing("target", converted);
    QTest::newRow("extra arguments ignored")
        << crlfRun(justInput, {"in", "out", "extra", "in"}, 0).writing("out", converted);
}

void CrlfConvertTest::exitCodes()
{
    QFETCH(Case, row);
    VERIFY_CASE(crlfPath, row);
}

QTEST_GUILESS_MAIN(CrlfConvertTest)
#include "tst_crlfconvert.moc"
