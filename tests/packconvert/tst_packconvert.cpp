// Runs the built packconvert program the way a user does and checks what only
// the real program shows: the exact console bytes, the exit code, what it reads
// from standard input, and the pack it leaves on disk (or the files it must not
// touch). Every case runs in a fresh temporary directory, and every smile
// picture and smile list is drawn or written by this test itself.

#include "e2esupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

// Prepares the working directory of one case; false when that failed.
using Setup = std::function<bool(const QDir &)>;

// A smile picture drawn by the test and saved in the given file format.
struct Sheet
{
    QString fileName;
    QSize size;
    QImage::Format format = QImage::Format_ARGB32;
    QByteArray fileFormat = "png";
};

// Files inside the pack directory with the bytes they must still hold.
using FileContents = QMap<QString, QByteArray>;

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Sheet)

namespace {

using e2e::bannerTitle;
using e2e::bytesMismatch;
using e2e::cannotReadMessage;
using e2e::cannotWriteMessage;
using e2e::cellOf;
using e2e::documentUnopenableMessage;
using e2e::emptyNameMessage;
using e2e::documentHead;
using e2e::documentOf;
using e2e::entriesOf;
using e2e::iconEntryEnd;
using e2e::iconEntryStart;
using e2e::iconName;
using e2e::mixed;
using e2e::namePrompt;
using e2e::pixelMismatch;
using e2e::readFile;
using e2e::snapshot;
using e2e::snapshotDifference;
using e2e::usageOf;
using e2e::visible;
using e2e::workedExampleList;

const QString converterPath = QStringLiteral(PACKCONVERT_PATH);
// Generous: a run takes well under a second. A run that waits for standard
// input where it must not read it ends up here and is reported as such.
const int processTimeoutMs = 60000;

const QByteArray xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);


QByteArray tooNarrowMessage(const QString &name)
{
    return "Smile picture " + name.toUtf8() + " is narrower than 16 pixels\n";
}



// ---------------------------------------------------------------------------
// Byte comparisons with readable failure messages.



#define COMPARE_BYTES(actual, expected)                                   \
    do {                                                                  \
        const QString mismatch_ = bytesMismatch((actual), (expected));    \
        QVERIFY2(mismatch_.isEmpty(), qPrintable(mismatch_));             \
    } while (false)

// ---------------------------------------------------------------------------
// Running the program.

using e2e::describe;
using e2e::Run;

// With no input given, the program's standard input is left open and never
// written to: a run that reads it blocks and fails on the timeout.
Run runConverter(const QString &workingDirectory, const QStringList &arguments,
                 const std::optional<QByteArray> &input, const QString &program = converterPath)
{
    e2e::Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.input = input;
    launch.timeoutMs = processTimeoutMs;
    return e2e::runProgram(launch);
}

#define VERIFY_RUN(run) QVERIFY2((run).finished, qPrintable(describe(run)))
#define COMPARE_EXIT_CODE(run, code)                                                      \
    QVERIFY2((run).exitCode == (code),                                                    \
             qPrintable(QStringLiteral("exit code %1, expected %2\n").arg((run).exitCode) \
                                .arg(code)                                               \
                        + describe(run)))

// The console starts with the banner: an empty line, the title, one credit
// line and an empty line. The credit's wording is not pinned here, only that it
// is a single non-empty line; everything after the banner must be exactly
// afterBanner.
void compareConsole(const QByteArray &actual, const QByteArray &afterBanner)
{
    const QByteArray head = "\n" + bannerTitle + "\n";
    QVERIFY2(actual.startsWith(head),
             qPrintable(QStringLiteral("the console does not start with the banner title:\n")
                        + visible(actual)));
    const qsizetype creditEnd = actual.indexOf('\n', head.size());
    QVERIFY2(creditEnd > head.size(),
             qPrintable(QStringLiteral("no credit line after the banner title:\n") + visible(actual)));
    const QByteArray credit = actual.mid(head.size(), creditEnd - head.size());
    QVERIFY2(!credit.contains('\r'), "the credit line holds a carriage return");
    COMPARE_BYTES(actual, head + credit + "\n\n" + afterBanner);
}

// ---------------------------------------------------------------------------
// Files on disk.

bool writeFile(const QDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}



#define VERIFY_UNCHANGED(before, after)                                  \
    do {                                                                 \
        const QString difference_ = snapshotDifference((before), (after)); \
        QVERIFY2(difference_.isEmpty(), qPrintable(difference_));        \
    } while (false)


// ---------------------------------------------------------------------------
// Smile sheets. Pixel values come from the pixel's coordinates through a
// mixing function, so that every cell differs from every other one and an icon
// cut from the wrong place, or shifted by a pixel, cannot pass.


QImage drawSheet(const QSize &size, QImage::Format format)
{
    QImage sheet(size, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int k = 0; k < 256; ++k)
            table << qRgb(k, 255 - k, int(mixed(quint32(k) + 7) & 0xFF));
        sheet.setColorTable(table);
    } else if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        sheet.setColorTable({qRgb(20, 40, 60), qRgb(230, 210, 190)});
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const quint32 index = quint32(y) * quint32(size.width()) + quint32(x);
            const quint32 hash = mixed(index + 1);
            switch (format) {
            case QImage::Format_Indexed8:
                sheet.setPixel(x, y, hash & 0xFF);
                break;
            case QImage::Format_Mono:
            case QImage::Format_MonoLSB:
                sheet.setPixel(x, y, hash & 1);
                break;
            case QImage::Format_Grayscale8:
                sheet.scanLine(y)[x] = uchar(hash & 0xFF);
                break;
            default: {
                // Red and green hold the pixel's index, so no two pixels match.
                const int alpha = sheet.hasAlphaChannel() ? int(64 + (hash >> 8) % 192) : 255;
                sheet.setPixel(x, y,
                               qRgba(int(index & 0xFF), int((index >> 8) & 0xFF),
                                     int(((index >> 16) ^ hash) & 0xFF), alpha));
                break;
            }
            }
        }
    }
    return sheet;
}



