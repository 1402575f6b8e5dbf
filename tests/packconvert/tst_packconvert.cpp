// SPDX-License-Identifier: MIT
// Runs the built packconvert program the way a user does and checks what only
// the real program shows: the exact console bytes, the exit code, what it reads
// from standard input, and the pack it leaves on disk (or the files it must not
// touch). The rules below the program (which piece of a list line is a code,
// which cell is an icon, what is escaped) have their tables in the unit tests;
// a few rows here show that each of them reaches the program.

#include "e2esupport.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

using namespace support;

namespace {

// A run that converts: a sheet and a list laid out, a name typed at the
// prompt, and the pack that must come of it. As it stands, the worked example
// converted into "faces"; each builder changes one thing.
struct Conversion
{
    // Empty, the program falls back on smiles.png and smiles.txt in its working directory. Setting
    // arguments does not touch sheetName or listName, so a row that names other files must change
    // both: "pic.png" on the command line goes with sheetNamed("pic.png").
    QStringList arguments;
    QString sheetName = QStringLiteral("smiles.png");
    // One image serves twice: toCase() writes it out as the input file and hands the same image to
    // packHolds() as what the icons are checked against. It must therefore be something the chosen
    // file format gives back unchanged, or correct icons would fail the comparison.
    QImage sheet = noiseSheet(smallSheet);
    QByteArray fileFormat = "png";
    QString listName = QStringLiteral("smiles.txt");
    QByteArray list = workedExampleList;
    // Laid out after the sheet and the list, for what must stand in the directory before the run,
    // such as the parent "a" for the pack "a/b".
    Setup more = nothing();
    // The raw bytes for standard input, line end included, while pack is the name the program must
    // take from them. Neither is derived from the other; typing() sets the two together so that a
    // row states both.
    QByteArray typed = "faces\n";
    QString pack = QStringLiteral("faces");
    // The codes of every icon as they stand in the document.
    QList<QByteArrayList> codes = workedExampleCodes();
    // Files in the pack directory that are no part of the pack, as they must stay.
    QMap<QString, QByteArray> kept;

    // The builders are const and return a changed copy, so a base such as `worked` or `numbered`
    // can start many rows without one row's change showing in the next, and calls can be chained.
    Conversion withArguments(const QStringList &given) const
    {
        Conversion c = *this;
        c.arguments = given;
        return c;
    }
    // Name and format go back to smiles.png and PNG when they are left out, whatever the copy held
    // before. In a chain, ofSheet() after sheetNamed("pic.png") would undo the name, so give the
    // name here or call sheetNamed() last.
    Conversion ofSheet(const QImage &drawn, const QString &name = QStringLiteral("smiles.png"),
                       const QByteArray &format = "png") const
    {
        Conversion c = *this;
        c.sheet = drawn;
        c.sheetName = name;
        c.fileFormat = format;
        return c;
    }
    Conversion sheetNamed(const QString &name) const { return ofSheet(sheet, name, fileFormat); }
    // Changes the bytes on disk but not the codes expected from them. Follow it with making()
    // unless the new bytes must still come to the worked example's codes, as in the row with the
    // byte-order mark.
    Conversion ofList(const QByteArray &bytes) const
    {
        Conversion c = *this;
        c.list = bytes;
        return c;
    }
    Conversion listNamed(const QString &name) const
    {
        Conversion c = *this;
        c.listName = name;
        return c;
    }
    // One inner list per icon, one entry per code, written as the document must show them:
    // escaped, unless the row passes a working -up. The length of the outer list is also the
    // number of icons toCase() expects, so making({}) demands a pack without icons.
    Conversion making(const QList<QByteArrayList> &icons) const
    {
        Conversion c = *this;
        c.codes = icons;
        return c;
    }
    // The pack is named as typed, without the line end.
    Conversion typing(const QByteArray &line, const QString &packName) const
    {
        Conversion c = *this;
        c.typed = line;
        c.pack = packName;
        return c;
    }
    // The second argument only states what must survive; the files themselves have to be laid out
    // by `existing`. A file the run is meant to overwrite belongs in `existing` alone.
    Conversion amid(const Setup &existing, const QMap<QString, QByteArray> &untouched = {}) const
    {
        Conversion c = *this;
        c.more = existing;
        c.kept = untouched;
        return c;
    }

