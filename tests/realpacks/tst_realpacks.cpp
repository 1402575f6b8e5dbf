// SPDX-License-Identifier: MIT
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

using namespace support;

namespace {

using Files = QMap<QString, QByteArray>;

// A sheet of 16 x rows cells of 4 pixels, every cell drawn unlike the others;
// cells from `blankFrom` on (counted from 0) are one plain colour instead.
QImage sheetOf(const QSize &size, int blankFrom = -1)
{
    QImage sheet = noiseSheet(size, 5);
    if (blankFrom >= 0) {
        const int side = size.width() / 16;
        QPainter painter(&sheet);
        for (int index = blankFrom; index < cellCountOf(size); ++index)
            painter.fillRect((index % 16) * side, (index / 16) * side, side, side, QColor(250, 250, 250));
    }
    return sheet;
}

// A noise sheet whose cells at these indexes (from 0) and from `from` on
// are fully transparent, as the cells after a sheet's last face often are.
QImage transparentFrom(const QSize &size, const QList<int> &indexes, int from)
{
    QImage sheet = noiseSheet(size, 9);
    const int side = size.width() / 16;
    QPainter painter(&sheet);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int index = 0; index < cellCountOf(size); ++index) {
        if (index >= from || indexes.contains(index))
            painter.fillRect((index % 16) * side, (index / 16) * side, side, side, Qt::transparent);
    }
    return sheet;
}

// Every file made here has content; an empty one is a jar libzip refused.
Setup laidOut(const Files &files)
{
    QList<Setup> steps;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.value().isEmpty())
            return [](Context &) { return false; };
        steps << file(it.key(), it.value());
    }
    return all(steps);
}

// The pack holds a well-formed document of that name with these codes, and
// the first of the sheet's cells as its icons.
Check packReads(const QString &pack, const QString &documentedName, const QList<QStringList> &codes,
                const QImage &sheet)
{
    return [=](const QDir &dir) { return packMismatch(dir.filePath(pack), documentedName, codes, sheet); };
}

// Converts the files into "faces", which must hold these codes and the
// first cells of the sheet; no warning, unless the row names some.
Case converting(const Files &files, const QImage &sheet, const QList<QStringList> &codes)
{
    return converted(laidOut(files))
        .checks(packReads(QStringLiteral("faces"), QStringLiteral("faces"), codes, sheet))
        .warns({});
}

// Refused before the prompt, with the usage text: nothing is read or made.
Case refusing(const Files &files)
{
    return refusedInput(laidOut(files)).warns({});
}

const QSize oneRow(64, 4); // 16 cells of 4 pixels

} // namespace

class RealPacksTest : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void endlessList();
    void jarReadInPlace();
    void libzipOutOfMemory();
    void jarShortOfDescriptors();
};

