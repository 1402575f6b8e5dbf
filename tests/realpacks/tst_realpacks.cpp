// Runs packconvert on packs as users bring them: the client's jar as it is,
// lists saved in UTF-16 or UTF-32, codes holding characters XML cannot hold,
// and packs whose picture and list disagree, which must come out as before
// with a warning on standard error. Every jar, sheet and list is made here.

#include "e2esupport.h"
#include "jarsupport.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace e2e;

namespace {

const QString converterPath = QStringLiteral(PACKCONVERT_PATH);
// Sanitizers reserve terabytes of address space, so no memory limit holds them.
const bool memoryLimitsApply = !REALPACKS_SANITIZED;
const QByteArray warningPrefix = "packconvert: warning: ";

// A sheet of 16 x rows cells of 4 pixels, every cell drawn unlike the others;
// cells from `blankFrom` on (counted from 0) are one plain colour instead.
QImage sheetOf(const QSize &size, int blankFrom = -1)
{
    QImage sheet = noiseSheet(size, 5);
    if (blankFrom >= 0) {
        const int side = size.width() / 16;
        QPainter painter(&sheet);
        for (int index = blankFrom; index < 16 * (size.height() / side); ++index)
            painter.fillRect((index % 16) * side, (index / 16) * side, side, side, QColor(250, 250, 250));
    }
    return sheet;
}

// Lines "c1", "c2", ... as the list holds them, and the codes they make.
QByteArray numberedLines(int count)
{
    QByteArray list;
    for (int k = 1; k <= count; ++k)
        list += "c" + QByteArray::number(k) + "\n";
    return list;
}

QList<QStringList> numberedCodes(int count)
{
    QList<QStringList> codes;
    for (int k = 1; k <= count; ++k)
        codes << QStringList{QStringLiteral("c%1").arg(k)};
    return codes;
}

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

QByteArray utf32(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE\0\0", 4) : QByteArray("\0\0\xFE\xFF", 4);
    for (const char32_t value : text.toUcs4()) {
        for (int i = 0; i < 4; ++i)
            bytes += char((value >> (littleEndian ? 8 * i : 24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

// One run and what must hold afterwards.
struct Case
{
    QMap<QString, QByteArray> files; // laid out in the run's directory
    QStringList arguments;
    std::optional<QByteArray> typed = QByteArray("faces\n"); // none: stdin never written
    int exitCode = 0;
    std::optional<QByteArray> afterBanner; // default: the prompt alone
    QByteArrayList warnings;               // each without the prefix
    // Exit 0: the pack "faces" (or packName) holds these codes, and the
    // first of the sheet's cells as its icons.
    QList<QStringList> codes;
    QImage sheet;
    QString packName = QStringLiteral("faces");
    // The name as the document holds it, when it differs from packName.
    std::optional<QString> documentedName;
    qint64 memoryLimitMiB = 0;
};

Case converting(const QMap<QString, QByteArray> &files, const QImage &sheet,
                const QList<QStringList> &codes, const QByteArrayList &warnings = {})
{
    Case c;
    c.files = files;
    c.sheet = sheet;
    c.codes = codes;
    c.warnings = warnings;
    return c;
}

// Refused before the prompt, with the usage text: nothing is read or made.
Case refusing(const QMap<QString, QByteArray> &files, const QStringList &arguments, int exitCode,
              const QByteArray &message)
{
    Case c;
    c.files = files;
    c.arguments = arguments;
    c.typed.reset();
    c.exitCode = exitCode;
    c.afterBanner = usageOf(converterPath) + message;
    return c;
}

const QSize oneRow(64, 4); // 16 cells of 4 pixels

} // namespace

Q_DECLARE_METATYPE(Case)

class RealPacksTest : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
};

void RealPacksTest::run_data()
{
    QTest::addColumn<Case>("row");

    const QImage sheet = sheetOf(oneRow);
    const QByteArray png = pngOf(sheet);
    const QByteArray list = numberedLines(16);
    const QList<QStringList> codes = numberedCodes(16);
    const auto jar = [](const JarEntries &entries) { return jarOf(entries); };

    // The client's jar, as it is.
    {
        Case c = converting({{"client.jar", jar({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                                 {"images/smiles.png", png, false},
                                                 {"images/smiles.txt", list}})}},
                            sheet, codes);
        c.arguments = QStringList{"client.jar"};
        QTest::newRow("jar with the pack in images/") << c;
        c.arguments = QStringList{"client.jar", "client.jar", "-up"};
        QTest::newRow("jar named twice, with -up") << c;
    }
    {
        Case c = converting({{"client.jar", jar({{"res/skin/smiles.png", png}, {"res/skin/smiles.txt", list}})}},
                            sheet, codes);
        c.arguments = QStringList{"client.jar"};
        QTest::newRow("jar with the pack elsewhere") << c;
    }
    {
        Case c = converting({{"smiles.png", png}, {"client.jar", jar({{"images/smiles.txt", list}})}}, sheet, codes);
        c.arguments = QStringList{"smiles.png", "client.jar"};
        QTest::newRow("picture file, list from a jar") << c;
    }
    {
        Case c = converting({{"client.jar", jar({{"images/smiles.png", png}})}, {"mine.txt", list}}, sheet, codes);
        c.arguments = QStringList{"client.jar", "mine.txt"};
        QTest::newRow("picture from a jar, list named") << c;
    }
    QTest::newRow("jar without the list")
        << refusing({{"client.jar", jar({{"images/smiles.png", png}})}}, {"client.jar"}, 4,
                    cannotReadMessage("client.jar!/images/smiles.txt"));
    QTest::newRow("jar without the picture")
        << refusing({{"client.jar", jar({{"images/smiles.txt", list}})}}, {"client.jar"}, 1,
                    cannotReadMessage("client.jar!/images/smiles.png"));
    QTest::newRow("jar with two pictures elsewhere, none in images/")
        << refusing({{"client.jar", jar({{"a/smiles.png", png}, {"b/smiles.png", png}, {"a/smiles.txt", list}})}},
                    {"client.jar"}, 1, cannotReadMessage("client.jar!/images/smiles.png"));
    QTest::newRow("corrupt jar")
        << refusing({{"client.jar", QByteArray("PK\x03\x04", 4) + QByteArray(300, '\x17')}}, {"client.jar"}, 1,
                    cannotReadMessage("client.jar!/images/smiles.png"));
    {
        // The picture entry damaged inside its data: the image library
        // gets an error, not a picture.
        QByteArray damaged = jar({{"images/smiles.png", png, false}, {"images/smiles.txt", list}});
        const qsizetype idat = damaged.indexOf("IDAT");
        damaged[idat + 10] = char(damaged.at(idat + 10) ^ 0x55);
        QTest::newRow("jar with a damaged picture entry")
            << refusing({{"client.jar", damaged}}, {"client.jar"}, 1,
                        cannotReadMessage("client.jar!/images/smiles.png"));
    }
    {
        // 256 MiB of list inflated from a few hundred KiB: read as a stream,
        // never held whole, so it converts within a memory limit far below it.
        QByteArray huge = list;
        huge += QByteArray(256 * 1024 * 1024, 'x');
        Case c = converting({{"client.jar", jar({{"images/smiles.png", png}, {"images/smiles.txt", huge}})}},
                            sheet, codes, {"the list has at least 1 lines more than the picture has cells: "
                                           "lines 17 on were not converted"});
        c.arguments = QStringList{"client.jar"};
        c.memoryLimitMiB = 200;
        QTest::newRow("jar with a huge list entry") << c;
    }

    // Lists in other Unicode encodings, told by their byte-order mark.
    {
        const QString text = QStringLiteral(":-)\t\u263A\n\u00FCber\n\U0001F600\n");
        const QList<QStringList> unicodeCodes{{":-)", QStringLiteral("\u263A"), ":-)"},
                                              {QStringLiteral("\u00FCber")},
                                              {QStringLiteral("\U0001F600")}};
        const QImage blankAfterThree = sheetOf(oneRow, 3);
        const QByteArray blankPng = pngOf(blankAfterThree);
        QTest::newRow("UTF-16 LE list")
            << converting({{"smiles.png", blankPng}, {"smiles.txt", utf16(text, true)}}, blankAfterThree, unicodeCodes);
        QTest::newRow("UTF-16 BE list")
            << converting({{"smiles.png", blankPng}, {"smiles.txt", utf16(text, false)}}, blankAfterThree, unicodeCodes);
        QTest::newRow("UTF-32 LE list")
            << converting({{"smiles.png", blankPng}, {"smiles.txt", utf32(text, true)}}, blankAfterThree, unicodeCodes);
        QTest::newRow("UTF-32 BE list")
            << converting({{"smiles.png", blankPng}, {"smiles.txt", utf32(text, false)}}, blankAfterThree, unicodeCodes);
    }

    // Characters XML cannot hold: U+FFFD with escaping, as they stand with -up.
    {
        const QImage blankAfterTwo = sheetOf(oneRow, 2);
        const QByteArray controls("a\x01" "b\tc\x1b\n\x0c" "d\n");
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("control characters written as U+FFFD")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", controls}}, blankAfterTwo,
                          {{"a" + r + "b", "c" + r, "a" + r + "b"}, {r + "d"}},
                          {"characters that XML cannot hold were written as U+FFFD in lines 1, 2 of the list"});
        Case up = converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", controls}}, blankAfterTwo, {},
                             {"with -up, line 1 of the list makes icondef.xml ill-formed"});
        up.arguments = QStringList{"smiles.png", "smiles.txt", "-up"};
        QTest::newRow("control characters kept under -up") << up;
        Case name = converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", "a\nb\n"}}, blankAfterTwo,
                               {{"a"}, {"b"}},
                               {"characters that XML cannot hold were written as U+FFFD in the pack name"});
        name.typed = QByteArray("fa\x01" "ces\n");
        name.packName = QStringLiteral("fa\u0001ces");
        name.documentedName = QStringLiteral("fa\uFFFDces");
        QTest::newRow("control character in the pack name") << name;
    }

    // Packs whose inputs disagree come out as always, with a word.
    QTest::newRow("clean pack: no warning") << converting({{"smiles.png", png}, {"smiles.txt", list}}, sheet, codes);
    {
        const QImage wide = sheetOf(QSize(72, 4));
        QTest::newRow("width no multiple of 16")
            << converting({{"smiles.png", pngOf(wide)}, {"smiles.txt", list}}, wide, codes,
                          {"the picture is 72 pixels wide, not a multiple of 16: its cells are 4 pixels wide, "
                           "and the last 8 pixel columns were left out"});
        const QImage tall = sheetOf(QSize(64, 7));
        QTest::newRow("height with a part row")
            << converting({{"smiles.png", pngOf(tall)}, {"smiles.txt", list}}, tall, codes,
                          {"the picture is 7 pixels high, which is no whole number of 4-pixel rows: "
                           "the last 3 pixel rows were left out"});
    }
    QTest::newRow("list lines after the last cell")
        << converting({{"smiles.png", png}, {"smiles.txt", numberedLines(20)}}, sheet, codes,
                      {"the list has 4 lines more than the picture has cells: lines 17 on were not converted"});
    QTest::newRow("drawn cells after the last line")
        << converting({{"smiles.png", png}, {"smiles.txt", numberedLines(10)}}, sheet, numberedCodes(10),
                      {"the picture has room for 16 icons but the list has 10 lines: "
                       "6 cells with a picture in them after the last line were left out"});
    {
        const QImage blankAfterTen = sheetOf(oneRow, 10);
        QTest::newRow("blank cells after the last line: no warning")
            << converting({{"smiles.png", pngOf(blankAfterTen)}, {"smiles.txt", numberedLines(10)}}, blankAfterTen,
                          numberedCodes(10));
    }
    {
        const QImage blankAfterTwo = sheetOf(oneRow, 2);
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("list in a legacy code page")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", "ok\nK\xE4se\n"}}, blankAfterTwo,
                          {{"ok"}, {"K" + r + "se"}},
                          {"line 2 of the list holds bytes that are no UTF-8 (is the list saved in another "
                           "code page?): they were written as U+FFFD"});
    }
}