    // Turns the description into a Case: lay out the files, run with the arguments, type the name,
    // expect the prompt on standard output, then compare the pack. No exit code or error text is
    // set here, so those are left to what Case::of() starts with.
    Case toCase() const
    {
        // The pack name is escaped in the document whatever the command line says.
        return Case::of(all({sheetFile(sheetName, sheet, fileFormat), file(listName, list), more}))
            .args(arguments)
            .types(typed)
            .says(namePrompt)
            .creates({pack})
            .checks(
                packHolds(pack, sheet, documentOf(escaped(pack.toUtf8()), codes), int(codes.size()), kept));
    }
};

const QString png = QStringLiteral("smiles.png");
const QString txt = QStringLiteral("smiles.txt");

// Refused after the prompt, the worked example's inputs there unless setup
// lays out others in their place.
Case refusedName(const Setup &setup)
{
    // The caller's setup stands last because some rows lay out their own smiles.png and smiles.txt
    // over the ones given here. Moved to the front, the worked example's files would take the
    // place of theirs.
    return refusedPack(all(
        {sheet(QStringLiteral("smiles.png")), file(QStringLiteral("smiles.txt"), workedExampleList), setup}));
}

// Started by the given path, the program prints the usage, which names it so.
Case usageStartedAs(const QString &program, const Setup &staged)
{
    // The same string starts the program and fills the expected usage, so a path that was resolved
    // or made absolute on the way would show as a difference.
    return Case::of(staged).startedAs(program).says(usageOf(program));
}

// The run stops at icon `blocked`, where a directory stands in the pack: the
// icons before it are there, and no document (it appears only when whole).
Check packStopsAt(const QString &pack, int blocked, const QImage &sheet)
{
    return [=](const QDir &dir) -> QString {
        const QString packPath = dir.filePath(pack);
        // The icons before it, and the directory in the way by the next name.
        const QString entries = packEntriesMismatch(packPath, blocked, {}, PackDocument::NotWritten);
        if (!entries.isEmpty())
            return entries;
        const QString blocker = packPath + QLatin1Char('/') + iconName(blocked);
        if (!QFileInfo(blocker).isDir() || !entriesOf(blocker).isEmpty())
            return QStringLiteral("the directory in the way is no longer an empty directory");
        return iconsMismatch(packPath, sheet, blocked - 1);
    };
}

// BMP keeps no alpha, so a palette saved in it is opaque.
QImage withOpaquePalette(QImage sheet)
{
    // colorTable() returns a copy, so changing its entries leaves the image as it was until
    // setColorTable() puts the table back. The image itself came in by value, which keeps the
    // caller's one untouched.
    QList<QRgb> table = sheet.colorTable();
    // A QRgb is laid out as 0xAARRGGBB, so the mask fills the alpha byte and keeps the colour:
    // 0x80112233 becomes 0xFF112233. This has to happen before the sheet enters a Conversion, so
    // that the file and the expected icons come from the same opaque palette.
    for (QRgb &colour : table)
        colour |= 0xFF000000U;
    sheet.setColorTable(table);
    return sheet;
}

} // namespace

// The data table stores its cells by meta-type and QFETCH copies them back, so Conversion must
// stay default constructible and copyable. The macro specialises a Qt template and has to stand at
// global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Conversion)

class PackConvertTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs the slots by name: a function ending in _data fills the table, and its partner
    // then runs once per row. A renamed slot must keep its partner's name in step. version() has
    // no table and runs once.
    void help_data();
    void help();
    void unusableInput_data();
    void unusableInput();
    void convert_data();
    void convert();
    void packRefused_data();
    void packRefused();
    void iconSaveFailure_data();
    void iconSaveFailure();
    void failureReasons_data();
    void failureReasons();
    void warnings_data();
    void warnings();
    void fullStandardOutput_data();
    void fullStandardOutput();
    void version();
};

// ---------------------------------------------------------------------------

void PackConvertTest::help_data()
{
    QTest::addColumn<Case>("row");

    // The usage names the program by its path as typed (argv[0]), neither
    // resolved nor made absolute; the rows refused on their inputs show the
    // absolute form.
    const QString installed = converterPath;
    QTest::newRow("../ path of a symlink, from a subdirectory")
        << usageStartedAs("../packconvert", all({directory("work"), symbolicLink("packconvert", installed)}))
               .workingIn("work")
               .args({"-h"});
    QTest::newRow("symlink name with blanks and %1")
        << usageStartedAs("./pack %1 convert", symbolicLink("pack %1 convert", installed)).args({"-h"});
    // --help: the usage, byte for byte as -h prints it, then lines of its own.
    QTest::newRow("--help, as -h, then more")
        << usageStartedAs(installed, nothing()).args({"--help"}).says(moreHelpOf(installed));
}

void PackConvertTest::help()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