// A check of the fixture itself: every whole cell of the sheet differs.
bool cellsAllDiffer(const QImage &sheet)
{
    const int side = sheet.width() / 16;
    if (side == 0)
        return true;
    const int cells = 16 * (sheet.height() / side);
    QSet<QByteArray> seen;
    for (int k = 0; k < cells; ++k) {
        const QImage cell = cellOf(sheet, k).convertToFormat(QImage::Format_ARGB32);
        const QByteArray bytes(reinterpret_cast<const char *>(cell.constBits()), cell.sizeInBytes());
        if (seen.contains(bytes))
            return false;
        seen.insert(bytes);
    }
    return true;
}

// Draws the sheet, saves it and makes sure the file gives back exactly the
// pixels drawn, so that the icons can be compared with the drawing.
bool saveSheet(const QDir &dir, const Sheet &sheet, QImage *drawn)
{
    *drawn = drawSheet(sheet.size, sheet.format);
    const QString path = dir.filePath(sheet.fileName);
    QImageWriter writer(path, sheet.fileFormat);
    if (!writer.write(*drawn)) {
        qWarning("cannot save sheet %s: %s", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    QImageReader reader(path, sheet.fileFormat);
    const QImage back = reader.read();
    const QString mismatch = back.isNull() ? QStringLiteral("unreadable") : pixelMismatch(back, *drawn);
    if (!mismatch.isEmpty()) {
        qWarning("sheet %s does not read back as drawn: %s", qPrintable(path), qPrintable(mismatch));
        return false;
    }
    return true;
}

Sheet defaultSheet(const QSize &size = QSize(64, 8))
{
    return Sheet{QStringLiteral("smiles.png"), size, QImage::Format_ARGB32, "png"};
}

Sheet sheetFile(const QString &fileName, const QSize &size, QImage::Format format = QImage::Format_ARGB32,
                const QByteArray &fileFormat = "png")
{
    return Sheet{fileName, size, format, fileFormat};
}

// Every PNG of the pack, numbered from 001, holds the cell of the same number.
void compareIcons(const QString &packPath, const QImage &sheet, int count)
{
    for (int k = 0; k < count; ++k) {
        const QString path = packPath + QLatin1Char('/') + iconName(k + 1);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no icon ") + path));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith(pngSignature), qPrintable(QStringLiteral("not a PNG file: ") + path));
        QImage icon;
        QVERIFY2(icon.loadFromData(bytes, "PNG"), qPrintable(QStringLiteral("unreadable PNG: ") + path));
        const QString mismatch = pixelMismatch(icon, cellOf(sheet, k));
        QVERIFY2(mismatch.isEmpty(), qPrintable(path + QStringLiteral(": ") + mismatch));
    }
}

// ---------------------------------------------------------------------------
// Fixture steps for the setup column.

Setup nothing()
{
    return [](const QDir &) { return true; };
}

Setup all(const QList<Setup> &steps)
{
    return [steps](const QDir &dir) {
        for (const Setup &step : steps) {
            if (!step(dir))
                return false;
        }
        return true;
    };
}

Setup textFile(const QString &name, const QByteArray &content)
{
    return [=](const QDir &dir) { return writeFile(dir, name, content); };
}

Setup directory(const QString &name)
{
    return [=](const QDir &dir) { return dir.mkpath(name); };
}

Setup picture(const QString &name, const QSize &size)
{
    return [=](const QDir &dir) {
        QImage drawn;
        return saveSheet(dir, sheetFile(name, size), &drawn);
    };
}

// ---------------------------------------------------------------------------
// Expected documents: the name and each <text> content are given as they must
// stand in the file, already escaped where escaping applies.

// A list of count lines "s1", "s2", ... and the icons it makes.
QByteArray numberedList(int count)
{
    QByteArray list;
    for (int k = 1; k <= count; ++k)
        list += "s" + QByteArray::number(k) + "\n";
    return list;
}

QList<QByteArrayList> numberedIcons(int count)
{
    QList<QByteArrayList> icons;
    for (int k = 1; k <= count; ++k)
        icons << QByteArrayList{"s" + QByteArray::number(k)};
    return icons;
}


// The worked example, pack "faces", with the text line of "<3" as given.
QByteArray workedExampleDocument(const QByteArray &heartLine)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<icondef>\n"
           "    <meta>\n"
           "        <name>faces</name>\n"
           "    </meta>\n"
           "    <icon>\n"
           "        <text>:-)</text>\n"
           "        <text>:)</text>\n"
           "        <text>:-)</text>\n"
           "        <object mime=\"image/png\">001.png</object>\n"
           "    </icon>\n"
           "    <icon>\n"
           "        <text>:-(</text>\n"
           "        <object mime=\"image/png\">002.png</object>\n"
           "    </icon>\n"
           "    <icon>\n"
           + heartLine
           + "\n"
             "        <object mime=\"image/png\">003.png</object>\n"
             "    </icon>\n"
             "</icondef>\n";
}

const QByteArray workedExample = workedExampleDocument("        <text>&lt;3</text>");
const QByteArray workedExampleUnescaped = workedExampleDocument("        <text><3</text>");

const QByteArray emptyListDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<icondef>\n"
                                     "    <meta>\n"
                                     "        <name>faces</name>\n"
                                     "    </meta>\n"
                                     "</icondef>\n";

} // namespace