void RealPacksTest::run()
{
    QFETCH(Case, row);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    for (auto it = row.files.cbegin(); it != row.files.cend(); ++it)
        QVERIFY2(!it.value().isEmpty() && writeFile(dir.filePath(it.key()), it.value()), qPrintable(it.key()));
    const auto before = snapshot(dir);

    Launch launch;
    launch.program = converterPath;
    launch.arguments = row.arguments;
    launch.workingDirectory = dir.path();
    launch.input = row.typed;
    if (row.memoryLimitMiB > 0 && memoryLimitsApply)
        launch.memoryLimitKiB = row.memoryLimitMiB * 1024;
    const Run run = runProgram(launch);
    QVERIFY2(run.finished, qPrintable(describe(run)));
    QVERIFY2(run.exitCode == row.exitCode,
             qPrintable(QStringLiteral("exit code %1, expected %2\n").arg(run.exitCode).arg(row.exitCode)
                        + describe(run)));
    const QString console = consoleMismatch(run.out, row.afterBanner.value_or(namePrompt));
    QVERIFY2(console.isEmpty(), qPrintable(console));
    QByteArray warnings;
    for (const QByteArray &warning : row.warnings)
        warnings += warningPrefix + warning + "\n";
    const QString stderrMismatch = bytesMismatch(run.err, warnings);
    QVERIFY2(stderrMismatch.isEmpty(), qPrintable(QStringLiteral("standard error: ") + stderrMismatch));

    if (row.exitCode != 0) {
        const QString changes = snapshotDifference(before, snapshot(dir));
        QVERIFY2(changes.isEmpty(), qPrintable(changes));
        return;
    }
    const QString packPath = dir.filePath(row.packName);
    const QByteArray document = readFile(packPath + QStringLiteral("/icondef.xml"));
    const IconDocument parsed = parseIconDocument(document);
    if (row.arguments.contains(QStringLiteral("-up")) && row.codes.isEmpty()) {
        // Written as they stand, the codes break the document, as the user
        // was warned; the raw bytes are in it.
        QVERIFY(!parsed.error.isEmpty());
        QVERIFY(document.contains("<text>a\x01" "b</text>"));
        return;
    }
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(parsed.name, row.documentedName.value_or(row.packName));
    const QString entries = entriesMismatch(parsed, row.codes);
    QVERIFY2(entries.isEmpty(), qPrintable(entries));
    const QString icons = iconsMismatch(packPath, row.sheet, int(row.codes.size()));
    QVERIFY2(icons.isEmpty(), qPrintable(icons));
}

QTEST_GUILESS_MAIN(RealPacksTest)
#include "tst_realpacks.moc"