void PackConvertTest::unusableInput_data()
{
    // The rows follow the order in which the program uses its inputs: the picture is read and
    // measured first and ends the run with exit code 1, and the list comes after it with exit code
    // 4. Where both are unusable, the picture's message must win.
    QTest::addColumn<Case>("row");

    const QString png = QStringLiteral("smiles.png");
    const QString txt = QStringLiteral("smiles.txt");
    const Setup listThere = file(txt, workedExampleList);
    const Setup sheetThere = sheet(png);

    // Forms that are not the help switch name the smile picture instead; which
    // forms those are is the command line's table, two of them show it here.
    QTest::newRow("-H") << refusedInput(nothing()).args({"-H"}).exits(1).says(cannotReadMessage("-H"));
    // -h is the help switch only when it stands alone. With a second argument it names the
    // picture, and since no file of that name exists the run ends there, although the list is
    // present.
    QTest::newRow("-h with another argument")
        << refusedInput(listThere).args({"-h", "smiles.txt"}).exits(1).says(cannotReadMessage("-h"));

    QTest::newRow("empty directory") << refusedInput(nothing()).exits(1).says(cannotReadMessage(png));
    QTest::newRow("picture missing, list there")
        << refusedInput(listThere).exits(1).says(cannotReadMessage(png));
    QTest::newRow("named picture missing")
        << refusedInput(nothing()).args({"%2 pic.png"}).exits(1).says(cannotReadMessage("%2 pic.png"));
    QTest::newRow("non-ASCII picture name missing")
        << refusedInput(nothing()).args({"смайлы ☺.png"}).exits(1).says(cannotReadMessage("смайлы ☺.png"));
    // The content decides here, not the name: a file called smiles.png that holds text is as
    // unreadable as a missing one. The next rows go on with no bytes at all, and with a correct
    // signature that nothing follows.
    QTest::newRow("text file named as the picture")
        << refusedInput(all({file(png, workedExampleList), listThere})).exits(1).says(cannotReadMessage(png));
    QTest::newRow("zero-byte picture")
        << refusedInput(all({file(png, QByteArray()), listThere})).exits(1).says(cannotReadMessage(png));
    QTest::newRow("PNG signature only as the picture")
        << refusedInput(all({file(png, pngSignature()), listThere})).exits(1).says(cannotReadMessage(png));
    QTest::newRow("directory as the picture")
        << refusedInput(all({directory(png), listThere})).exits(1).says(cannotReadMessage(png));
    // Alone, -up is the switch and leaves the default names in force, so the message names
    // smiles.png. In the next row it is first of three and is taken as the picture's name, even
    // though a good smiles.png is there.
    QTest::newRow("-up alone, nothing there")
        << refusedInput(nothing()).args({"-up"}).exits(1).says(cannotReadMessage(png));
    QTest::newRow("-up first of three names the picture") << refusedInput(all({sheetThere, listThere}))
                                                                 .args({"-up", "smiles.png", "smiles.txt"})
                                                                 .exits(1)
                                                                 .says(cannotReadMessage("-up"));

    // A row has 16 cells, and a cell's side is the width divided by 16 without remainder: 15 / 16
    // is 0, which leaves no cell to cut. The 16-pixel row at the end of this table is the other
    // side of that limit.
    QTest::newRow("picture 15 pixels wide")
        << refusedInput(all({sheet(png, QSize(15, 40)), listThere})).exits(1).says(tooNarrowMessage(png));
    QTest::newRow("picture 1 pixel wide")
        << refusedInput(all({sheet(png, QSize(1, 1)), listThere})).exits(1).says(tooNarrowMessage(png));
    // The list is missing too, yet the answer is exit code 1 and not 4, which pins down that the
    // width is checked before the list is opened.
    QTest::newRow("named narrow picture, list missing") << refusedInput(sheet("narrow %1.png", QSize(15, 15)))
                                                               .args({"narrow %1.png", "missing.txt"})
                                                               .exits(1)
                                                               .says(tooNarrowMessage("narrow %1.png"));

    QTest::newRow("list missing") << refusedInput(sheetThere).exits(4).says(cannotReadMessage(txt));
    QTest::newRow("named list missing") << refusedInput(sheetThere)
                                               .args({"smiles.png", "%1 codes.txt"})
                                               .exits(4)
                                               .says(cannotReadMessage("%1 codes.txt"));
    QTest::newRow("-up alone, list missing")
        << refusedInput(sheetThere).args({"-up"}).exits(4).says(cannotReadMessage(txt));
    QTest::newRow("directory as the list")
        << refusedInput(all({sheetThere, directory(txt)})).exits(4).says(cannotReadMessage(txt));
    // The smallest sheet that passes: 16 / 16 gives cells of 1 pixel, and a height of 1 holds one
    // row of them. Getting as far as the missing list shows that the picture was accepted.
    QTest::newRow("picture 16 pixels wide, list missing")
        << refusedInput(sheet(png, QSize(16, 1))).exits(4).says(cannotReadMessage(txt));
}

void PackConvertTest::unusableInput()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