class TestPackConvert : public QObject
{
    Q_OBJECT

private slots:
    void help_data();
    void help();
    void unusableInput_data();
    void unusableInput();
    void convert_data();
    void convert();
    void textCodes_data();
    void textCodes();
    void packRefused_data();
    void packRefused();
    void iconSaveFailure_data();
    void iconSaveFailure();

private:
    void convertAndCheck(const QStringList &arguments, const Sheet &sheet, const QString &listName,
                         const QByteArray &list, const Setup &setup, const QByteArray &input,
                         const QString &packDir, const QByteArray &document, int icons,
                         const FileContents &kept);
};

// ---------------------------------------------------------------------------

void TestPackConvert::help_data()
{
    // staged: where a symlink or copy of the program is put in the temporary
    // directory (none when empty). program: the path it is started by, with
    // "@" standing for the temporary directory; empty means the absolute path
    // of the built program. workIn: subdirectory run in.
    QTest::addColumn<QString>("staged");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workIn");

    QTest::newRow("absolute path") << QString() << false << QString() << QString();
    QTest::newRow("./ symlink") << "packconvert" << false << "./packconvert" << QString();
    QTest::newRow("./ copy") << "packconvert" << true << "./packconvert" << QString();
    QTest::newRow("relative path into a subdirectory")
        << "bin/packconvert" << false << "bin/packconvert" << QString();
    QTest::newRow("../ path from a subdirectory") << "packconvert" << false << "../packconvert" << "work";
    QTest::newRow("absolute path of a symlink") << "pc" << false << "@/pc" << QString();
    QTest::newRow("symlink name with blanks and %1")
        << "pack %1 convert" << false << "./pack %1 convert" << QString();
}

void TestPackConvert::help()
{
    QFETCH(QString, staged);
    QFETCH(bool, copy);
    QFETCH(QString, program);
    QFETCH(QString, workIn);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    if (!staged.isEmpty()) {
        const QString target = dir.filePath(staged);
        QVERIFY(dir.mkpath(QFileInfo(target).path()));
        if (copy) {
            QVERIFY(QFile::copy(converterPath, target));
            QVERIFY(QFile::setPermissions(target, QFile::permissions(converterPath)));
        } else {
            QVERIFY(QFile::link(converterPath, target));
        }
    }
    if (!workIn.isEmpty())
        QVERIFY(dir.mkpath(workIn));
    QString started = program.isEmpty() ? converterPath : program;
    if (started.startsWith(QLatin1Char('@')))
        started.replace(0, 1, dir.path());
    const auto before = snapshot(dir);

    const Run run = runConverter(dir.filePath(workIn), {QStringLiteral("-h")}, std::nullopt, started);

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    compareConsole(run.out, usageOf(started));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.out.endsWith('\n'));
    QCOMPARE(run.out.count('\n'), 14);
    VERIFY_UNCHANGED(before, snapshot(dir));
}

// ---------------------------------------------------------------------------

