// SPDX-License-Identifier: MIT
// parseCommandLine: which argument is a switch and which names a file.

#include "filename.h"
#include "run/commandline.h"

#include <QTest>

// Checks parseCommandLine against tables of argument lists and the fields each list should yield.
// Qt Test runs parse once for each row of parse_data, and moreHelp likewise for moreHelp_data,
// pairing the slots by the _data suffix. The tables leave out the program name, which the test
// slots put in front before the call. argumentBytesKept has no table and starts one step earlier,
// from raw bytes that go through argumentsFromBytes. The slots share no state, so none depends on
// another having run.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void moreHelp_data();
    void moreHelp();
    void argumentBytesKept();
};

void CommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // without the program name
    QTest::addColumn<QString>("pictureName");
    QTest::addColumn<QString>("listName");
    // Three bool columns stand side by side, so two values swapped in a row would still compile
    // and run. Keep the order help, escaping, version when adding rows.
    QTest::addColumn<bool>("helpWanted");
    QTest::addColumn<bool>("escapingOff");
    QTest::addColumn<bool>("versionWanted");

    // The names expected wherever the arguments supply none. With one file argument the picture is
    // replaced and the list keeps its default.
    const QString picture = QStringLiteral("smiles.png");
    const QString list = QStringLiteral("smiles.txt");

    QTest::newRow("no arguments: default names")
        << QStringList() << picture << list << false << false << false;

    // In rows that expect help or the version, the two names just fill their columns: parse()
    // skips comparing them.
    QTest::newRow("-h alone: help") << QStringList{"-h"} << picture << list << true << false << false;
    QTest::newRow("--help alone: help") << QStringList{"--help"} << picture << list << true << false << false;
    // Switches match by exact case, so this spelling is an ordinary file name.
    QTest::newRow("--HELP alone names the picture")
        << QStringList{"--HELP"} << "--HELP" << list << false << false << false;
    // The help switch counts when it is the sole argument. With a second one present, position
    // decides: first the picture, second the list.
    QTest::newRow("--help before a second argument names the picture")
        << QStringList{"--help", "codes.txt"} << "--help"
        << "codes.txt" << false << false << false;
    QTest::newRow("--version alone: version")
        << QStringList{"--version"} << picture << list << false << false << true;
    QTest::newRow("-v alone names the picture")
        << QStringList{"-v"} << "-v" << list << false << false << false;
    QTest::newRow("--version after the picture names the list")
        << QStringList{"faces.png", "--version"} << "faces.png"
        << "--version" << false << false << false;
    // A third argument has no name to fill, so the outcome equals that of the first two alone.
    QTest::newRow("--version third of three names nothing")
        << QStringList{"faces.png", "codes.txt", "--version"} << "faces.png"
        << "codes.txt" << false << false << false;
    QTest::newRow("-H alone names the picture")
        << QStringList{"-H"} << "-H" << list << false << false << false;
    QTest::newRow("--h alone names the picture")
        << QStringList{"--h"} << "--h" << list << false << false << false;
    QTest::newRow("-help alone names the picture")
        << QStringList{"-help"} << "-help" << list << false << false << false;
    QTest::newRow("-h before a second argument names the picture") << QStringList{"-h", "codes.txt"} << "-h"
                                                                   << "codes.txt" << false << false << false;
    QTest::newRow("-h after the picture names the list") << QStringList{"faces.png", "-h"} << "faces.png"
                                                         << "-h" << false << false << false;
    // The trailing blank must neither be trimmed to make a switch nor be lost from the name.
    QTest::newRow("'-h ' alone names the picture")
        << QStringList{"-h "} << "-h " << list << false << false << false;
    QTest::newRow("-h third of three is no help")
        << QStringList{"faces.png", "codes.txt", "-h"} << "faces.png"
        << "codes.txt" << false << false << false;

    // -up is a switch in two places: as the sole argument, or as the third of exactly three. The
    // rows below try the other positions and counts.
    QTest::newRow("-up alone: default names, escaping off")
        << QStringList{"-up"} << picture << list << false << true << false;
    QTest::newRow("-up third of three: escaping off")
        << QStringList{"faces.png", "codes.txt", "-up"} << "faces.png"
        << "codes.txt" << false << true << false;
    // Being first, -up takes the picture's place and pushes faces.png into the list's; codes.txt,
    // now third, is dropped.
    QTest::newRow("-up first of three names the picture")
        << QStringList{"-up", "faces.png", "codes.txt"} << "-up"
        << "faces.png" << false << false << false;
    QTest::newRow("-up second of three names the list")
        << QStringList{"faces.png", "-up", "codes.txt"} << "faces.png"
        << "-up" << false << false << false;
    QTest::newRow("-up first of two names the picture") << QStringList{"-up", "codes.txt"} << "-up"
                                                        << "codes.txt" << false << false << false;
    QTest::newRow("-up second of two names the list") << QStringList{"faces.png", "-up"} << "faces.png"
                                                      << "-up" << false << false << false;
    // Third place is not enough: with four arguments the count is wrong, and escaping stays on.
    QTest::newRow("-up third of four is no switch")
        << QStringList{"faces.png", "codes.txt", "-up", "extra"} << "faces.png"
        << "codes.txt" << false << false << false;
    QTest::newRow("-up fourth of four is no switch")
        << QStringList{"faces.png", "codes.txt", "extra", "-up"} << "faces.png"
        << "codes.txt" << false << false << false;
    QTest::newRow("'-up ' third of three is no switch")
        << QStringList{"faces.png", "codes.txt", "-up "} << "faces.png"
        << "codes.txt" << false << false << false;

    // Near misses of -up, tried in both places where the exact spelling would be a switch. Alone
    // they become the picture name; third of three they have no effect.
    QTest::newRow("-UP alone names the picture")
        << QStringList{"-UP"} << "-UP" << list << false << false << false;
    QTest::newRow("'-up ' alone names the picture")
        << QStringList{"-up "} << "-up " << list << false << false << false;
    QTest::newRow("-upx alone names the picture")
        << QStringList{"-upx"} << "-upx" << list << false << false << false;
    QTest::newRow("-UP third of three is no switch")
        << QStringList{"faces.png", "codes.txt", "-UP"} << "faces.png"
        << "codes.txt" << false << false << false;
    QTest::newRow("-upx third of three is no switch")
        << QStringList{"faces.png", "codes.txt", "-upx"} << "faces.png"
        << "codes.txt" << false << false << false;

    QTest::newRow("one argument names the picture")
        << QStringList{"faces.png"} << "faces.png" << list << false << false << false;
    QTest::newRow("two arguments name picture and list")
        << QStringList{"dir/faces.png", "dir/codes.txt"} << "dir/faces.png"
        << "dir/codes.txt" << false << false << false;
    QTest::newRow("four arguments: names from the first two")
        << QStringList{"faces.png", "codes.txt", "three", "four"} << "faces.png"
        << "codes.txt" << false << false << false;
    // Guards against names being altered on the way: %1 would be replaced if the name were used as
    // a QString::arg pattern, and trimming would lose the leading blank.
    QTest::newRow("names with blanks and percent signs kept")
        << QStringList{"my %1 faces.png", " codes.txt"} << "my %1 faces.png"
        << " codes.txt" << false << false << false;
}