void PackConvertTest::convert_data()
{
    QTest::addColumn<Conversion>("row");

    const Conversion worked;
    // The codes without escaping, for the rows where -up is in a place that makes it a switch:
    // third of three, or alone.
    const QList<QByteArrayList> unescaped = workedExampleCodes(false);

    // The worked example and the escaping switch.
    QTest::newRow("worked example") << worked;
    QTest::newRow("worked example, -up third of three")
        << worked.withArguments({"smiles.png", "smiles.txt", "-up"}).making(unescaped);
    QTest::newRow("worked example, -up alone with default names")
        << worked.withArguments({"-up"}).making(unescaped);
    QTest::newRow("names given")
        << worked.withArguments({"pic.png", "codes.txt"}).sheetNamed("pic.png").listNamed("codes.txt");
    QTest::newRow("names given, -up third of three") << worked.withArguments({"pic.png", "codes.txt", "-up"})
                                                            .sheetNamed("pic.png")
                                                            .listNamed("codes.txt")
                                                            .making(unescaped);
    QTest::newRow("non-ASCII names given") << worked.withArguments({"смайлы.png", "список ☺.txt"})
                                                  .sheetNamed("смайлы.png")
                                                  .listNamed("список ☺.txt");
    // Second of two, -up is a file name and not a switch. The list is therefore laid out under
    // that name, and the expected codes stay the escaped ones, as making(unescaped) is left out.
    QTest::newRow("-up second of two names the list")
        << worked.withArguments({"smiles.png", "-up"}).listNamed("-up");

    // The text-code and escaping rules (tables in tst_iconsetdocument) reach
    // the program, with and without -up.
    QTest::newRow("TABs, markup and an entity in a line")
        << worked.ofList("\t&amp;\t<b>\t\n").making({{"&amp;amp;", "&lt;b&gt;", ""}});
    // In this row and the one before, the non-empty pieces come first and then the line's first
    // piece again: "&", "<", "&" here. The line before starts with a TAB, so its first piece is
    // empty and the last code expected is an empty one.
    QTest::newRow("TABs and markup in a line, -up")
        << worked.withArguments({"-up"}).ofList("&\t<\t\n").making({{"&", "<", "&"}});

    // Shapes of the list.
    QTest::newRow("empty list") << worked.ofList("").making({});
    // How a list's bytes become lines is the list reader's table; one row
    // shows a byte-order mark, CR LF and a last line without its end reach
    // the program.
    QTest::newRow("UTF-8 BOM, CR LF, no line end at the end")
        << worked.ofList("\xEF\xBB\xBF:-)\t:)\r\n:-(\r\n<3");
    QTest::newRow("non-ASCII codes and pack name")
        << worked.ofList("☺\tü\n€ß\n").making({{"☺", "ü", "☺"}, {"€ß"}}).typing("Смайлы ☺\n", "Смайлы ☺");

    // The typed pack name.
    QTest::newRow("name typed with CR LF") << worked.typing("faces\r\n", "faces");
    // The end of input closes the name just as a line end does, so a name piped in without one
    // still counts.
    QTest::newRow("name at end of input without a line end") << worked.typing("faces", "faces");
    QTest::newRow("only the first input line is the name") << worked.typing("faces\nother\n", "faces");
    const Conversion oneCode = worked.ofList("a\n").making({{"a"}});
    // Blanks are part of the name at both ends; only the line end is taken off. A trimmed name
    // would create another directory than the one expected.
    QTest::newRow("name with leading, inner and trailing blanks")
        << oneCode.typing("  my faces  \n", "  my faces  ");
    QTest::newRow("name with an ampersand")
        << worked.ofList("<3\n").making({{"&lt;3"}}).typing("Tom & Jerry\n", "Tom & Jerry");
    // The switch reaches the codes but not the pack name: the document must hold a bare "<3"
    // beside "Tom &amp; Jerry".
    QTest::newRow("name with an ampersand, -up")
        << worked.withArguments({"-up"}).ofList("<3\n").making({{"<3"}}).typing("Tom & Jerry\n",
                                                                                "Tom & Jerry");
    QTest::newRow("name with every special character") << oneCode.typing("a<b>\"c'&d\n", "a<b>\"c'&d");
    // What looks like an entity is plain text to the program, so its ampersand is escaped again:
    // "&lt;3" on disk becomes "&amp;lt;3" in the document.
    QTest::newRow("name holding an entity") << oneCode.typing("&lt;3\n", "&lt;3");
    QTest::newRow("name with %1 and %2")
        << worked.ofList("a\nb\n").making({{"a"}, {"b"}}).typing("%1 %2 pack\n", "%1 %2 pack");
    QTest::newRow("name a/b with existing parent") << worked.amid(directory("a")).typing("a/b\n", "a/b");
    {
        // These two must come through unchanged, 099.png in spite of its icon-like name, since the
        // new pack does not reach that number. The old icondef.xml and 002.png are not listed
        // because the run must replace them. The old document is 5001 bytes, so that remains of it
        // behind the new text would show.
        const QMap<QString, QByteArray> kept{{"notes.txt", "mine\n"}, {"099.png", "not really a picture"}};
        const Setup existing =
            all({directory("faces"), file("faces/icondef.xml", QByteArray(5000, 'x') + "\n"),
                 file("faces/notes.txt", kept.value("notes.txt")),
                 file("faces/099.png", kept.value("099.png")), file("faces/002.png", "an old icon")});
        QTest::newRow("existing pack directory") << worked.amid(existing, kept);
    }

    // The grid (its table in tst_conversion) reaches the program: cells of
    // 20 pixels, margins left over, and list lines past the last cell.
    QTest::newRow("330x105 sheet, 100 lines")
        << worked.ofSheet(noiseSheet(QSize(330, 105))).ofList(numberedList(100)).making(numberedCodes(80));

    // Pixel formats and file formats of the sheet.
    const QSize size(160, 30); // cells of 10 pixels, three rows
    // 160 / 16 gives cells of 10 pixels and 30 / 10 gives three rows, so 48 cells for 48 list
    // lines. With neither cells nor lines left over, a mismatch in these rows points to the pixel
    // or file format.
    const Conversion numbered = worked.ofList(numberedList(48)).making(numberedCodes(48));
    QTest::newRow("Indexed8 PNG sheet") << numbered.ofSheet(drawSheet(size, QImage::Format_Indexed8));
    QTest::newRow("Grayscale8 PNG sheet") << numbered.ofSheet(drawSheet(size, QImage::Format_Grayscale8));
    QTest::newRow("Mono PNG sheet") << numbered.ofSheet(drawSheet(size, QImage::Format_Mono));
    QTest::newRow("RGB32 PNG sheet") << numbered.ofSheet(drawSheet(size, QImage::Format_RGB32));
    QTest::newRow("RGB32 BMP sheet") << numbered.withArguments({"smiles.bmp"})
                                            .ofSheet(drawSheet(size, QImage::Format_RGB32), "smiles.bmp",
                                                     "bmp");
    // The palette is made opaque before the sheet is handed over. Left with alpha, the expected
    // icons would keep what the BMP file had lost.
    QTest::newRow("Indexed8 BMP sheet")
        << numbered.withArguments({"smiles.bmp"})
               .ofSheet(withOpaquePalette(drawSheet(size, QImage::Format_Indexed8)), "smiles.bmp", "bmp");
    QTest::newRow("RGB32 PPM sheet") << numbered.withArguments({"smiles.ppm"})
                                            .ofSheet(drawSheet(size, QImage::Format_RGB32), "smiles.ppm",
                                                     "ppm");
    // Name and content disagree on purpose: the conversion succeeds only if the reader goes by the
    // bytes and not by the ending.
    QTest::newRow("BMP content named smiles.png")
        << numbered.ofSheet(drawSheet(size, QImage::Format_RGB32), "smiles.png", "bmp");
}

void PackConvertTest::convert()
{
    QFETCH(Conversion, row);
    VERIFY_CASE(converterPath, row.toCase());
}

// ---------------------------------------------------------------------------