void TestPackConvert::unusableInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    const QString png = QStringLiteral("smiles.png");
    const QString txt = QStringLiteral("smiles.txt");
    const Setup listThere = textFile(txt, workedExampleList);
    const Setup sheetThere = picture(png, QSize(64, 8));

    // Forms that are not the help switch name the smile picture instead.
    QTest::newRow("-H") << QStringList{"-H"} << nothing() << 1 << cannotReadMessage("-H");
    QTest::newRow("--h") << QStringList{"--h"} << nothing() << 1 << cannotReadMessage("--h");
    QTest::newRow("-help") << QStringList{"-help"} << nothing() << 1 << cannotReadMessage("-help");
    QTest::newRow("-h with a trailing blank") << QStringList{"-h "} << nothing() << 1 << cannotReadMessage("-h ");
    QTest::newRow("-h with another argument")
        << QStringList{"-h", "smiles.txt"} << listThere << 1 << cannotReadMessage("-h");
    QTest::newRow("-h after another argument")
        << QStringList{"pic.png", "-h"} << nothing() << 1 << cannotReadMessage("pic.png");
    QTest::newRow("-h as third of three")
        << QStringList{"pic.png", "list.txt", "-h"} << nothing() << 1 << cannotReadMessage("pic.png");

    QTest::newRow("empty directory") << QStringList{} << nothing() << 1 << cannotReadMessage(png);
    QTest::newRow("picture missing, list there") << QStringList{} << listThere << 1 << cannotReadMessage(png);
    QTest::newRow("named picture missing")
        << QStringList{"%2 pic.png"} << nothing() << 1 << cannotReadMessage("%2 pic.png");
    QTest::newRow("non-ASCII picture name missing")
        << QStringList{"смайлы ☺.png"} << nothing() << 1 << cannotReadMessage("смайлы ☺.png");
    QTest::newRow("text file named as the picture")
        << QStringList{} << all({textFile(png, workedExampleList), listThere}) << 1 << cannotReadMessage(png);
    QTest::newRow("empty file as the picture")
        << QStringList{} << all({textFile(png, QByteArray()), listThere}) << 1 << cannotReadMessage(png);
    QTest::newRow("PNG signature only as the picture")
        << QStringList{} << all({textFile(png, pngSignature), listThere}) << 1 << cannotReadMessage(png);
    QTest::newRow("directory as the picture")
        << QStringList{} << all({directory(png), listThere}) << 1 << cannotReadMessage(png);
    QTest::newRow("-up alone, nothing there") << QStringList{"-up"} << nothing() << 1 << cannotReadMessage(png);
    QTest::newRow("-up first of three names the picture")
        << QStringList{"-up", "smiles.png", "smiles.txt"} << all({sheetThere, listThere}) << 1
        << cannotReadMessage("-up");

    QTest::newRow("picture 15 pixels wide")
        << QStringList{} << all({picture(png, QSize(15, 40)), listThere}) << 1 << tooNarrowMessage(png);
    QTest::newRow("picture 1 pixel wide")
        << QStringList{} << all({picture(png, QSize(1, 1)), listThere}) << 1 << tooNarrowMessage(png);
    QTest::newRow("named narrow picture, list missing")
        << QStringList{"narrow %1.png", "missing.txt"} << picture("narrow %1.png", QSize(15, 15)) << 1
        << tooNarrowMessage("narrow %1.png");

    QTest::newRow("list missing") << QStringList{} << sheetThere << 4 << cannotReadMessage(txt);
    QTest::newRow("named list missing")
        << QStringList{"smiles.png", "%1 codes.txt"} << sheetThere << 4 << cannotReadMessage("%1 codes.txt");
    QTest::newRow("-up alone, list missing") << QStringList{"-up"} << sheetThere << 4 << cannotReadMessage(txt);
    QTest::newRow("-up second of two names the list")
        << QStringList{"smiles.png", "-up"} << all({sheetThere, listThere}) << 4 << cannotReadMessage("-up");
    QTest::newRow("directory as the list")
        << QStringList{} << all({sheetThere, directory(txt)}) << 4 << cannotReadMessage(txt);
    QTest::newRow("picture 16 pixels wide, list missing")
        << QStringList{} << picture(png, QSize(16, 1)) << 4 << cannotReadMessage(txt);
}

void TestPackConvert::unusableInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(Setup, setup);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(setup(dir));
    const auto before = snapshot(dir);

    const Run run = runConverter(dir.path(), arguments, std::nullopt);

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, exitCode);
    compareConsole(run.out, usageOf(converterPath) + message);
    VERIFY_UNCHANGED(before, snapshot(dir));
}

// ---------------------------------------------------------------------------

void TestPackConvert::convertAndCheck(const QStringList &arguments, const Sheet &sheet,
                                      const QString &listName, const QByteArray &list,
                                      const Setup &setup, const QByteArray &input,
                                      const QString &packDir, const QByteArray &document, int icons,
                                      const FileContents &kept)
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QImage drawn;
    QVERIFY(saveSheet(dir, sheet, &drawn));
    QVERIFY2(cellsAllDiffer(drawn), "fixture: two cells of the sheet are equal");
    QVERIFY(writeFile(dir, listName, list));
    QVERIFY(setup(dir));
    const auto before = snapshot(dir);

    const Run run = runConverter(dir.path(), arguments, input);

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 0);
    compareConsole(run.out, namePrompt);
    if (QTest::currentTestFailed())
        return;

    const QString packPath = dir.filePath(packDir);
    QVERIFY2(QFileInfo(packPath).isDir(), qPrintable(QStringLiteral("no pack directory ") + packPath));
    COMPARE_BYTES(readFile(packPath + QLatin1String("/icondef.xml")), document);

    QStringList expectedEntries{QStringLiteral("icondef.xml")};
    for (int k = 1; k <= icons; ++k)
        expectedEntries << iconName(k);
    expectedEntries << kept.keys();
    expectedEntries.sort();
    QCOMPARE(entriesOf(packPath), expectedEntries);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        COMPARE_BYTES(readFile(packPath + QLatin1Char('/') + it.key()), it.value());
    compareIcons(packPath, drawn, icons);
    if (QTest::currentTestFailed())
        return;

    // Outside the pack directory nothing was created, changed or removed.
    const QString packPrefix = packDir + QLatin1Char('/');
    const auto outsidePack = [&](const QMap<QString, QByteArray> &entries) {
        QMap<QString, QByteArray> outside;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!it.key().startsWith(packPrefix))
                outside.insert(it.key(), it.value());
        }
        return outside;
    };
    auto expectedOutside = outsidePack(before);
    if (!expectedOutside.contains(packDir))
        expectedOutside.insert(packDir, "directory");
    VERIFY_UNCHANGED(expectedOutside, outsidePack(snapshot(dir)));
}