void RealPacksTest::run_data()
{
    QTest::addColumn<Case>("row");

    const QImage sheet = sheetOf(oneRow);
    const QByteArray png = pngOf(sheet);
    const QByteArray list = numberedList(16);
    const QList<QStringList> codes = asStrings(numberedCodes(16));
    const auto jar = [](const JarEntries &entries) { return jarOf(entries); };

    // The client's jar, as it is.
    {
        const Case client = converting({{"client.jar",
                                         jar({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                              {"images/smiles.png", png, false},
                                              {"images/smiles.txt", list}})}},
                                       sheet, codes);
        QTest::newRow("jar with the pack in images/") << client.args({"client.jar"});
        QTest::newRow("jar named twice, with -up") << client.args({"client.jar", "client.jar", "-up"});
    }
    QTest::newRow("jar with the pack elsewhere")
        << converting({{"client.jar", jar({{"res/skin/smiles.png", png}, {"res/skin/smiles.txt", list}})}},
                      sheet, codes)
               .args({"client.jar"});
    QTest::newRow("picture file, list from a jar")
        << converting({{"smiles.png", png}, {"client.jar", jar({{"images/smiles.txt", list}})}}, sheet, codes)
               .args({"smiles.png", "client.jar"});
    QTest::newRow("picture from a jar, list named")
        << converting({{"client.jar", jar({{"images/smiles.png", png}})}, {"mine.txt", list}}, sheet, codes)
               .args({"client.jar", "mine.txt"});
    QTest::newRow("jar without the list") << refusing({{"client.jar", jar({{"images/smiles.png", png}})}})
                                                 .args({"client.jar"})
                                                 .exits(4)
                                                 .says(cannotReadMessage("client.jar!/images/smiles.txt"));
    QTest::newRow("jar whose list entry is a picture")
        << refusing({{"client.jar", jar({{"images/smiles.png", png, false}, {"images/smiles.txt", png}})}})
               .args({"client.jar"})
               .exits(4)
               .says(cannotReadMessage("client.jar!/images/smiles.txt"))
               .failsOn("client.jar!/images/smiles.txt", "a picture, not a smile list");
    QTest::newRow("jar without the picture") << refusing({{"client.jar", jar({{"images/smiles.txt", list}})}})
                                                    .args({"client.jar"})
                                                    .exits(1)
                                                    .says(cannotReadMessage("client.jar!/images/smiles.png"));
    QTest::newRow("jar with two pictures elsewhere, none in images/")
        << refusing(
               {{"client.jar", jar({{"a/smiles.png", png}, {"b/smiles.png", png}, {"a/smiles.txt", list}})}})
               .args({"client.jar"})
               .exits(1)
               .says(cannotReadMessage("client.jar!/images/smiles.png"));
    // The jar stands where the pack's document goes: it is an input, and an
    // input is never written over.
    QTest::newRow("jar at the document's place in the pack")
        << refusedPack(all({directory("faces"),
                            file("faces/icondef.xml",
                                 jar({{"images/smiles.png", png}, {"images/smiles.txt", list}}))}))
               .args({"faces/icondef.xml"})
               .types("faces\n")
               .exits(3)
               .says(cannotWriteMessage("faces/icondef.xml"))
               .warns({});
    QTest::newRow("corrupt jar") << refusing({{"client.jar",
                                               QByteArray("PK\x03\x04", 4) + QByteArray(300, '\x17')}})
                                        .args({"client.jar"})
                                        .exits(1)
                                        .says(cannotReadMessage("client.jar!/images/smiles.png"));
    {
        // The picture entry damaged inside its data: the image library
        // gets an error, not a picture.
        QByteArray damaged = jar({{"images/smiles.png", png, false}, {"images/smiles.txt", list}});
        const qsizetype idat = damaged.indexOf("IDAT");
        damaged[idat + 10] = char(damaged.at(idat + 10) ^ 0x55);
        QTest::newRow("jar with a damaged picture entry")
            << refusing({{"client.jar", damaged}})
                   .args({"client.jar"})
                   .exits(1)
                   .says(cannotReadMessage("client.jar!/images/smiles.png"));
    }
    {
        // A flipped byte in a stored list entry shows only in the CRC at the
        // entry's end, which is read whether or not the lines there are
        // converted; the pack then stays without its closing tag.
        const QByteArray longList = numberedList(20);
        const QByteArray stored = jar({{"images/smiles.png", png}, {"images/smiles.txt", longList, false}});
        const qsizetype lineAt = stored.indexOf(longList);
        const auto flipped = [&](qsizetype at) {
            QByteArray damaged = stored;
            damaged[at] = char(damaged.at(at) ^ 0x01);
            return damaged;
        };
        const auto listDamaged = [&](const QByteArray &damaged) {
            return refusedPack(file("client.jar", damaged))
                .args({"client.jar"})
                .types("faces\n")
                .exits(4)
                .says(cannotReadListMessage("client.jar!/images/smiles.txt"))
                .creates({"faces"})
                .failsOn("client.jar!/images/smiles.txt")
                .checks(noDocumentLeft("faces"));
        };
        QTest::newRow("jar list damaged in a converted line") << listDamaged(flipped(lineAt + 1));
        QTest::newRow("jar list damaged after the last cell's line")
            << listDamaged(flipped(lineAt + longList.size() - 2));
        // A deflated BMP damaged in its pixels still decodes, to other pixels.
        QByteArray damagedPicture =
            jar({{"images/smiles.png", encodedAs(sheet, "bmp"), true}, {"images/smiles.txt", list}});
        const qsizetype inPixels = damagedPicture.indexOf("images/smiles.png") + 17 + 200;
        damagedPicture[inPixels] = char(damagedPicture.at(inPixels) ^ 0x10);
        QTest::newRow("jar with a damaged deflated BMP")
            << refusing({{"client.jar", damagedPicture}})
                   .args({"client.jar"})
                   .exits(1)
                   .says(cannotReadMessage("client.jar!/images/smiles.png"))
                   .failsOn("client.jar!/images/smiles.png");
        // libzip writes no two entries of one name, so the second is renamed
        // in place: the names are the same length, and no CRC covers them.
        QByteArray twice =
            jar({{"images/smiles.png", png}, {"images/smiles.pnX", png}, {"images/smiles.txt", list}});
        twice.replace("images/smiles.pnX", "images/smiles.png");
        QTest::newRow("jar with two entries named images/smiles.png")
            << refusing({{"client.jar", twice}})
                   .args({"client.jar"})
                   .exits(1)
                   .says(cannotReadMessage("client.jar!/images/smiles.png"))
                   .failsOn("client.jar!/images/smiles.png",
                            "the jar holds 2 entries named smiles.png: images/smiles.png, images/smiles.png");
    }
    // "-up" after a jar named once stands where the list's name goes.
    QTest::newRow("jar named once, then -up")
        << refusing({{"kalvoq.jar", jar({{"images/smiles.png", png}, {"images/smiles.txt", list}})}})
               .args({"kalvoq.jar", "-up"})
               .exits(4)
               .says(cannotReadMessage("-up"))
               .failsOn("-up",
                        "to use -up with a jar, name the jar twice: packconvert kalvoq.jar kalvoq.jar -up");
    // A jar read once, from a FIFO as well as from a file.
    {
        const QByteArray client = jar({{"images/smiles.png", png}, {"images/smiles.txt", list}});
        QTest::newRow("jar from a FIFO")
            << converted(fifo("client.jar", client))
                   .args({"client.jar"})
                   .checks(packReads(QStringLiteral("faces"), QStringLiteral("faces"), codes, sheet))
                   .warns({});
    }
    {
        // A list entry of 256 MiB, the most that is read of one, inflated
        // from a few hundred KiB: read as a stream to its very end, where
        // its CRC is checked, but never held whole, so it converts within a
        // memory limit far below it.
        QByteArray huge = list;
        huge += QByteArray(qsizetype(256) * 1024 * 1024 - list.size(), 'x');
        QTest::newRow("jar with a list entry of 256 MiB")
            << converting({{"client.jar", jar({{"images/smiles.png", png}, {"images/smiles.txt", huge}})}},
                          sheet, codes)
                   .args({"client.jar"})
                   .withMemoryLimitMiB(200)
                   .warns({"the list has 1 line more than the picture has cells: line 17 was not converted"});
    }
    {
        // One byte more, of line ends, in a few hundred bytes of bzip2:
        // refused before the prompt, nothing inflated (a jar of 4 GiB of
        // line ends would otherwise keep the run busy for a minute).
        const QByteArray lineEnds = list + QByteArray(qsizetype(256) * 1024 * 1024 - list.size() + 1, '\n');
        const QByteArray bomb =
            jar({{"images/smiles.png", png}, {"images/smiles.txt", lineEnds, true, ZIP_CM_BZIP2}});
        QTest::newRow("jar whose list inflates past 256 MiB (bzip2 of line ends)")
            << Case::of(laidOut({{"client.jar", bomb}}))
                   .args({"client.jar"})
                   .exits(4)
                   .says(cannotReadListMessage("client.jar!/images/smiles.txt"))
                   .warns({})
                   .failsOn("client.jar!/images/smiles.txt",
                            "it inflates to 268435457 bytes, more than the 256 MiB a smile file is read to");
    }
    {
        // Jars as other tools write them: behind a shell stub (an executable
        // jar), with backslashes in the names (a Windows tool).
        const QByteArray client = jar({{"images/smiles.png", png}, {"images/smiles.txt", list}});
        QTest::newRow("jar behind a shell stub")
            << converting({{"app", QByteArray("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n") + client}}, sheet,
                          codes)
                   .args({"app"});
        QTest::newRow("jar with backslashes in its names")
            << converting({{"client.jar", jar({{"images\\smiles.png", png}, {"images\\smiles.txt", list}})}},
                          sheet, codes)
                   .args({"client.jar"});
    }
    {
        // A central directory's entry count is judged before libzip takes
        // memory for every entry it declares: a jar of a few hundred bytes
        // may declare millions. The jar is refused whole, the picture's
        // exit code or the list's as the jar stands for one or the other.
        const QByteArray client = jar({{"images/smiles.png", png}, {"images/smiles.txt", list}});
        const QByteArray bound = "the jar declares 65536 entries, more than the 65535 a jar is read with";
        const QByteArray declaring = withZip64EndRecord(client, 65536, 65536);
        QTest::newRow("jar declaring 65536 entries") << refusing({{"client.jar", declaring}})
                                                            .args({"client.jar"})
                                                            .exits(1)
                                                            .says(cannotReadMessage("client.jar"))
                                                            .failsOn("client.jar", bound);
        QTest::newRow("list from a jar declaring 65536 entries")
            << refusing({{"smiles.png", png}, {"client.jar", declaring}})
                   .args({"smiles.png", "client.jar"})
                   .exits(4)
                   .says(cannotReadMessage("client.jar"))
                   .failsOn("client.jar", bound);
        QTest::newRow("jar declaring 65535 entries in a ZIP64 end record, holding 2")
            << refusing({{"client.jar", withZip64EndRecord(client, 65535, 65535)}})
                   .args({"client.jar"})
                   .exits(1)
                   .says(cannotReadMessage("client.jar!/images/smiles.png"));
        QTest::newRow("jar with a ZIP64 end record")
            << converting({{"client.jar", withZip64EndRecord(client, 2, 2)}}, sheet, codes)
                   .args({"client.jar"});
        // Through a pipe a jar is read into memory, to 1 GiB; one byte more
        // is the jar's fault, not that of an entry never looked for.
        QTest::newRow("jar over 1 GiB through a pipe")
            << refusedInput(
                   fifoFedBy(QStringLiteral("client.jar"),
                             QStringLiteral("printf 'PK\\003\\004' && head -c 1073741821 /dev/zero")))
                   .args({"client.jar"})
                   .exits(1)
                   .says(cannotReadMessage("client.jar"))
                   .failsOn("client.jar", "larger than 1024 MiB, more than a jar is read to from a pipe")
                   .warns({});
    }
    QTest::newRow("jar with the picture's name in another case")
        << refusing({{"client.jar", jar({{"Images/Smiles.png", png}, {"images/smiles.txt", list}})}})
               .args({"client.jar"})
               .exits(1)
               .says(cannotReadMessage("client.jar!/images/smiles.png"))
               .failsOn("client.jar!/images/smiles.png",
                        "the jar holds no entry named smiles.png, only Images/Smiles.png, whose name differs "
                        "in case");

    // Lists in other Unicode encodings, told by their byte-order mark: all
    // four are rows of the list reader's table, two show it here.
    {
        const QString text = QStringLiteral(":-)\t\u263A\n\u00FCber\n\U0001F600\n");
        const QList<QStringList> unicodeCodes{{":-)", QStringLiteral("\u263A"), ":-)"},
                                              {QStringLiteral("\u00FCber")},
                                              {QStringLiteral("\U0001F600")}};
        const QImage blankAfterThree = sheetOf(oneRow, 3);
        const QByteArray blankPng = pngOf(blankAfterThree);
        QTest::newRow("UTF-16 LE list") << converting(
            {{"smiles.png", blankPng}, {"smiles.txt", utf16(text, true)}}, blankAfterThree, unicodeCodes);
        // A lone high surrogate, a CR, a lone low one: two characters that
        // were never one, whatever the CR's leaving puts side by side.
        const QImage blankAfterOne = sheetOf(oneRow, 1);
        // What the warnings say of it is theirs.
        QTest::newRow("UTF-16 list: lone surrogates around a CR stay apart")
            << converting({{"smiles.png", pngOf(blankAfterOne)},
                           {"smiles.txt",
                            utf16(QString(QChar(0xD800)) + QStringLiteral("\r") + QString(QChar(0xDC00))
                                      + QStringLiteral("\n"),
                                  true)}},
                          blankAfterOne, {{QString(2, QChar::ReplacementCharacter)}})
                   .mayWarn();
        QTest::newRow("UTF-32 BE list") << converting(
            {{"smiles.png", blankPng}, {"smiles.txt", utf32(text, false)}}, blankAfterThree, unicodeCodes);
    }

    // Characters XML cannot hold: U+FFFD with escaping, as they stand with -up.
    {
        const QImage blankAfterTwo = sheetOf(oneRow, 2);
        const QByteArray controls("a\x01"
                                  "b\tc\x1b\n\x0c"
                                  "d\n");
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("control characters written as U+FFFD")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", controls}}, blankAfterTwo,
                          {{"a" + r + "b", "c" + r, "a" + r + "b"}, {r + "d"}})
                   .warns(
                       {"characters that XML cannot hold were written as U+FFFD in lines 1, 2 of the list"});
        // Written as they stand, the codes break the document, as the user
        // is warned; the raw bytes are in it.
        const Check illFormed = [](const QDir &dir) -> QString {
            const QByteArray document = readFile(dir.filePath(QStringLiteral("faces/icondef.xml")));
            if (parseIconDocument(document).error.isEmpty())
                return QStringLiteral("icondef.xml is well-formed");
            return document.contains("<text>a\x01"
                                     "b</text>")
                ? QString()
                : QStringLiteral("no raw code in it");
        };
        QTest::newRow("control characters kept under -up")
            << converted(laidOut({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", controls}}))
                   .args({"smiles.png", "smiles.txt", "-up"})
                   .warns({"with -up, line 1 of the list makes icondef.xml ill-formed"})
                   .checks(illFormed);
        QTest::newRow("control character in the pack name")
            << Case::of(laidOut({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", "a\nb\n"}}))
                   .types("fa\x01"
                          "ces\n")
                   .says(namePrompt)
                   .creates({QStringLiteral("fa\u0001ces")})
                   .warns({"characters that XML cannot hold were written as U+FFFD in the pack name"})
                   .checks(packReads(QStringLiteral("fa\u0001ces"), QStringLiteral("fa\uFFFDces"),
                                     {{"a"}, {"b"}}, blankAfterTwo));
    }

    // Packs whose inputs disagree come out as always, with a word.
    QTest::newRow("clean pack: no warning")
        << converting({{"smiles.png", png}, {"smiles.txt", list}}, sheet, codes);
    {
        const QImage wide = sheetOf(QSize(72, 4));
        QTest::newRow("width no multiple of 16")
            << converting({{"smiles.png", pngOf(wide)}, {"smiles.txt", list}}, wide, codes)
                   .warns({"the picture is 72 pixels wide, not a multiple of 16: its cells are 4 pixels "
                           "wide, and the last 8 pixel columns were left out"});
        const QImage tall = sheetOf(QSize(64, 7));
        QTest::newRow("height with a part row")
            << converting({{"smiles.png", pngOf(tall)}, {"smiles.txt", list}}, tall, codes)
                   .warns({"the picture is 7 pixels high, which is no whole number of 4-pixel rows: the last "
                           "3 pixel rows were left out"});
    }
    QTest::newRow("list lines after the last cell")
        << converting({{"smiles.png", png}, {"smiles.txt", numberedList(20)}}, sheet, codes)
               .warns(
                   {"the list has 4 lines more than the picture has cells: lines 17 on were not converted"});
    QTest::newRow("drawn cells after the last line")
        << converting({{"smiles.png", png}, {"smiles.txt", numberedList(10)}}, sheet,
                      asStrings(numberedCodes(10)))
               .warns({"the picture has room for 16 icons but the list has 10 lines: 6 cells with a picture "
                       "in them after the last line were left out"});
    {
        const QImage blankAfterTen = sheetOf(oneRow, 10);
        QTest::newRow("blank cells after the last line: no warning")
            << converting({{"smiles.png", pngOf(blankAfterTen)}, {"smiles.txt", numberedList(10)}},
                          blankAfterTen, asStrings(numberedCodes(10)));
    }
    {
        const QImage blankAfterTwo = sheetOf(oneRow, 2);
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("list in a legacy code page")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", "ok\nK\xE4se\n"}},
                          blankAfterTwo, {{"ok"}, {"K" + r + "se"}})
                   .warns({"line 2 of the list holds bytes that are no UTF-8 (is the list saved in another "
                           "code page?): they were written as U+FFFD; iconv converts such a list, e.g. for "
                           "the Cyrillic code page of Windows: iconv -f CP1251 -t UTF-8 smiles.txt > "
                           "smiles-utf8.txt, then name it second: packconvert smiles.png smiles-utf8.txt"});
        // The hint names the list's own file, or takes the list out of its jar.
        QTest::newRow("list in a legacy code page, named")
            << converting({{"faces.png", pngOf(blankAfterTwo)}, {"my codes.txt", "ok\nK\xE4se\n"}},
                          blankAfterTwo, {{"ok"}, {"K" + r + "se"}})
                   .args({"faces.png", "my codes.txt"})
                   .warns(
                       {"line 2 of the list holds bytes that are no UTF-8 (is the list saved in another code "
                        "page?): they were written as U+FFFD; iconv converts such a list, e.g. for the "
                        "Cyrillic code page of Windows: iconv -f CP1251 -t UTF-8 'my codes.txt' > 'my "
                        "codes-utf8.txt', then name it second: packconvert faces.png 'my codes-utf8.txt'"});
        QTest::newRow("list in a legacy code page, in a jar")
            << converting({{"client.jar",
                            jar({{"images/smiles.png", pngOf(blankAfterTwo)},
                                 {"images/smiles.txt", "ok\nK\xE4se\n"}})}},
                          blankAfterTwo, {{"ok"}, {"K" + r + "se"}})
                   .args({"client.jar"})
                   .warns({"line 2 of the list holds bytes that are no UTF-8 (is the list saved in another "
                           "code page?): they were written as U+FFFD; iconv converts such a list, e.g. for "
                           "the Cyrillic code page of Windows: unzip -p client.jar images/smiles.txt | iconv "
                           "-f CP1251 -t UTF-8 > smiles-utf8.txt, then name it second: packconvert "
                           "client.jar smiles-utf8.txt"});
        // UTF-16 without a byte-order mark is told by its NUL bytes and where
        // its line ends stand, whatever its script, and read as such; the
        // user is told of the guess.
        const QString unmarked = QStringLiteral("the list was read as %1: the list has no byte-order mark, "
                                                "but its NUL bytes and line ends are those of %1");
        QTest::newRow("UTF-16 LE list without a byte-order mark")
            << converting({{"smiles.png", pngOf(blankAfterTwo)},
                           {"smiles.txt", utf16(QStringLiteral(":-)\n:(\n"), true).mid(2)}},
                          blankAfterTwo, {{":-)"}, {":("}})
                   .warns({unmarked.arg("UTF-16LE").toUtf8()});
        QTest::newRow("UTF-16 LE list without a byte-order mark, Cyrillic on line 1")
            << converting({{"smiles.png", pngOf(blankAfterTwo)},
                           {"smiles.txt", utf16(QStringLiteral("\u0436\u0438\t:)\r\n:(\r\n"), true).mid(2)}},
                          blankAfterTwo,
                          {{QStringLiteral("\u0436\u0438"), ":)", QStringLiteral("\u0436\u0438")}, {":("}})
                   .warns({unmarked.arg("UTF-16LE").toUtf8()});
        const QImage blankAfterFour = sheetOf(oneRow, 4);
        QTest::newRow("UTF-16 BE list without a byte-order mark, Cyrillic on line 4")
            << converting(
                   {{"smiles.png", pngOf(blankAfterFour)},
                    {"smiles.txt", utf16(QStringLiteral(":-)\n:(\n;)\n\u043A\u0442\n"), false).mid(2)}},
                   blankAfterFour, {{":-)"}, {":("}, {";)"}, {QStringLiteral("\u043A\u0442")}})
                   .warns({unmarked.arg("UTF-16BE").toUtf8()});
        QTest::newRow("UTF-16 list without a byte-order mark, a lone surrogate in line 2")
            << converting(
                   {{"smiles.png", pngOf(blankAfterTwo)},
                    {"smiles.txt",
                     utf16(QStringLiteral(":)\n") + QChar(0xDC00) + QStringLiteral("\n"), true).mid(2)}},
                   blankAfterTwo, {{":)"}, {r}})
                   .warns(
                       {unmarked.arg("UTF-16LE").toUtf8(),
                        "line 2 of the list holds bytes that make no character in UTF-16LE, which the list "
                        "was read as (is the list damaged?): they were written as U+FFFD"});
        // Lines that end in CR alone (the old Mac OS) are one line, as the
        // system reads a list; the user is told how to convert it.
        const QImage blankAfterOne = sheetOf(oneRow, 1);
        QTest::newRow("list with CR line ends")
            << converting({{"smiles.png", pngOf(blankAfterOne)}, {"smiles.txt", ":-)\t:)\r:(\r;)\r"}},
                          blankAfterOne, {{":-)", ":):(;)", ":-)"}})
                   .warns(
                       {"line 1 of the list holds carriage returns within it, as lists saved on the old Mac "
                        "OS end their lines; lines end at a line feed only, so its codes ran together: "
                        "convert the line ends with tr '\\r' '\\n' < smiles.txt > smiles-lf.txt, then "
                        "name it second: packconvert smiles.png smiles-lf.txt"});
        QTest::newRow("list with CR line ends, in a jar")
            << converting({{"client.jar",
                            jar({{"images/smiles.png", pngOf(blankAfterOne)},
                                 {"images/smiles.txt", ":-)\t:)\r:(\r"}})}},
                          blankAfterOne, {{":-)", ":):(", ":-)"}})
                   .args({"client.jar"})
                   .warns(
                       {"line 1 of the list holds carriage returns within it, as lists saved on the old Mac "
                        "OS end their lines; lines end at a line feed only, so its codes ran together: "
                        "convert the line ends with unzip -p client.jar images/smiles.txt | tr '\\r' "
                        "'\\n' > smiles-lf.txt, then name it second: packconvert client.jar smiles-lf.txt"});
        QTest::newRow("list with CR LF and CR CR LF line ends: no warning")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", ":-)\r\n:(\r\r\n"}},
                          blankAfterTwo, {{":-)"}, {":("}});
        QTest::newRow("UTF-16 list ending in half a character")
            << converting({{"smiles.png", pngOf(blankAfterTwo)},
                           {"smiles.txt", utf16(QStringLiteral(":-)\n"), true) + 'x'}},
                          blankAfterTwo, {{":-)"}, {r}})
                   .warns({"line 2 of the list holds bytes that make no character in the encoding its "
                           "byte-order mark names (is the list damaged?): they were written as U+FFFD"});
    }

    // The picture of one jar with the list of another: a pack of two packs.
    {
        const QByteArray alpha = jar({{"images/smiles.png", png}, {"images/smiles.txt", numberedList(16)}});
        const QByteArray gamma = jar(
            {{"images/smiles.png", pngOf(sheetOf(QSize(64, 8)))}, {"images/smiles.txt", numberedList(16)}});
        QTest::newRow("picture and list from two jars")
            << converting({{"alpha.jar", alpha}, {"gamma.jar", gamma}}, sheet, codes)
                   .args({"alpha.jar", "gamma.jar"})
                   .warns({"the picture comes from alpha.jar and the list from gamma.jar: this pack mixes "
                           "two jars' packs; to convert each jar, run packconvert once per jar, naming only "
                           "that jar"});
        QTest::newRow("one jar by two names: no warning")
            << converting({{"alpha.jar", alpha}}, sheet, codes).args({"alpha.jar", "./alpha.jar"});
    }

    // Codes given to cells that show nothing: a list longer than the faces.
    {
        const QImage faces = transparentFrom(QSize(64, 8), {2}, 20);
        const QByteArray facesPng = pngOf(faces);
        QTest::newRow("lines giving codes to transparent cells")
            << converting({{"smiles.png", facesPng}, {"smiles.txt", numberedList(30)}}, faces,
                          asStrings(numberedCodes(30)))
                   .warns({"lines 3, 21 to 30 of the list give codes to cells that are fully transparent: "
                           "their icons show nothing"});
        QTest::newRow("one line giving codes to a transparent cell")
            << converting({{"smiles.png", facesPng}, {"smiles.txt", numberedList(21)}}, faces,
                          asStrings(numberedCodes(21)))
                   .warns({"lines 3, 21 of the list give codes to cells that are fully transparent: their "
                           "icons show nothing"});
        const QImage lastEmpty = transparentFrom(QSize(64, 8), {}, 20);
        QTest::newRow("a line giving codes to the one transparent cell")
            << converting({{"smiles.png", pngOf(lastEmpty)}, {"smiles.txt", numberedList(21)}}, lastEmpty,
                          asStrings(numberedCodes(21)))
                   .warns({"line 21 of the list gives codes to a cell that is fully transparent: its icon "
                           "shows nothing"});
        QList<QStringList> withGaps = asStrings(numberedCodes(20));
        withGaps << QStringList() << QStringList{QString()}; // a TAB alone gives one empty code
        QTest::newRow("lines without codes on transparent cells: no warning")
            << converting({{"smiles.png", pngOf(lastEmpty)}, {"smiles.txt", numberedList(20) + "\n\t\n"}},
                          lastEmpty, withGaps);
    }

    // Counts of one in the singular.
    {
        QTest::newRow("one drawn cell after the last line")
            << converting({{"smiles.png", png}, {"smiles.txt", numberedList(15)}}, sheet,
                          asStrings(numberedCodes(15)))
                   .warns({"the picture has room for 16 icons but the list has 15 lines: 1 cell with a "
                           "picture in it after the last line was left out"});
        const QImage oneColumnMore = sheetOf(QSize(65, 4));
        QTest::newRow("one pixel column left out")
            << converting({{"smiles.png", pngOf(oneColumnMore)}, {"smiles.txt", list}}, oneColumnMore, codes)
                   .warns({"the picture is 65 pixels wide, not a multiple of 16: its cells are 4 pixels "
                           "wide, and the last pixel column was left out"});
        const QImage oneRowMore = sheetOf(QSize(64, 5));
        QTest::newRow("one pixel row left out")
            << converting({{"smiles.png", pngOf(oneRowMore)}, {"smiles.txt", list}}, oneRowMore, codes)
                   .warns({"the picture is 5 pixels high, which is no whole number of 4-pixel rows: the last "
                           "pixel row was left out"});
        const QImage blankAfterTwo = sheetOf(oneRow, 2);
        const QString r(QChar::ReplacementCharacter);
        QTest::newRow("one line with characters XML cannot hold")
            << converting({{"smiles.png", pngOf(blankAfterTwo)}, {"smiles.txt", "a\x01\nb\n"}}, blankAfterTwo,
                          {{"a" + r}, {"b"}})
                   .warns({"characters that XML cannot hold were written as U+FFFD in line 1 of the list"});
    }
}

void RealPacksTest::run()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// A list that never ends (a pipe fed by `yes`) over one row of cells: the
// lines after the last cell's are counted only so far, never kept, and the
// run ends.
void RealPacksTest::endlessList()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("smiles.png")), pngOf(sheetOf(oneRow))));

    Launch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = QStringList{
        QStringLiteral("-c"),
        QStringLiteral("mkfifo list && { yes ':)' > list & } && exec \"$0\" smiles.png list"), converterPath};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("faces\n");
    if (memoryLimitsApply)
        launch.limits.memoryKiB = 300 * 1024;
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    // Every line gives the same code: the client takes the first icon.
    const QByteArray sharedCode =
        "packconvert: warning: the code :) stands for icons 1, 2, 3, 4, 5 and 11 more: a "
        "client takes the first\n";
    QVERIFY2(run.err.startsWith("packconvert: warning: the list has at least ")
                 && run.err.endsWith(
                     " lines more than the picture has cells: lines 17 on were not converted\n" + sharedCode),
             qPrintable(describe(run)));
    QList<QStringList> codes;
    for (int k = 0; k < 16; ++k)
        codes << QStringList{QStringLiteral(":)")};
    const IconDocument parsed =
        parseIconDocument(readFile(dir.filePath(QStringLiteral("faces/icondef.xml"))));
    const QString entries = entriesMismatch(parsed, codes);
    QVERIFY2(entries.isEmpty(), qPrintable(entries));
}