void PackConvertTest::packRefused_data()
{
    // Pack names that end the run after the prompt with nothing created.
    QTest::addColumn<Case>("row");

    QTest::newRow("empty line") << refusedName(nothing()).types("\n").exits(5).says(emptyNameMessage);
    QTest::newRow("CR LF only") << refusedName(nothing()).types("\r\n").exits(5).says(emptyNameMessage);
    QTest::newRow("standard input closed at the prompt")
        << refusedName(nothing()).types("").exits(5).says(emptyNameMessage);
    QTest::newRow("empty line before a name")
        << refusedName(nothing()).types("\nfaces\n").exits(5).says(emptyNameMessage);
    QTest::newRow("a/b with missing parent")
        << refusedName(nothing()).types("a/b\n").exits(3).says(documentUnopenableMessage);
    QTest::newRow("a/b/c with missing parents")
        << refusedName(directory("a")).types("a/b/c\n").exits(3).says(documentUnopenableMessage);
    QTest::newRow("existing regular file") << refusedName(file("faces", "not a directory\n"))
                                                  .types("faces\n")
                                                  .exits(3)
                                                  .says(documentUnopenableMessage);
    QTest::newRow("icondef.xml is a directory in the pack") << refusedName(directory("faces/icondef.xml"))
                                                                   .types("faces\n")
                                                                   .exits(3)
                                                                   .says(documentUnopenableMessage);
    QTest::newRow("name of 300 characters, longer than a file name may be")
        << refusedName(nothing()).types(QByteArray(300, 'n') + "\n").exits(3).says(documentUnopenableMessage);
    QTest::newRow("existing regular file as parent") << refusedName(file("a", "not a directory\n"))
                                                            .types("a/b\n")
                                                            .exits(3)
                                                            .says(documentUnopenableMessage);

    // Names of a directory that is there and holds other things: refused
    // before anything is made, whatever stands in it.
    const QByteArray here = "the name ends in \".\", the directory it stands in, not a directory of its own: "
                            "the pack's files would be written among the files there";
    const QByteArray above = "the name ends in \"..\", the directory above, not a directory of its own: the "
                             "pack's files would be written among the files there";
    const auto ownDirectoryRefused = [&](const Setup &setup, const QByteArray &name,
                                         const QByteArray &reason) {
        return refusedName(setup).types(name + "\n").exits(5).says(nameUnusableMessage).failsOn(name, reason);
    };
    QTest::newRow(". among the user's files") << ownDirectoryRefused(
        all({file("001.png", "the user's own"), file("notes.txt", "kept")}), ".", here);
    QTest::newRow("./") << ownDirectoryRefused(nothing(), "./", here);
    // From a directory of the case's own, so that a run that took the name
    // would write within the case. The root directory has its row in the
    // unit table only: a run that took it would write there.
    QTest::newRow("..") << ownDirectoryRefused(directory("sub"), "..", above)
                               .workingIn("sub")
                               .args({"../" + png, "../" + txt});
    QTest::newRow("faces/. of an existing directory")
        << ownDirectoryRefused(directory("faces"), "faces/.", here);
    QTest::newRow("faces/.. of an existing directory")
        << ownDirectoryRefused(directory("faces"), "faces/..", above);
    QTest::newRow("absolute path ending in /..") << ownDirectoryRefused(directory("sub"), "@/sub/..", above);
}

void PackConvertTest::packRefused()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

void PackConvertTest::iconSaveFailure_data()
{
    // A directory in the pack stands where icon number "blocked" must go.
    QTest::addColumn<Case>("row");

    // 112 cells of 4 pixels, and more lines than cells.
    const QImage drawn = noiseSheet(QSize(64, 28));
    // 120 lines for 112 cells (64 / 16 = 4 pixels, 28 / 4 = 7 rows of 16), so a run never lacks a
    // code for the icon that is blocked. The text of the lines must match what packStopsAt()
    // rebuilds.
    QByteArray list;
    for (int k = 1; k <= 120; ++k)
        list += "s" + QByteArray::number(k) + "\tt" + QByteArray::number(k) + "\n";
    // Capturing by reference is fine for this helper, as it is called only while the data function
    // runs. What outlives it, the check inside the Case, holds copies.
    const auto blockedAt = [&](const QString &pack, int blocked) {
        // The path is relative to the working directory, for example faces/017.png, and serves
        // both as the obstacle laid out and as the name in the expected message.
        const QString blocker = pack + QLatin1Char('/') + iconName(blocked);
        return refusedName(
                   all({sheetFile("smiles.png", drawn), file("smiles.txt", list), directory(blocker)}))
            .types(pack.toUtf8() + "\n")
            .exits(3)
            .says(cannotWriteMessage(blocker))
            .creates({pack})
            .checks(packStopsAt(pack, blocked, drawn));
    };

    QTest::newRow("first icon") << blockedAt("faces", 1);
    QTest::newRow("second icon") << blockedAt("faces", 2);
    // With 16 icons to a row, 17 is the first cell of row two. Icons 64 and 65 likewise sit on
    // either side of a row's end, and 112 is the last cell, where 111 finished icons must not turn
    // the failure into a success.
    QTest::newRow("first icon of the second row") << blockedAt("faces", 17);
    QTest::newRow("icon 64") << blockedAt("faces", 64);
    QTest::newRow("icon 65") << blockedAt("faces", 65);
    QTest::newRow("icon 100 of 112") << blockedAt("faces", 100);
    QTest::newRow("last icon") << blockedAt("faces", 112);
    // The message carries the whole path, so a %1 in the pack name must come out as typed there as
    // well.
    QTest::newRow("pack name with %1") << blockedAt("%1 faces", 2);
}

void PackConvertTest::iconSaveFailure()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// ---------------------------------------------------------------------------