void TestPackConvert::convert_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("input"); // typed at the prompt
    QTest::addColumn<QString>("packDir");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("icons");
    QTest::addColumn<FileContents>("kept");

    const QString txt = QStringLiteral("smiles.txt");
    const QString faces = QStringLiteral("faces");
    const QByteArray typedFaces = "faces\n";
    const Sheet sheet = defaultSheet();
    const QByteArray &worked = workedExampleList;

    // The worked example and the escaping switch.
    QTest::newRow("worked example")
        << QStringList{} << sheet << txt << worked << nothing() << typedFaces << faces << workedExample << 3
        << FileContents{};
    QTest::newRow("worked example, -up third of three")
        << QStringList{"smiles.png", "smiles.txt", "-up"} << sheet << txt << worked << nothing() << typedFaces
        << faces << workedExampleUnescaped << 3 << FileContents{};
    QTest::newRow("worked example, -up alone with default names")
        << QStringList{"-up"} << sheet << txt << worked << nothing() << typedFaces << faces
        << workedExampleUnescaped << 3 << FileContents{};
    QTest::newRow("names given")
        << QStringList{"pic.png", "codes.txt"} << sheetFile("pic.png", QSize(64, 8)) << "codes.txt" << worked
        << nothing() << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("names given, -up third of three")
        << QStringList{"pic.png", "codes.txt", "-up"} << sheetFile("pic.png", QSize(64, 8)) << "codes.txt"
        << worked << nothing() << typedFaces << faces << workedExampleUnescaped << 3 << FileContents{};
    QTest::newRow("non-ASCII names given")
        << QStringList{"смайлы.png", "список ☺.txt"} << sheetFile("смайлы.png", QSize(64, 8))
        << "список ☺.txt" << worked << nothing() << typedFaces << faces << workedExample << 3
        << FileContents{};
    QTest::newRow("-UP is no switch")
        << QStringList{"smiles.png", "smiles.txt", "-UP"} << sheet << txt << worked << nothing() << typedFaces
        << faces << workedExample << 3 << FileContents{};
    QTest::newRow("-up with a trailing blank is no switch")
        << QStringList{"smiles.png", "smiles.txt", "-up "} << sheet << txt << worked << nothing()
        << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("-up fourth of four is no switch")
        << QStringList{"smiles.png", "smiles.txt", "extra", "-up"} << sheet << txt << worked << nothing()
        << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("-up third of four is no switch")
        << QStringList{"smiles.png", "smiles.txt", "-up", "extra"} << sheet << txt << worked << nothing()
        << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("-up second of two names the list")
        << QStringList{"smiles.png", "-up"} << sheet << "-up" << worked << nothing() << typedFaces << faces
        << workedExample << 3 << FileContents{};
    QTest::newRow("-up first of three names the picture")
        << QStringList{"-up", "smiles.txt", "extra"} << sheetFile("-up", QSize(64, 8)) << txt << worked
        << nothing() << typedFaces << faces << workedExample << 3 << FileContents{};

    // Shapes of the list.
    QTest::newRow("empty list") << QStringList{} << sheet << txt << QByteArray() << nothing() << typedFaces
                                << faces << emptyListDocument << 0 << FileContents{};
    QTest::newRow("only a line end")
        << QStringList{} << sheet << txt << QByteArray("\n") << nothing() << typedFaces << faces
        << documentOf("faces", {QByteArrayList{}}) << 1 << FileContents{};
    QTest::newRow("empty line between two")
        << QStringList{} << sheet << txt << QByteArray("a\n\nb\n") << nothing() << typedFaces << faces
        << documentOf("faces", {{"a"}, {}, {"b"}}) << 3 << FileContents{};
    QTest::newRow("CR LF list")
        << QStringList{} << sheet << txt << QByteArray(":-)\t:)\r\n:-(\r\n<3\r\n") << nothing() << typedFaces
        << faces << workedExample << 3 << FileContents{};
    QTest::newRow("last line without a line end")
        << QStringList{} << sheet << txt << QByteArray(":-)\t:)\n:-(\n<3") << nothing() << typedFaces << faces
        << workedExample << 3 << FileContents{};
    QTest::newRow("CR LF list, last line without a line end")
        << QStringList{} << sheet << txt << QByteArray(":-)\t:)\r\n:-(\r\n<3") << nothing() << typedFaces
        << faces << workedExample << 3 << FileContents{};
    QTest::newRow("UTF-8 BOM")
        << QStringList{} << sheet << txt << QByteArray("\xEF\xBB\xBF:-)\t:)\n:-(\n<3\n") << nothing()
        << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("UTF-8 BOM before a TAB")
        << QStringList{} << sheet << txt << QByteArray("\xEF\xBB\xBF\tx\n") << nothing() << typedFaces << faces
        << documentOf("faces", {{"x", ""}}) << 1 << FileContents{};
    // Expected to fail for now, see convertAndCheck: the program makes one icon.
    QTest::newRow("UTF-8 BOM only")
        << QStringList{} << sheet << txt << QByteArray("\xEF\xBB\xBF") << nothing() << typedFaces << faces
        << emptyListDocument << 0 << FileContents{};
    QTest::newRow("UTF-8 BOM and a line end")
        << QStringList{} << sheet << txt << QByteArray("\xEF\xBB\xBF\n") << nothing() << typedFaces << faces
        << documentOf("faces", {QByteArrayList{}}) << 1 << FileContents{};
    QTest::newRow("UTF-8 BOM, CR LF list")
        << QStringList{} << sheet << txt << QByteArray("\xEF\xBB\xBF:-)\t:)\r\n:-(\r\n<3\r\n") << nothing()
        << typedFaces << faces << workedExample << 3 << FileContents{};
    QTest::newRow("non-ASCII codes and pack name")
        << QStringList{} << sheet << txt << QByteArray("☺\tü\n€ß\n") << nothing()
        << QByteArray("Смайлы ☺\n") << "Смайлы ☺"
        << documentOf("Смайлы ☺", {{"☺", "ü", "☺"}, {"€ß"}}) << 2 << FileContents{};

    // The typed pack name.
    QTest::newRow("name typed with CR LF")
        << QStringList{} << sheet << txt << worked << nothing() << QByteArray("faces\r\n") << faces
        << workedExample << 3 << FileContents{};
    QTest::newRow("name at end of input without a line end")
        << QStringList{} << sheet << txt << worked << nothing() << QByteArray("faces") << faces
        << workedExample << 3 << FileContents{};
    QTest::newRow("only the first input line is the name")
        << QStringList{} << sheet << txt << worked << nothing() << QByteArray("faces\nother\n") << faces
        << workedExample << 3 << FileContents{};
    QTest::newRow("name with leading, inner and trailing blanks")
        << QStringList{} << sheet << txt << QByteArray("a\n") << nothing() << QByteArray("  my faces  \n")
        << "  my faces  " << documentOf("  my faces  ", {{"a"}}) << 1 << FileContents{};
    QTest::newRow("name with an ampersand")
        << QStringList{} << sheet << txt << QByteArray("<3\n") << nothing() << QByteArray("Tom & Jerry\n")
        << "Tom & Jerry" << documentOf("Tom &amp; Jerry", {{"&lt;3"}}) << 1 << FileContents{};
    QTest::newRow("name with an ampersand, -up")
        << QStringList{"-up"} << sheet << txt << QByteArray("<3\n") << nothing() << QByteArray("Tom & Jerry\n")
        << "Tom & Jerry" << documentOf("Tom &amp; Jerry", {{"<3"}}) << 1 << FileContents{};
    QTest::newRow("name with every special character")
        << QStringList{} << sheet << txt << QByteArray("a\n") << nothing() << QByteArray("a<b>\"c'&d\n")
        << "a<b>\"c'&d" << documentOf("a&lt;b&gt;&quot;c&apos;&amp;d", {{"a"}}) << 1 << FileContents{};
    QTest::newRow("name holding an entity")
        << QStringList{} << sheet << txt << QByteArray("a\n") << nothing() << QByteArray("&lt;3\n") << "&lt;3"
        << documentOf("&amp;lt;3", {{"a"}}) << 1 << FileContents{};
    QTest::newRow("name with %1 and %2")
        << QStringList{} << sheet << txt << QByteArray("a\nb\n") << nothing() << QByteArray("%1 %2 pack\n")
        << "%1 %2 pack" << documentOf("%1 %2 pack", {{"a"}, {"b"}}) << 2 << FileContents{};
    QTest::newRow("name a/b with existing parent")
        << QStringList{} << sheet << txt << worked << directory("a") << QByteArray("a/b\n") << "a/b"
        << QByteArray(workedExample).replace("<name>faces</name>", "<name>a/b</name>") << 3 << FileContents{};
    {
        const FileContents kept{{"notes.txt", "mine\n"}, {"099.png", "not really a picture"}};
        const Setup existing = all({directory("faces"),
                                    textFile("faces/icondef.xml", QByteArray(5000, 'x') + "\n"),
                                    textFile("faces/notes.txt", kept.value("notes.txt")),
                                    textFile("faces/099.png", kept.value("099.png")),
                                    textFile("faces/002.png", "an old icon")});
        QTest::newRow("existing pack directory")
            << QStringList{} << sheet << txt << worked << existing << typedFaces << faces << workedExample << 3
            << kept;
    }

    // The grid: 16 cells to a row, side = width / 16, rows = height / side.
    QTest::newRow("64x8 sheet, 40 lines")
        << QStringList{} << defaultSheet(QSize(64, 8)) << txt << numberedList(40) << nothing() << typedFaces
        << faces << documentOf("faces", numberedIcons(32)) << 32 << FileContents{};
    QTest::newRow("64x8 sheet, 32 lines")
        << QStringList{} << defaultSheet(QSize(64, 8)) << txt << numberedList(32) << nothing() << typedFaces
        << faces << documentOf("faces", numberedIcons(32)) << 32 << FileContents{};
    QTest::newRow("64x8 sheet, 20 lines")
        << QStringList{} << defaultSheet(QSize(64, 8)) << txt << numberedList(20) << nothing() << typedFaces
        << faces << documentOf("faces", numberedIcons(20)) << 20 << FileContents{};
    QTest::newRow("64x7 sheet, partial row ignored")
        << QStringList{} << defaultSheet(QSize(64, 7)) << txt << numberedList(20) << nothing() << typedFaces
        << faces << documentOf("faces", numberedIcons(16)) << 16 << FileContents{};
    QTest::newRow("330x105 sheet, 100 lines")
        << QStringList{} << defaultSheet(QSize(330, 105)) << txt << numberedList(100) << nothing()
        << typedFaces << faces << documentOf("faces", numberedIcons(80)) << 80 << FileContents{};
    QTest::newRow("330x105 sheet, 79 lines")
        << QStringList{} << defaultSheet(QSize(330, 105)) << txt << numberedList(79) << nothing()
        << typedFaces << faces << documentOf("faces", numberedIcons(79)) << 79 << FileContents{};
    QTest::newRow("320x10 sheet lower than one cell")
        << QStringList{} << defaultSheet(QSize(320, 10)) << txt << numberedList(3) << nothing() << typedFaces
        << faces << emptyListDocument << 0 << FileContents{};
    QTest::newRow("16x1 sheet, one-pixel cells")
        << QStringList{} << defaultSheet(QSize(16, 1)) << txt << numberedList(20) << nothing() << typedFaces
        << faces << documentOf("faces", numberedIcons(16)) << 16 << FileContents{};
    QTest::newRow("16x63 sheet, icon 1000")
        << QStringList{} << defaultSheet(QSize(16, 63)) << txt << numberedList(1000) << nothing()
        << typedFaces << faces << documentOf("faces", numberedIcons(1000)) << 1000 << FileContents{};

    // Pixel formats and file formats of the sheet.
    const QSize size(160, 30); // cells of 10 pixels, three rows
    QTest::newRow("Indexed8 PNG sheet")
        << QStringList{} << sheetFile("smiles.png", size, QImage::Format_Indexed8) << txt << numberedList(48)
        << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48)) << 48 << FileContents{};
    QTest::newRow("Grayscale8 PNG sheet")
        << QStringList{} << sheetFile("smiles.png", size, QImage::Format_Grayscale8) << txt
        << numberedList(48) << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48))
        << 48 << FileContents{};
    QTest::newRow("Mono PNG sheet")
        << QStringList{} << sheetFile("smiles.png", size, QImage::Format_Mono) << txt << numberedList(48)
        << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48)) << 48 << FileContents{};
    QTest::newRow("RGB32 PNG sheet")
        << QStringList{} << sheetFile("smiles.png", size, QImage::Format_RGB32) << txt << numberedList(48)
        << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48)) << 48 << FileContents{};
    QTest::newRow("RGB32 BMP sheet")
        << QStringList{"smiles.bmp"} << sheetFile("smiles.bmp", size, QImage::Format_RGB32, "bmp") << txt
        << numberedList(48) << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48))
        << 48 << FileContents{};
    QTest::newRow("Indexed8 BMP sheet")
        << QStringList{"smiles.bmp"} << sheetFile("smiles.bmp", size, QImage::Format_Indexed8, "bmp") << txt
        << numberedList(48) << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48))
        << 48 << FileContents{};
    QTest::newRow("RGB32 PPM sheet")
        << QStringList{"smiles.ppm"} << sheetFile("smiles.ppm", size, QImage::Format_RGB32, "ppm") << txt
        << numberedList(48) << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48))
        << 48 << FileContents{};
    QTest::newRow("BMP content named smiles.png")
        << QStringList{} << sheetFile("smiles.png", size, QImage::Format_RGB32, "bmp") << txt
        << numberedList(48) << nothing() << typedFaces << faces << documentOf("faces", numberedIcons(48))
        << 48 << FileContents{};
}