// A jar on disk is read where it lies, never whole: one behind 2 GiB of
// nothing (a hole in the file, no disk taken) converts within a memory limit
// far below it. Run apart from the table, whose snapshots read every file.
void RealPacksTest::jarReadInPlace()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage sheet = sheetOf(oneRow);
    const QByteArray client =
        jarOf({{"images/smiles.png", pngOf(sheet)}, {"images/smiles.txt", numberedList(16)}});
    QFile file(dir.filePath(QStringLiteral("far.jar")));
    const qint64 hole = qint64(2) << 30;
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(hole) && file.seek(hole));
    QCOMPARE(file.write(client), qint64(client.size()));
    file.close();

    Launch launch;
    launch.program = converterPath;
    launch.arguments = QStringList{QStringLiteral("far.jar")};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("faces\n");
    if (memoryLimitsApply)
        launch.limits.memoryKiB = 200 * 1024;
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0 && run.err.isEmpty(), qPrintable(describe(run)));
    const QString mismatch = packMismatch(dir.filePath(QStringLiteral("faces")), QStringLiteral("faces"),
                                          asStrings(numberedCodes(16)), sheet);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Reading a jar takes memory of its own (libzip's archive, the entries);
// where the memory left cannot take it, that is memory running out: exit 6
// and the one line, never a jar or a library "that could not be loaded".
// Every limit, a MiB apart, from the least in which the program starts at
// all to the least in which the jar converts.
void RealPacksTest::libzipOutOfMemory()
{
    if (!memoryLimitsApply)
        QSKIP("memory limits do not apply to a sanitized build");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(
        dir.filePath(QStringLiteral("client.jar")),
        jarOf({{"images/smiles.png", pngOf(sheetOf(oneRow))}, {"images/smiles.txt", numberedList(16)}})));
    const auto runWith = [&](const QStringList &arguments, qint64 memoryKiB) {
        QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
        Launch launch;
        launch.program = converterPath;
        launch.arguments = arguments;
        launch.workingDirectory = dir.path();
        launch.input = QByteArray("faces\n");
        launch.limits.memoryKiB = memoryKiB;
        return runProgram(launch);
    };
    // The least limit, to a MiB, in which a run with these arguments ends well.
    const auto leastFor = [&](const QStringList &arguments) {
        qint64 low = 8 * 1024;
        qint64 high = 1024 * 1024;
        while (high - low > 1024) {
            const qint64 middle = (low + high) / 2;
            const Run run = runWith(arguments, middle);
            (run.finished && run.exitCode == 0 ? high : low) = middle;
        }
        return high;
    };
    const QStringList jar{QStringLiteral("client.jar"), QStringLiteral("client.jar")};
    const qint64 starts = leastFor({QStringLiteral("-h")});
    const qint64 converts = leastFor(jar);
    QVERIFY2(converts > starts, qPrintable(QStringLiteral("%1 KiB, %2 KiB").arg(starts).arg(converts)));
    for (qint64 limit = starts; limit < converts; limit += 1024) {
        const Run run = runWith(jar, limit);
        QVERIFY2(run.finished && (run.exitCode == 0 || run.exitCode == 6)
                     && !run.err.contains("could not be loaded"),
                 qPrintable(QStringLiteral("%1 KiB: ").arg(limit) + describe(run)));
    }
}