// Every failure names, on standard error, the file it concerns and why, in
// the system's words or the image reader's; standard output stays as it was.
void PackConvertTest::failureReasons_data()
{
    QTest::addColumn<Case>("row");

    const Setup listThere = file(txt, workedExampleList);
    const Setup sheetThere = sheet(png);
    const QByteArray webp =
        QByteArray("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0", 34);
    // A sound in a RIFF file, as a WebP picture is: no picture format
    // holds it, whatever readers the machine has.
    const QByteArray wave = QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0"
                                       "\x40\x1f\0\0\x01\0\x08\0data\0\0\0\0",
                                       44);
    QTest::newRow("picture missing") << refusedInput(listThere)
                                            .exits(1)
                                            .says(cannotReadMessage(png))
                                            .failsOn("smiles.png", "No such file or directory");
    QTest::newRow("picture a directory") << refusedInput(all({directory(png), listThere}))
                                                .exits(1)
                                                .says(cannotReadMessage(png))
                                                .failsOn("smiles.png", "Is a directory");
    QTest::newRow("picture a text file") << refusedInput(all({file(png, "no picture\n"), listThere}))
                                                .exits(1)
                                                .says(cannotReadMessage(png))
                                                .failsOn("smiles.png", "Unsupported image format");
    QTest::newRow("picture in a format no reader here takes")
        << refusedInput(all({file("smiles.wav", wave), listThere}))
               .args({"smiles.wav"})
               .exits(1)
               .says(cannotReadMessage("smiles.wav"))
               .failsOn("smiles.wav", "Unsupported image format");
    // Taken now that libwebp vouches for it; one pixel is too narrow.
    QTest::newRow("WebP of 1 pixel") << refusedInput(all({file("smiles.webp", webp), listThere}))
                                            .args({"smiles.webp"})
                                            .exits(1)
                                            .says(tooNarrowMessage("smiles.webp"))
                                            .failsOn("smiles.webp",
                                                     "1 pixel wide, so its 16 cells to a row have no room");
    QTest::newRow("picture 15 pixels wide")
        << refusedInput(all({sheetFile(png, noiseSheet(QSize(15, 30))), listThere}))
               .exits(1)
               .says(tooNarrowMessage(png))
               .failsOn("smiles.png", "15 pixels wide, so its 16 cells to a row have no room");
    QTest::newRow("picture 1 pixel wide")
        << refusedInput(all({sheetFile(png, noiseSheet(QSize(1, 30))), listThere}))
               .exits(1)
               .says(tooNarrowMessage(png))
               .failsOn("smiles.png", "1 pixel wide, so its 16 cells to a row have no room");
    QTest::newRow("picture 1 pixel high")
        << refusedInput(all({sheetFile(png, noiseSheet(QSize(32, 1))), listThere}))
               .exits(1)
               .says(tooShortMessage(png))
               .failsOn("smiles.png", "1 pixel high, lower than its 2-pixel cells");
    QTest::newRow("list missing") << refusedInput(sheetThere)
                                         .exits(4)
                                         .says(cannotReadMessage(txt))
                                         .failsOn("smiles.txt", "No such file or directory");
    QTest::newRow("pack parent missing") << refusedName(nothing())
                                                .types("nodir/sub\n")
                                                .exits(3)
                                                .says(documentUnopenableMessage)
                                                .failsOn("nodir/sub", "No such file or directory");
    QTest::newRow("pack a regular file") << refusedName(file("faces", "a file\n"))
                                                .types("faces\n")
                                                .exits(3)
                                                .says(documentUnopenableMessage)
                                                .failsOn("faces/icondef.xml", "Not a directory");
    QTest::newRow("empty name") << refusedName(nothing())
                                       .types("\n")
                                       .exits(5)
                                       .says(emptyNameMessage)
                                       .failsOn("standard input", "no pack name was typed");

    // Hints on the error line for slips a newcomer makes; standard output
    // and the exit code stay as they were.
    const Setup swapped = all({sheet("A.png"), file("A.txt", workedExampleList)});
    QTest::newRow("list named first, picture second")
        << refusedInput(swapped)
               .args({"A.txt", "A.png"})
               .exits(1)
               .says(cannotReadMessage("A.txt"))
               .failsOn("A.txt",
                        "Unsupported image format; A.png is the picture, and the picture comes "
                        "first: packconvert A.png A.txt");
    QTest::newRow("two lists: no hint")
        << refusedInput(all({file("A.txt", workedExampleList), file("B.txt", workedExampleList)}))
               .args({"A.txt", "B.txt"})
               .exits(1)
               .says(cannotReadMessage("A.txt"))
               .failsOn("A.txt", "Unsupported image format");
    QTest::newRow("damaged picture before a picture: no hint")
        << refusedInput(all({file("A.png", pngOf(noiseSheet(smallSheet)).left(60)), sheet("B.png")}))
               .args({"A.png", "B.png"})
               .exits(1)
               .says(cannotReadMessage("A.png"))
               .failsOn("A.png", "the data ends before the picture its header declares");
    const QByteArray notExpanded =
        "No such file or directory; the name is taken as typed, and the shell does not "
        "expand ~ or $HOME at the prompt: type the directory's full path";
    QTest::newRow("~/faces typed at the prompt")
        << refusedName(nothing())
               .withEnvironment("HOME", "/home/newcomer")
               .types("~/faces\n")
               .exits(3)
               .says(documentUnopenableMessage)
               .failsOn("~/faces", notExpanded + " (/home/newcomer/faces, say)");
    QTest::newRow("$HOME/x typed at the prompt")
        << refusedName(nothing())
               .withEnvironment("HOME", "/home/newcomer")
               .types("$HOME/x\n")
               .exits(3)
               .says(documentUnopenableMessage)
               .failsOn("$HOME/x", notExpanded + " (/home/newcomer/x, say)");
    QTest::newRow("$PACKS/x typed at the prompt") << refusedName(nothing())
                                                         .types("$PACKS/x\n")
                                                         .exits(3)
                                                         .says(documentUnopenableMessage)
                                                         .failsOn("$PACKS/x", notExpanded);
}