void TestPackConvert::convert()
{
    QFETCH(QStringList, arguments);
    QFETCH(Sheet, sheet);
    QFETCH(QString, listName);
    QFETCH(QByteArray, list);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, input);
    QFETCH(QString, packDir);
    QFETCH(QByteArray, document);
    QFETCH(int, icons);
    QFETCH(FileContents, kept);

    convertAndCheck(arguments, sheet, listName, list, setup, input, packDir, document, icons, kept);
}

// ---------------------------------------------------------------------------

void TestPackConvert::textCodes_data()
{
    // One list line, and the contents of the <text> lines of its icon as they
    // must stand in the document.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("escapingOff");
    QTest::addColumn<QByteArrayList>("texts");

    QTest::newRow("one code") << QByteArray("a") << false << QByteArrayList{"a"};
    QTest::newRow("a TAB b") << QByteArray("a\tb") << false << QByteArrayList{"a", "b", "a"};
    QTest::newRow("a TAB TAB b") << QByteArray("a\t\tb") << false << QByteArrayList{"a", "b", "a"};
    QTest::newRow("a TAB b TAB c") << QByteArray("a\tb\tc") << false << QByteArrayList{"a", "b", "c", "a"};
    QTest::newRow("a TAB") << QByteArray("a\t") << false << QByteArrayList{"a", "a"};
    QTest::newRow("TAB a") << QByteArray("\ta") << false << QByteArrayList{"a", ""};
    QTest::newRow("TAB a TAB b") << QByteArray("\ta\tb") << false << QByteArrayList{"a", "b", ""};
    QTest::newRow("lone TAB") << QByteArray("\t") << false << QByteArrayList{""};
    QTest::newRow("two TABs") << QByteArray("\t\t") << false << QByteArrayList{""};
    QTest::newRow("empty line") << QByteArray() << false << QByteArrayList{};
    QTest::newRow("blanks kept") << QByteArray(" a \t b ") << false << QByteArrayList{" a ", " b ", " a "};
    QTest::newRow("blank only") << QByteArray(" ") << false << QByteArrayList{" "};
    QTest::newRow("TAB blank") << QByteArray("\t ") << false << QByteArrayList{" ", ""};
    QTest::newRow("special characters escaped")
        << QByteArray("<&>\"'") << false << QByteArrayList{"&lt;&amp;&gt;&quot;&apos;"};
    QTest::newRow("entities escaped again")
        << QByteArray("&amp;\t&lt;") << false << QByteArrayList{"&amp;amp;", "&amp;lt;", "&amp;amp;"};
    QTest::newRow("-up keeps special characters") << QByteArray("<&>\"'") << true << QByteArrayList{"<&>\"'"};
    QTest::newRow("-up with TABs") << QByteArray("&\t<\t") << true << QByteArrayList{"&", "<", "&"};
    QTest::newRow("-up, TAB first") << QByteArray("\t>") << true << QByteArrayList{">", ""};
}