void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, pictureName);
    QFETCH(QString, listName);
    QFETCH(bool, helpWanted);
    QFETCH(bool, escapingOff);
    QFETCH(bool, versionWanted);

    // A full path, so the comparison of programName also shows that the directory part is kept.
    const QString program = QStringLiteral("/usr/local/bin/packconvert");
    const CommandLine commandLine = parseCommandLine(QStringList{program} + arguments);

    QCOMPARE(commandLine.programName, program);
    QCOMPARE(commandLine.helpWanted, helpWanted);
    QCOMPARE(commandLine.versionWanted, versionWanted);
    // The names are compared only for a run that would convert something; with help or version
    // wanted, their values are left open.
    if (!helpWanted && !versionWanted) {
        QCOMPARE(commandLine.pictureName, pictureName);
        QCOMPARE(commandLine.listName, listName);
    }
    QCOMPARE(commandLine.escapingOff, escapingOff);
}

void CommandLineTest::moreHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("moreHelpWanted");
    // Both spellings set helpWanted in parse_data; this flag is what tells them apart.
    QTest::newRow("--help: usage, then more") << QStringList{"--help"} << true;
    QTest::newRow("-h: the usage alone") << QStringList{"-h"} << false;
    QTest::newRow("--help with another argument is a name") << QStringList{"--help", "x"} << false;
}

void CommandLineTest::moreHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, moreHelpWanted);
    QCOMPARE(parseCommandLine(QStringList{"packconvert"} + arguments).moreHelpWanted, moreHelpWanted);
}

// A name that is no UTF-8 keeps its bytes on the way into the command line.
void CommandLineTest::argumentBytesKept()
{
    // The byte FF cannot occur in UTF-8, while C3 A9 is valid UTF-8 for U+00E9, so one name fails
    // to decode and the other succeeds. Being third of three, -up must still be seen as a switch.
    const char *argv[] = {"packconvert", "s\xFF.png", "caf\xC3\xA9.txt", "-up"};
    // The count of 4 includes the program name.
    const QStringList arguments = argumentsFromBytes(4, argv);
    const CommandLine commandLine = parseCommandLine(arguments);
    // The undecodable name is compared as bytes after the way back through fileNameBytes, so the
    // test does not fix how the QString holds it.
    QCOMPARE(fileNameBytes(commandLine.pictureName), QByteArray("s\xFF.png"));
    QCOMPARE(commandLine.listName, QStringLiteral("caf\u00E9.txt"));
    QVERIFY(commandLine.escapingOff);
}

// Creates no application object, so the tested code has to work from the list it is handed.
QTEST_APPLESS_MAIN(CommandLineTest)

#include "tst_commandline.moc"