void PackConvertTest::failureReasons()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// Warnings about a run that did its job: standard output, the pack and the
// exit code are what they would be without them.
void PackConvertTest::warnings_data()
{
    QTest::addColumn<Case>("row");

    // As many lines as cells: the inputs agree.
    const int cells = cellCountOf(smallSheet);
    const Setup inputs = all({sheet(png), file(txt, numberedList(cells))});
    const QByteArray document = documentOf("faces", numberedCodes(cells));
    const Check worked = packHolds("faces", noiseSheet(smallSheet), document, cells);
    QTest::newRow("a third argument that is no -up")
        << converted(inputs)
               .args({png, txt, "extra"})
               .checks(worked)
               .warns({"argument 3, \"extra\", names nothing and was left alone (only \"-up\" may follow "
                       "the two file names)"});
    QTest::newRow("a fourth argument")
        << converted(inputs)
               .args({png, txt, "-up", "more"})
               .checks(worked)
               .warns({"argument 3, \"-up\", was left alone: -up counts only as the third of exactly three "
                       "arguments",
                       "argument 4, \"more\", names nothing and was left alone (only \"-up\" may follow "
                       "the two file names)"});

    // An earlier pack of 60 icons in the directory the new icons go to.
    QList<Setup> earlier{inputs, directory("faces")};
    QMap<QString, QByteArray> kept;
    for (int k = cells + 1; k <= 60; ++k) {
        earlier << file("faces/" + iconName(k), "earlier icon");
        kept.insert(iconName(k), "earlier icon");
    }
    earlier << file("faces/notes.png", "no icon") << file("faces/0061.png", "no icon's name");
    kept.insert("notes.png", "no icon");
    kept.insert("0061.png", "no icon's name");
    QTest::newRow("icons of an earlier, larger pack left")
        << converted(all(earlier))
               .checks(packHolds("faces", noiseSheet(smallSheet), document, cells, kept))
               .warns(
                   {"the pack directory still holds 28 icon files of an earlier pack (033.png to 060.png), "
                    "which icondef.xml does not list; remove them, or convert into a new directory"});
    QTest::newRow("inputs that agree: no warning") << converted(inputs).checks(worked).warns({});

    // A pack already in the directory: its document and the icons of the
    // same numbers are replaced, files beyond them stay.
    const QByteArray replaced =
        "faces already held a pack (an icondef.xml): its document and the icons of the "
        "same numbers were replaced by this one's";
    QTest::newRow("a pack replaced") << converted(all({inputs, directory("faces"),
                                                       file("faces/icondef.xml", "<icondef/>\n"),
                                                       file("faces/001.png", "earlier icon")}))
                                            .checks(worked)
                                            .warns({replaced});
    QList<Setup> earlierPack = earlier;
    earlierPack << file("faces/icondef.xml", "<icondef/>\n");
    QTest::newRow("a larger pack replaced")
        << converted(all(earlierPack))
               .checks(packHolds("faces", noiseSheet(smallSheet), document, cells, kept))
               .warns(
                   {replaced,
                    "the pack directory still holds 28 icon files of an earlier pack (033.png to 060.png), "
                    "which icondef.xml does not list; remove them, or convert into a new directory"});
    QTest::newRow("an empty directory: no warning")
        << converted(all({inputs, directory("faces")})).checks(worked).warns({});

    // Pack names taken as typed that the user may not have meant.
    const auto convertedAs = [&](const QByteArray &typed, const QString &pack) {
        return Case::of(inputs)
            .types(typed + "\n")
            .says(namePrompt)
            .creates({pack})
            .checks(packHolds(pack, noiseSheet(smallSheet), documentOf(escaped(typed), numberedCodes(cells)),
                              cells));
    };
    QTest::newRow("a blank at the end of the name")
        << convertedAs("faces ", "faces ")
               .warns({"the pack name begins or ends with a blank, which was kept as typed: the pack is in "
                       "'faces '"});
    QTest::newRow("a blank at the start of the name")
        << convertedAs(" faces", " faces")
               .warns({"the pack name begins or ends with a blank, which was kept as typed: the pack is in "
                       "' faces'"});
    QTest::newRow("~ typed: a directory named ~")
        << convertedAs("~", "~").warns({"the shell does not expand ~ at the prompt: the pack is in ./~"});
    QTest::newRow("~/faces typed where a directory ~ stands")
        << convertedAs("~/faces", "~/faces")
               .warns({"the shell does not expand ~ at the prompt: the pack is in ./~/faces"})
               .with([&](Case &c) {
                   c.setup = all({inputs, directory("~")});
               });
    QTest::newRow("~faces typed again: no new directory, no warning")
        << convertedAs("~faces", "~faces").warns({}).with([&](Case &c) {
               c.setup = all({inputs, directory("~faces")});
           });

    // The name from a pipe ends no line after the prompt; with standard
    // error on the same pipe, the warning starts on a line of its own.
    QTest::newRow("a warning after a prompt answered from a pipe, both streams on one")
        << convertedAs("faces ", "faces ")
               .startedAs("/bin/sh")
               .args({"-c", "exec \"$0\" 2>&1", converterPath})
               .says("\npackconvert: warning: the pack name begins or ends with a blank, which was kept as "
                     "typed: the pack is in 'faces '\n")
               .warns({});

    // Slips in the list that the pack shows only in a client: a code on two
    // icons (the client takes the first), codes parted by blanks.
    {
        QList<QByteArrayList> codes = numberedCodes(cells);
        codes[2] = {":-)", "s3", ":-)"};
        codes[16] = {":-)"};
        codes[20] = {"s21", "s3", "s21"};
        codes[21] = {"s3"};
        QByteArray list;
        for (const QByteArrayList &icon : codes)
            list += (icon.size() > 1 ? icon.mid(0, icon.size() - 1) : icon).join('\t') + "\n";
        QTest::newRow("codes given to more than one icon")
            << converted(all({sheet(png), file(txt, list)}))
                   .checks(packHolds("faces", noiseSheet(smallSheet), documentOf("faces", codes), cells))
                   .warns({"the code :-) stands for icons 3 and 17: a client takes the first",
                           "the code s3 stands for icons 3, 21 and 22: a client takes the first"});
        QByteArray sixShared;
        for (int k = 1; k <= cells; ++k)
            sixShared += "s" + QByteArray::number(k <= 16 ? k : (k - 16) % 6 + 1) + "\n";
        QTest::newRow("more codes given to more than one icon than are named")
            << converted(all({sheet(png), file(txt, sixShared)}))
                   .warns({"the code s2 stands for icons 2, 17, 23 and 29: a client takes the first",
                           "the code s3 stands for icons 3, 18, 24 and 30: a client takes the first",
                           "the code s4 stands for icons 4, 19, 25 and 31: a client takes the first",
                           "the code s5 stands for icons 5, 20, 26 and 32: a client takes the first",
                           "the code s6 stands for icons 6, 21 and 27: a client takes the first",
                           "1 more code stands for more than one icon: a client takes the first"});
        QList<QByteArrayList> parted = numberedCodes(cells);
        parted[4] = {":-)    :)"};
        parted[9] = {"B-)  8-)"};
        QByteArray partedList;
        for (const QByteArrayList &icon : parted)
            partedList += icon.first() + "\n";
        QTest::newRow("codes parted by blanks instead of a TAB")
            << converted(all({sheet(png), file(txt, partedList)}))
                   .checks(packHolds("faces", noiseSheet(smallSheet), documentOf("faces", parted), cells))
                   .warns({"lines 5, 10 of the list hold no TAB but runs of blanks between their codes: each "
                           "was read as one code, blanks and all; codes are parted by TAB"});
    }
    QMap<QString, QByteArray> oneLeft{{iconName(cells + 1), "earlier icon"}};
    QTest::newRow("one icon of an earlier pack left")
        << converted(all({inputs, directory("faces"), file("faces/" + iconName(cells + 1), "earlier icon")}))
               .checks(packHolds("faces", noiseSheet(smallSheet), document, cells, oneLeft))
               .warns({"the pack directory still holds 1 icon file of an earlier pack (033.png), which "
                       "icondef.xml does not list; remove it, or convert into a new directory"});
}