void TestPackConvert::textCodes()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, escapingOff);
    QFETCH(QByteArrayList, texts);

    const QStringList arguments = escapingOff ? QStringList{"-up"} : QStringList{};
    convertAndCheck(arguments, defaultSheet(), "smiles.txt", line + "\n", nothing(), "codes\n", "codes",
                    documentOf("codes", {texts}), 1, FileContents{});
}

// ---------------------------------------------------------------------------

void TestPackConvert::packRefused_data()
{
    // Pack names that end the run after the prompt with nothing created.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("empty line") << nothing() << QByteArray("\n") << 5 << emptyNameMessage;
    QTest::newRow("CR LF only") << nothing() << QByteArray("\r\n") << 5 << emptyNameMessage;
    QTest::newRow("end of input") << nothing() << QByteArray() << 5 << emptyNameMessage;
    QTest::newRow("empty line before a name") << nothing() << QByteArray("\nfaces\n") << 5 << emptyNameMessage;
    QTest::newRow("a/b with missing parent") << nothing() << QByteArray("a/b\n") << 3 << documentUnopenableMessage;
    QTest::newRow("a/b/c with missing parents")
        << directory("a") << QByteArray("a/b/c\n") << 3 << documentUnopenableMessage;
    QTest::newRow("existing regular file")
        << textFile("faces", "not a directory\n") << QByteArray("faces\n") << 3 << documentUnopenableMessage;
    QTest::newRow("icondef.xml is a directory in the pack")
        << directory("faces/icondef.xml") << QByteArray("faces\n") << 3 << documentUnopenableMessage;
    QTest::newRow("name longer than a file name may be")
        << nothing() << QByteArray(300, 'n') + "\n" << 3 << documentUnopenableMessage;
    QTest::newRow("existing regular file as parent")
        << textFile("a", "not a directory\n") << QByteArray("a/b\n") << 3 << documentUnopenableMessage;
}