// Descriptors running out while a jar is read are told as that: under open
// file limits from the least in which the program starts, a run ends with
// the pack or with the reason "Too many open files", never with a jar or a
// library that "could not be loaded".
void RealPacksTest::jarShortOfDescriptors()
{
    // A sanitizer's runtime opens files of its own to check a call, and so
    // reports a fault of its own where the program runs out of descriptors.
    if (TESTS_SANITIZED)
        QSKIP("sanitizer build: its runtime needs descriptors of its own");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(
        dir.filePath(QStringLiteral("client.jar")),
        jarOf({{"images/smiles.png", pngOf(sheetOf(oneRow))}, {"images/smiles.txt", numberedList(16)}})));
    int converted = 0;
    int refused = 0;
    for (int openFiles = 3; openFiles < 32 && converted == 0; ++openFiles) {
        QDir(dir.filePath(QStringLiteral("faces"))).removeRecursively();
        Launch launch;
        launch.program = converterPath;
        launch.arguments = QStringList{QStringLiteral("client.jar")};
        launch.workingDirectory = dir.path();
        launch.input = QByteArray("faces\n");
        launch.limits.openFiles = openFiles;
        const Run run = runProgram(launch);
        const QString where = QStringLiteral("under %1 files: ").arg(openFiles);
        QVERIFY2(run.finished, qPrintable(where + describe(run)));
        // Too few for the system's loader to start the program (the test's
        // runner may hand the child descriptors of its own): no run of ours.
        if (run.out.isEmpty() && !run.err.startsWith("packconvert: "))
            continue;
        if (run.exitCode == 0) {
            ++converted;
            continue;
        }
        ++refused;
        QVERIFY2(run.err.endsWith(": Too many open files\n") && !run.err.contains("could not be loaded"),
                 qPrintable(where + describe(run)));
    }
    QCOMPARE(converted, 1);
    QVERIFY(refused > 0);
}

QTEST_GUILESS_MAIN(RealPacksTest)
#include "tst_realpacks.moc"