void PackConvertTest::warnings()
{
    QFETCH(Case, row);
    VERIFY_CASE(converterPath, row);
}

// Standard output that takes nothing (a full disk) fails the run: a user who
// did not see the prompt, or asked for the usage, was not served.
void PackConvertTest::fullStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("usage") << QStringList{"-h"};
    // Without arguments the program goes for the default names, which the test lays out, so that
    // the run gets as far as writing its prompt.
    QTest::newRow("a conversion, at its prompt") << QStringList{};
}

void PackConvertTest::fullStandardOutput()
{
    QFETCH(QStringList, arguments);
    // Linux provides /dev/full, a device on which every write fails for lack of space. Where it
    // does not exist the test is skipped, as there is nothing to fail on.
    SKIP_WITHOUT_FIXTURE("/dev/full");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    // Usable inputs are in place for both rows, so that a missing file cannot be what ends the run
    // and standard output is the one thing left to fail.
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));
    QVERIFY(saveSheet(noiseSheet(smallSheet), dir.filePath(png)).isEmpty());
    Launch launch;
    launch.program = converterPath;
    launch.arguments = arguments;
    launch.workingDirectory = dir.path();
    // A valid name waits on standard input. A program that ignored the failed prompt would read it
    // and create "faces", which the last check of this test would catch.
    launch.input = QByteArray("faces\n");
    launch.outputFile = QStringLiteral("/dev/full");

    const Run run = runProgram(launch);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 3);
    // Both rows expect the same line and exit code 3, whether the lost text was the usage or the
    // prompt.
    QCOMPARE(run.err, QByteArray("packconvert: error: standard output: No space left on device\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath("faces")));
}

// One line, the version from the build, and nothing else: no banner, no
// prompt, nothing read or made.
void PackConvertTest::version()
{
    // The directory is left empty and no input is set, so a version switch that first looked for a
    // picture would fail, and anything the run created would show up in the final listing.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    Launch launch;
    launch.program = converterPath;
    launch.arguments = QStringList{QStringLiteral("--version")};
    launch.workingDirectory = temp.path();
    const Run run = runProgram(launch);
    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    // SMILECONVERT_VERSION must be defined by the build as a quoted string, since the line is put
    // together by joining adjacent literals.
    QCOMPARE(run.out, QByteArray("packconvert (smileconvert) " SMILECONVERT_VERSION "\n"));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(entriesOf(temp.path()), QStringList());
}

// Runs the slots under a QCoreApplication, so no display is needed; QImage works without a GUI
// application. The include after it brings in the moc output, needed because a class with Q_OBJECT
// is defined in this source file.
QTEST_GUILESS_MAIN(PackConvertTest)
#include "tst_packconvert.moc"