void TestPackConvert::packRefused()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QImage drawn;
    QVERIFY(saveSheet(dir, defaultSheet(), &drawn));
    QVERIFY(writeFile(dir, "smiles.txt", workedExampleList));
    QVERIFY(setup(dir));
    const auto before = snapshot(dir);

    const Run run = runConverter(dir.path(), {}, input);

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, exitCode);
    compareConsole(run.out, namePrompt + message);
    VERIFY_UNCHANGED(before, snapshot(dir));
}

// ---------------------------------------------------------------------------

void TestPackConvert::iconSaveFailure_data()
{
    // A directory in the pack stands where icon number "blocked" must go.
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("blocked");

    QTest::newRow("first icon") << "faces" << 1;
    QTest::newRow("second icon") << "faces" << 2;
    QTest::newRow("first icon of the second row") << "faces" << 17;
    QTest::newRow("icon 64") << "faces" << 64;
    QTest::newRow("icon 65") << "faces" << 65;
    QTest::newRow("icon 100 of 112") << "faces" << 100;
    QTest::newRow("last icon") << "faces" << 112;
    QTest::newRow("pack name with %1") << "%1 faces" << 2;
}

void TestPackConvert::iconSaveFailure()
{
    QFETCH(QString, pack);
    QFETCH(int, blocked);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QImage drawn;
    // 112 cells of 4 pixels, and more lines than cells.
    QVERIFY(saveSheet(dir, defaultSheet(QSize(64, 28)), &drawn));
    QByteArray list;
    for (int k = 1; k <= 120; ++k)
        list += "s" + QByteArray::number(k) + "\tt" + QByteArray::number(k) + "\n";
    QVERIFY(writeFile(dir, "smiles.txt", list));
    const QString blocker = pack + QLatin1Char('/') + iconName(blocked);
    QVERIFY(dir.mkpath(blocker));

    const Run run = runConverter(dir.path(), {}, pack.toUtf8() + "\n");

    VERIFY_RUN(run);
    COMPARE_EXIT_CODE(run, 3);
    compareConsole(run.out, namePrompt + cannotWriteMessage(blocker));

    // The document stops after the text lines of the failing icon.
    QByteArray prefix = documentHead(pack.toUtf8());
    for (int k = 1; k <= blocked; ++k) {
        const QByteArray s = "s" + QByteArray::number(k);
        prefix += iconEntryStart({s, "t" + QByteArray::number(k), s});
        if (k < blocked)
            prefix += iconEntryEnd(k);
    }
    const QString packPath = dir.filePath(pack);
    COMPARE_BYTES(readFile(packPath + QLatin1String("/icondef.xml")), prefix);

    QStringList expectedEntries{QStringLiteral("icondef.xml")};
    for (int k = 1; k <= blocked; ++k)
        expectedEntries << iconName(k);
    expectedEntries.sort();
    QCOMPARE(entriesOf(packPath), expectedEntries);
    QVERIFY(QFileInfo(dir.filePath(blocker)).isDir());
    QCOMPARE(entriesOf(dir.filePath(blocker)), QStringList{});
    compareIcons(packPath, drawn, blocked - 1);
}

QTEST_GUILESS_MAIN(TestPackConvert)
#include "tst_packconvert.moc"
