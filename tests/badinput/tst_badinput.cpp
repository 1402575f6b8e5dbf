// Feeds the built programs inputs that are damaged, hostile or in the way, and
// checks what a user sees: the exit code, the exact console, and that nothing
// on disk changed beyond what the case is meant to create. Every case runs in a
// fresh temporary directory, and every picture and list is made here.

#include "e2esupport.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace e2e;

namespace {

// The temporary directory of one case, and what must be undone at its end.
struct Context
{
    QDir dir;
    // Set by a setup step that cannot be laid out on this system at all.
    QString skipReason;
    QList<std::function<void()>> cleanups;
};

// Runs the cleanups even when a check has already ended the test function.
struct CleanupsOnExit
{
    Context &context;
    ~CleanupsOnExit()
    {
        for (auto it = context.cleanups.crbegin(); it != context.cleanups.crend(); ++it)
            (*it)();
    }
};

// Lays out the files of a case; false when that failed.
using Setup = std::function<bool(Context &)>;
// Empty when what the run left on disk is right; otherwise what is wrong.
using Check = std::function<QString(const QDir &)>;

// One run of a program and all that must hold afterwards. "@" in the
// arguments, the typed input, the console text and the created paths stands
// for the absolute path of the case's directory, which is the working
// directory of the run.
struct Case
{
    Setup setup;
    QStringList arguments;
    // See Launch::input.
    std::optional<QByteArray> input;
    qint64 memoryLimitMiB = 0;
    qint64 stackLimitMiB = 0;
    qint64 fileSizeLimitKiB = 0;
    int exitCode = 0;
    // packconvert: everything after the banner. crlfconvert prints nothing.
    QByteArray afterBanner;
    // Paths that must exist afterwards; they and all below them are left out
    // of the check that nothing else changed.
    QStringList created;
    Check check;

    Case withCheck(const Check &examine) const
    {
        Case changed = *this;
        changed.check = examine;
        return changed;
    }
    Case withFileSizeLimitKiB(qint64 kib) const
    {
        Case changed = *this;
        changed.fileSizeLimitKiB = kib;
        return changed;
    }
    Case withMemoryLimitMiB(qint64 mib) const
    {
        Case changed = *this;
        changed.memoryLimitMiB = mib;
        return changed;
    }
    // A stack limit far above the memory limit leaves no room for the stack
    // of any new thread, so that every thread fails to start.
    Case withThreadStacksMiB(qint64 mib) const
    {
        Case changed = *this;
        changed.stackLimitMiB = mib;
        return changed;
    }
};

} // namespace

Q_DECLARE_METATYPE(Case)

namespace {

const QString converterPath = QStringLiteral(PACKCONVERT_PATH);
const QString crlfPath = QStringLiteral(CRLFCONVERT_PATH);
// Sanitizers reserve terabytes of address space up front, so no ulimit -v can
// hold such a build; the runs then go without the limit.
const bool memoryLimitsApply = !BADINPUT_SANITIZED;

const QString png = QStringLiteral("smiles.png");
const QString txt = QStringLiteral("smiles.txt");
const QSize smallSheet(64, 8); // 32 cells of 4 pixels


QString withCaseDirectory(QString text, const QDir &dir)
{
    return text.replace(QLatin1Char('@'), dir.path());
}

QByteArray withCaseDirectory(QByteArray bytes, const QDir &dir)
{
    return bytes.replace('@', dir.path().toUtf8());
}

// ---------------------------------------------------------------------------
// Setup steps.

Setup all(const QList<Setup> &steps)
{
    return [steps](Context &context) {
        for (const Setup &step : steps) {
            if (!step(context))
                return false;
        }
        return true;
    };
}

Setup file(const QString &name, const QByteArray &content)
{
    return [=](Context &context) { return writeFile(context.dir.filePath(name), content); };
}

Setup directory(const QString &name)
{
    return [=](Context &context) { return context.dir.mkpath(name); };
}

Setup sheet(const QString &name, const QSize &size = smallSheet)
{
    return file(name, pngOf(noiseSheet(size)));
}

Setup symbolicLink(const QString &name, const QString &target)
{
    return [=](Context &context) { return QFile::link(target, context.dir.filePath(name)); };
}

// For a target only some systems have, such as /dev/full.
Setup requireDevice(const QString &path)
{
    return [=](Context &context) {
        if (QFileInfo::exists(path))
            return true;
        context.skipReason = QStringLiteral("this system has no %1").arg(path);
        return false;
    };
}

Setup hardLink(const QString &name, const QString &existing)
{
    return [=](Context &context) {
        return ::link(QFile::encodeName(context.dir.filePath(existing)).constData(),
                      QFile::encodeName(context.dir.filePath(name)).constData())
            == 0;
    };
}

// Root ignores permission bits, so only the immutable flag of the file system
// can refuse it a write. The flag is taken off again at the end of the case,
// whatever its outcome, or the temporary directory could not be removed.
Setup immutable(const QString &name)
{
    return [=](Context &context) {
        const QString path = context.dir.filePath(name);
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
        if (!chattr.waitForStarted(defaultTimeoutMs)) {
            context.skipReason = QStringLiteral("chattr cannot be run here (%1), so no directory can "
                                                "be made unwritable for root")
                                     .arg(chattr.errorString());
            return false;
        }
        chattr.waitForFinished(defaultTimeoutMs);
        if (chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0) {
            context.skipReason =
                QStringLiteral("chattr +i is not supported on the file system of %1: %2")
                    .arg(path, QString::fromLocal8Bit(chattr.readAllStandardError()).trimmed());
            return false;
        }
        context.cleanups << [path] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        };
        QFile probe(path + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            context.skipReason =
                QStringLiteral("the immutable flag does not keep root from writing in %1").arg(path);
            return false;
        }
        return true;
    };
}

// ---------------------------------------------------------------------------
// Damaged and forged pictures.

enum class Damage {
    CutInHalf,
    IhdrCrc,
    IdatData,
    IdatCrc,
    AncillaryCrc, // a tEXt chunk after IHDR whose CRC is wrong
};

// The drawn small sheet as PNG, damaged; empty when the writer's file does not
// have the shape the damage needs (then the fixture is wrong, not the program).
QByteArray damagedSheet(Damage damage)
{
    const QByteArray intact = pngOf(noiseSheet(smallSheet));
    const auto ihdr = firstChunk(intact, "IHDR");
    const auto idat = firstChunk(intact, "IDAT");
    if (!ihdr || !idat)
        return {};
    switch (damage) {
    case Damage::CutInHalf: {
        // Half way must fall inside the pixel data, or the cut proves little.
        const qsizetype half = intact.size() / 2;
        return half > idat->dataStart && half < idat->crcStart() ? intact.left(half) : QByteArray();
    }
    case Damage::IhdrCrc:
        return flippedAt(intact, ihdr->crcStart() + 3);
    case Damage::IdatData:
        return flippedAt(intact, idat->dataStart + idat->length / 2);
    case Damage::IdatCrc:
        return flippedAt(intact, idat->crcStart());
    case Damage::AncillaryCrc: {
        const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0drawn by the test", 25));
        return QByteArray(intact).insert(ihdr->crcStart() + 4, flippedAt(text, text.size() - 4));
    }
    }
    return {};
}

Setup damagedPicture(const QString &name, Damage damage)
{
    return [=](Context &context) {
        const QByteArray bytes = damagedSheet(damage);
        if (bytes.isEmpty()) {
            qWarning("fixture: the written PNG has no place for damage %d", int(damage));
            return false;
        }
        return writeFile(context.dir.filePath(name), bytes);
    };
}

// True when the CRC here gives the CRCs the image library writes.
bool crcAgreesWithWriter()
{
    const QByteArray written = pngOf(noiseSheet(smallSheet));
    const QList<PngChunkPlace> chunks = pngChunks(written);
    if (chunks.isEmpty())
        return false;
    for (const PngChunkPlace &chunk : chunks) {
        const QByteArray covered = written.mid(chunk.start + 4, 4 + chunk.length);
        if (crc32(covered) != readBigEndian32(written, chunk.crcStart()))
            return false;
    }
    return true;
}

// A PNG whose header claims side x side RGBA pixels, every CRC right, with a
// little real pixel data: two rows of zeros.
QByteArray forgedPng(quint32 side)
{
    const QByteArray header = bigEndian32(side) + bigEndian32(side) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray rows(2 * (1 + 4 * qsizetype(side)), '\0');
    const QByteArray zlibStream = qCompress(rows).mid(4); // without Qt's length prefix
    return pngSignature() + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStream)
        + pngChunk("IEND", QByteArray());
}

Setup forgedPicture(const QString &name, quint32 side)
{
    return [=](Context &context) {
        if (!crcAgreesWithWriter()) {
            qWarning("fixture: the CRC of the test disagrees with the image library's");
            return false;
        }
        return writeFile(context.dir.filePath(name), forgedPng(side));
    };
}

// ---------------------------------------------------------------------------
// Lists.

QByteArray randomBytes(int count, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(count, '\0');
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Letters, the characters XML escapes, and characters of two, three and four
// UTF-8 bytes (the last one a UTF-16 surrogate pair), never a TAB or line end,
// so that reads in blocks split characters and the line stays one code.
QByteArray longLine(qsizetype atLeast, quint32 seed)
{
    static const QByteArrayList pieces{
        "a", "Z", "7", " ", "&", "<", ">", "\"", "'", "\xC3\xBC", "\xE2\x98\xBA", "\xF0\x9F\x98\x80", ":-)"};
    QRandomGenerator generator(seed);
    QByteArray line;
    line.reserve(atLeast + 4);
    while (line.size() < atLeast)
        line += pieces.at(generator.bounded(int(pieces.size())));
    return line;
}

const QByteArray workedExampleDocument = documentOf("faces", {{":-)", ":)", ":-)"}, {":-("}, {"&lt;3"}});

// ---------------------------------------------------------------------------
// Reading documents back.

// Strict UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing
// above U+10FFFF. Returns the offset of the first bad byte, or -1.
qsizetype firstInvalidUtf8(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const quint8 lead = quint8(bytes.at(at));
        int length = 0;
        quint32 minimum = 0;
        quint32 value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800, value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000, value = lead & 0x07;
        } else {
            return at;
        }
        if (at + length > bytes.size())
            return at;
        for (int i = 1; i < length; ++i) {
            const quint8 next = quint8(bytes.at(at + i));
            if ((next & 0xC0) != 0x80)
                return at;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return at;
        at += length;
    }
    return -1;
}

// XML 1.0 allows TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and U+10000 up.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text with every character XML 1.0 forbids replaced by U+FFFD, as the
// writer must write them; found counts how many there were of each.
QString maskedForXml(const QString &text, QMap<char32_t, int> *found = nullptr)
{
    QString masked;
    for (const char32_t c : text.toUcs4()) {
        if (isXmlChar(c)) {
            masked += QString::fromUcs4(&c, 1);
        } else {
            masked += QChar(QChar::ReplacementCharacter);
            if (found)
                ++(*found)[c];
        }
    }
    return masked;
}

// Decoders differ in how many replacement characters one bad sequence gives;
// only where replacements stand is compared.
QString withReplacementRunsJoined(QString text)
{
    static const QString twice(2, QChar::ReplacementCharacter);
    while (text.contains(twice))
        text.replace(twice, QString(QChar::ReplacementCharacter));
    return text;
}

// ---------------------------------------------------------------------------
// Checks of a written pack.

QString packEntriesMismatch(const QString &packPath, int icons)
{
    QStringList expected{QStringLiteral("icondef.xml")};
    for (int k = 1; k <= icons; ++k)
        expected << iconName(k);
    expected.sort();
    const QStringList actual = entriesOf(packPath);
    if (actual == expected)
        return {};
    return QStringLiteral("the pack holds %1 entries (%2 ...), expected %3")
        .arg(actual.size())
        .arg(actual.mid(0, 8).join(QLatin1String(", ")))
        .arg(expected.size());
}

// A run that failed leaves a document that never got its closing tag.
Check documentCutShort(const QString &pack)
{
    return [=](const QDir &dir) -> QString {
        const QString path = dir.filePath(pack + QStringLiteral("/icondef.xml"));
        if (!QFileInfo::exists(path))
            return QStringLiteral("no icondef.xml");
        return readFile(path).contains("</icondef>") ? QStringLiteral("icondef.xml is closed") : QString();
    };
}

// The pack holds these entries and no others: no empty file of a failed write.
Check packEntriesAre(const QString &pack, QStringList expected)
{
    expected.sort();
    return [=](const QDir &dir) -> QString {
        const QStringList actual = entriesOf(dir.filePath(pack));
        return actual == expected ? QString()
                                  : QStringLiteral("the pack holds ") + actual.join(QLatin1String(", "));
    };
}

// The pack holds exactly this document and the first icons cells of the sheet.
Check packHolds(const QString &pack, const QSize &sheetSize, const QByteArray &document, int icons)
{
    return [=](const QDir &dir) -> QString {
        const QString packPath = dir.filePath(pack);
        const QString mismatch = bytesMismatch(readFile(packPath + QStringLiteral("/icondef.xml")), document);
        if (!mismatch.isEmpty())
            return QStringLiteral("icondef.xml: ") + mismatch;
        const QString entries = packEntriesMismatch(packPath, icons);
        return entries.isEmpty() ? iconsMismatch(packPath, noiseSheet(sheetSize), icons) : entries;
    };
}

// Empty when the document's entries hold the expected codes, once every run of
// replacement characters is taken as one, and the pack holds their icons.
QString decodedPackMismatch(IconDocument document, const QList<QStringList> &expected,
                            const QString &packPath, const QSize &sheetSize)
{
    for (IconEntry &icon : document.icons) {
        for (QString &text : icon.texts)
            text = withReplacementRunsJoined(text);
    }
    QString mismatch = entriesMismatch(document, expected);
    if (mismatch.isEmpty())
        mismatch = packEntriesMismatch(packPath, int(expected.size()));
    return mismatch.isEmpty() ? iconsMismatch(packPath, noiseSheet(sheetSize), int(expected.size()))
                              : mismatch;
}

// The pack's document is valid UTF-8 without a character XML 1.0 forbids, and
// its entries hold the expected codes once every run of replacement
// characters is taken as one.
Check packDecodes(const QSize &sheetSize, const QList<QStringList> &expected)
{
    return [=](const QDir &dir) -> QString {
        const QString packPath = dir.filePath(QStringLiteral("faces"));
        const QByteArray bytes = readFile(packPath + QStringLiteral("/icondef.xml"));
        const qsizetype invalid = firstInvalidUtf8(bytes);
        if (invalid >= 0)
            return QStringLiteral("icondef.xml is not valid UTF-8 at offset %1").arg(invalid);
        IconDocument document = parseIconDocument(bytes);
        if (!document.error.isEmpty())
            return QStringLiteral("icondef.xml: ") + document.error;
        return decodedPackMismatch(document, expected, packPath, sheetSize);
    };
}

// Binary bytes decode to characters XML 1.0 has no place for, even as
// character references; the writer puts U+FFFD in their place. What is
// checked: the run survives, the document is valid UTF-8 and a well-formed
// icon set as it stands, and it holds the list's lines as codes with those
// characters replaced.
Check binaryListPack(const QByteArray &list, const QSize &sheetSize)
{
    return [=](const QDir &dir) -> QString {
        const QString packPath = dir.filePath(QStringLiteral("faces"));
        const QByteArray bytes = readFile(packPath + QStringLiteral("/icondef.xml"));
        const qsizetype invalid = firstInvalidUtf8(bytes);
        if (invalid >= 0)
            return QStringLiteral("icondef.xml is not valid UTF-8 at offset %1").arg(invalid);
        IconDocument document = parseIconDocument(bytes);
        if (!document.error.isEmpty())
            return QStringLiteral("icondef.xml: ") + document.error;
        if (document.name != QLatin1String("faces"))
            return QStringLiteral("pack name %1 in the document").arg(document.name);

        // The list's lines as codes. Reading in text mode drops every CR,
        // lone ones too, once the bytes are decoded (a CR amid a UTF-8
        // sequence still breaks it); the first code is repeated when the line
        // had a TAB.
        QList<QStringList> expected;
        const int cells = 16 * (sheetSize.height() / (sheetSize.width() / 16));
        QByteArrayList lines = list.split('\n');
        if (list.endsWith('\n'))
            lines.removeLast();
        for (const QByteArray &line : lines.mid(0, cells)) {
            const QStringList pieces =
                maskedForXml(QString::fromUtf8(line).remove(QLatin1Char('\r'))).split(QLatin1Char('\t'));
            QStringList codes;
            for (const QString &piece : pieces) {
                if (!piece.isEmpty())
                    codes << withReplacementRunsJoined(piece);
            }
            if (pieces.size() > 1)
                codes << withReplacementRunsJoined(pieces.first());
            expected << codes;
        }
        return decodedPackMismatch(document, expected, packPath, sheetSize);
    };
}

// ---------------------------------------------------------------------------
// The verdict on a run.

// Everything that is wrong after the run of a case; empty when it went as the
// case says.
QStringList problemsAfter(const Run &run, const Case &c, const QDir &dir,
                          const QMap<QString, QByteArray> &before, bool banner)
{
    // A hang or a crash is wrong whatever the case expects, and then the only
    // thing worth telling.
    if (!run.finished)
        return {QStringLiteral("the run did not end normally")};

    QStringList problems;
    if (run.exitCode != c.exitCode)
        problems << QStringLiteral("exit code %1, expected %2").arg(run.exitCode).arg(c.exitCode);
    if (banner) {
        const QString console = consoleMismatch(run.out, withCaseDirectory(c.afterBanner, dir));
        if (!console.isEmpty())
            problems << console;
        // Standard error carries the program's own words only (warnings
        // about the pack, tested elsewhere): never a library's complaint.
        for (const QByteArray &line : run.err.split('\n')) {
            if (!line.isEmpty() && !line.startsWith("packconvert: ")) {
                problems << QStringLiteral("standard error holds words not the program's own");
                break;
            }
        }
    } else if (!run.out.isEmpty() || !run.err.isEmpty()) {
        problems << QStringLiteral("printed something, and it must print nothing");
    }
    QStringList created;
    for (const QString &path : c.created) {
        created << withCaseDirectory(path, dir);
        const QFileInfo info(dir.filePath(created.last()));
        if (!info.exists() && !info.isSymLink())
            problems << QStringLiteral("not created: ") + created.last();
    }
    const QString changes = snapshotDifference(without(before, created), without(snapshot(dir), created));
    if (!changes.isEmpty())
        problems << QStringLiteral("changes beyond what this case creates:\n") + changes;
    if (c.check && problems.isEmpty()) {
        const QString checked = c.check(dir);
        if (!checked.isEmpty())
            problems << checked;
    }
    return problems;
}

// ---------------------------------------------------------------------------
// Kinds of packconvert cases.

// Fails on its inputs, before the prompt: standard input stays open and unread.
Case refusedInput(const Setup &setup, const QStringList &arguments, int exitCode, const QByteArray &message)
{
    Case c;
    c.setup = setup;
    c.arguments = arguments;
    c.exitCode = exitCode;
    c.afterBanner = usageOf(converterPath) + message;
    return c;
}

// Fails after the prompt, having read the typed name.
Case refusedPack(const Setup &setup, const QStringList &arguments, const QByteArray &typed, int exitCode,
                 const QByteArray &message, const QStringList &created = {})
{
    Case c;
    c.setup = setup;
    c.arguments = arguments;
    c.input = typed;
    c.exitCode = exitCode;
    c.afterBanner = namePrompt + message;
    c.created = created;
    return c;
}

// Converts into the pack "faces", which check then examines.
Case converted(const Setup &setup, const Check &check)
{
    Case c;
    c.setup = setup;
    c.input = QByteArray("faces\n");
    c.afterBanner = namePrompt;
    c.created = QStringList{QStringLiteral("faces")};
    c.check = check;
    return c;
}

Case crlfCase(const Setup &setup, const QStringList &arguments, int exitCode)
{
    Case c;
    c.setup = setup;
    c.arguments = arguments;
    c.exitCode = exitCode;
    return c;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void packconvertBadInput_data();
    void packconvertBadInput();
    void crlfconvertBadInput_data();
    void crlfconvertBadInput();
    void largePackUnderMemoryLimit();
    void largePackShortOfMemory();
    void namesForConsecutiveRuns();

private:
    void runCase(const QString &program, const Case &c, bool banner);
};

void TestBadInput::runCase(const QString &program, const Case &c, bool banner)
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    Context context{QDir(temp.path()), QString(), {}};
    const CleanupsOnExit cleanups{context};
    const QDir &dir = context.dir;
    if (!c.setup(context)) {
        if (!context.skipReason.isEmpty())
            QSKIP(qPrintable(context.skipReason));
        QFAIL("could not lay out the files of this case");
    }
    const auto before = snapshot(dir);

    Launch launch;
    launch.program = program;
    for (const QString &argument : c.arguments)
        launch.arguments << withCaseDirectory(argument, dir);
    launch.workingDirectory = dir.path();
    if (c.input)
        launch.input = withCaseDirectory(*c.input, dir);
    if (c.stackLimitMiB > 0) {
        if (!memoryLimitsApply)
            QSKIP(
                "sanitizer build: without a memory limit the stack limit cannot keep threads from starting");
        launch.stackLimitKiB = c.stackLimitMiB * 1024;
    }
    launch.fileSizeLimitKiB = c.fileSizeLimitKiB;
    if (c.memoryLimitMiB > 0) {
        if (memoryLimitsApply)
            launch.memoryLimitKiB = c.memoryLimitMiB * 1024;
        else
            qInfo("sanitizer build: run without its memory limit");
    }
    const Run run = runProgram(launch);

    const QStringList problems = problemsAfter(run, c, dir, before, banner);
    QVERIFY2(problems.isEmpty(),
             qPrintable(problems.join(QLatin1Char('\n')) + QLatin1Char('\n') + describe(run)));
}

// ---------------------------------------------------------------------------

void TestBadInput::packconvertBadInput_data()
{
    QTest::addColumn<Case>("row");

    const Setup listThere = file(txt, workedExampleList);
    const Setup sheetThere = sheet(png);
    const QByteArray typedFaces = "faces\n";
    const QByteArray unreadablePicture = cannotReadMessage(png);

    // A damaged picture. The image library refuses each of these outright
    // (a cut file, a wrong CRC in a critical chunk, corrupt pixel data)
    // rather than handing back part of a picture, so there is no icon to cut.
    QTest::newRow("PNG cut in half") << refusedInput(all({damagedPicture(png, Damage::CutInHalf), listThere}),
                                                     {}, 1, unreadablePicture);
    QTest::newRow("PNG with a wrong CRC in IHDR")
        << refusedInput(all({damagedPicture(png, Damage::IhdrCrc), listThere}), {}, 1, unreadablePicture);
    QTest::newRow("PNG with a flipped byte in IDAT data")
        << refusedInput(all({damagedPicture(png, Damage::IdatData), listThere}), {}, 1, unreadablePicture);
    QTest::newRow("PNG with a wrong CRC in IDAT")
        << refusedInput(all({damagedPicture(png, Damage::IdatCrc), listThere}), {}, 1, unreadablePicture);
    // An ancillary chunk with a wrong CRC is dropped with a warning; the
    // pixels are whole, so the pack must be exactly the intact sheet's.
    QTest::newRow("PNG with a wrong CRC in an ancillary chunk")
        << converted(all({damagedPicture(png, Damage::AncillaryCrc), listThere}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("zero-byte picture")
        << refusedInput(all({file(png, {}), listThere}), {}, 1, unreadablePicture);
    QTest::newRow("directory as the picture")
        << refusedInput(all({directory(png), listThere}), {}, 1, unreadablePicture);
    QTest::newRow("directory as the list")
        << refusedInput(all({sheetThere, directory(txt)}), {}, 4, cannotReadMessage(txt));
    // 100000 x 100000 RGBA is 40 GB decoded. It must be refused from the
    // header alone; the 1 GiB address space keeps a run that tried to decode
    // it from making the machine page.
    QTest::newRow("PNG header claiming 100000 x 100000 pixels")
        << refusedInput(all({forgedPicture(png, 100000), listThere}), {}, 1, unreadablePicture)
               .withMemoryLimitMiB(1024);
    // Encoding threads speed the conversion up; the caller's own thread can
    // still encode every icon, so a thread that cannot start is no reason to
    // give up, let alone to crash.
    QTest::newRow("no encoding thread can start")
        << converted(all({sheetThere, listThere}), packHolds("faces", smallSheet, workedExampleDocument, 3))
               .withMemoryLimitMiB(1024)
               .withThreadStacksMiB(4096);

    // Lists no one would write by hand.
    {
        const QSize size(64, 16); // 64 cells: more than the lines of the list
        // Read as UTF-8: a start that happens to be a UTF-16 byte-order mark
        // would make it a UTF-16 list, which the oracle below does not read.
        const QByteArray list = "b" + randomBytes(4096, 20261215);
        QTest::newRow("list of random binary bytes")
            << converted(all({sheet(png, size), file(txt, list)}), binaryListPack(list, size));
    }
    {
        const QByteArray line = longLine(10 * 1024 * 1024, 7);
        QTest::newRow("one list line of 10 MiB")
            << converted(all({sheetThere, file(txt, line + "\n")}),
                         packHolds("faces", smallSheet, documentOf("faces", {{escaped(line)}}), 1));
    }
    {
        const QString r(QChar::ReplacementCharacter);
        const QByteArray list = "ok\xFFok\n"          // a byte that never starts a character
                                "\xC3(\t\xE2\x82(\n"  // sequences cut short by the next character
                                "\xF0\x9F\x98\n"      // cut short by the line end
                                "\xED\xA0\x80x\n"     // an encoded surrogate
                                "\xC0\xAFy\n"         // an overlong form
                                "\xF4\x90\x80\x80z\n" // above U+10FFFF
                                "\xFE\xFF\n"          // bytes UTF-8 never uses
                                "valid \xE2\x98\xBA \xC3\xBC \xF0\x9F\x98\x80\n";
        const QList<QStringList> codes{{"ok" + r + "ok"},
                                       {r + "(", r + "(", r + "("},
                                       {r},
                                       {r + "x"},
                                       {r + "y"},
                                       {r + "z"},
                                       {r},
                                       {QStringLiteral("valid \u263A \u00FC \U0001F600")}};
        QTest::newRow("invalid UTF-8 in the list")
            << converted(all({sheetThere, file(txt, list)}), packDecodes(smallSheet, codes));
        QTest::newRow("invalid UTF-8 at the very end of the list")
            << converted(all({sheetThere, file(txt, "a\nend\xE2\x82")}),
                         packDecodes(smallSheet, {{"a"}, {"end" + r}}));
    }

    // The pack cannot be written.
    QTest::newRow("pack directory immutable")
        << refusedPack(all({sheetThere, listThere, directory("faces"), immutable("faces")}), {}, typedFaces,
                       3, documentUnopenableMessage);
    // A write past the file size limit fails as on a full disk. Lines of
    // 20000 characters make a document longer than 100 KiB within 6 icons.
    {
        QByteArray list;
        for (int k = 1; k <= 20; ++k)
            list += longLine(20000, quint32(k)) + "\n";
        QTest::newRow("document past the file size limit")
            << refusedPack(all({sheetThere, file(txt, list)}), {}, typedFaces, 3,
                           cannotWriteMessage("faces/icondef.xml"), {"faces"})
                   .withFileSizeLimitKiB(100)
                   .withCheck(documentCutShort("faces"));
    }
    // Icons of noise hardly compress: 256-pixel cells make PNGs of about
    // 256 KiB, and the first one past the limit must not stay behind empty.
    QTest::newRow("icon past the file size limit")
        << refusedPack(all({sheet(png, QSize(4096, 256)), listThere}), {}, typedFaces, 3,
                       cannotWriteMessage("faces/001.png"), {"faces"})
               .withFileSizeLimitKiB(200)
               .withCheck(packEntriesAre("faces", {"icondef.xml"}));
    // /proc/self/mem opens, but no read of its first page succeeds.
    QTest::newRow("list that cannot be read")
        << refusedPack(all({requireDevice("/proc/self/mem"), sheetThere}), {png, "/proc/self/mem"},
                       typedFaces, 4, cannotReadListMessage("/proc/self/mem"), {"faces"})
               .withCheck(documentCutShort("faces"));
    QTest::newRow("standard input closed at the prompt")
        << refusedPack(all({sheetThere, listThere}), {}, QByteArray(), 5, emptyNameMessage);
    QTest::newRow("pack name of 300 characters") << refusedPack(
        all({sheetThere, listThere}), {}, QByteArray(300, 'n') + "\n", 3, documentUnopenableMessage);

    // Inputs inside the pack directory are never written over.
    QTest::newRow("list icondef.xml in the pack directory")
        << refusedPack(all({sheetThere, directory("faces"), file("faces/icondef.xml", workedExampleList)}),
                       {png, "faces/icondef.xml"}, typedFaces, 3, cannotWriteMessage("faces/icondef.xml"));
    QTest::newRow("list icondef.xml, pack named .")
        << refusedPack(all({sheetThere, file("icondef.xml", workedExampleList)}), {png, "icondef.xml"}, ".\n",
                       3, cannotWriteMessage("./icondef.xml"));
    QTest::newRow("list icondef.xml, pack named by its absolute path")
        << refusedPack(all({sheetThere, file("icondef.xml", workedExampleList)}), {png, "icondef.xml"}, "@\n",
                       3, cannotWriteMessage("@/icondef.xml"));
    QTest::newRow("list named through a symlink to icondef.xml in the pack")
        << refusedPack(all({sheetThere, directory("faces"), file("faces/icondef.xml", workedExampleList),
                            symbolicLink("codes.txt", "faces/icondef.xml")}),
                       {png, "codes.txt"}, typedFaces, 3, cannotWriteMessage("faces/icondef.xml"));
    // The document is opened before the first icon is refused, so it is made.
    QTest::newRow("picture 001.png in the pack directory")
        << refusedPack(all({directory("faces"), sheet("faces/001.png"), listThere}), {"faces/001.png", txt},
                       typedFaces, 3, cannotWriteMessage("faces/001.png"), {"faces/icondef.xml"});
    QTest::newRow("picture 002.png in the pack directory") << refusedPack(
        all({directory("faces"), sheet("faces/002.png"), listThere}), {"faces/002.png", txt}, typedFaces, 3,
        cannotWriteMessage("faces/002.png"), {"faces/icondef.xml", "faces/001.png"});
    QTest::newRow("picture 001.png, pack named .")
        << refusedPack(all({sheet("001.png"), listThere}), {"001.png", txt}, ".\n", 3,
                       cannotWriteMessage("./001.png"), {"icondef.xml"});
    // Other names of the inputs in the pack directory, and links: every
    // file of the pack is made anew at its name, so the inputs and any file
    // outside the pack stay as they are (the snapshot shows that).
    QTest::newRow("icondef.xml in the pack a symlink to the list")
        << converted(all({sheetThere, listThere, directory("faces"),
                          symbolicLink("faces/icondef.xml", "../smiles.txt")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("icondef.xml in the pack a hard link to the list")
        << converted(all({sheetThere, listThere, directory("faces"), hardLink("faces/icondef.xml", txt)}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("001.png in the pack a symlink to the picture")
        << converted(all({sheetThere, listThere, directory("faces"),
                          symbolicLink("faces/001.png", "../smiles.png")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("001.png in the pack a hard link to the picture")
        << converted(all({sheetThere, listThere, directory("faces"), hardLink("faces/001.png", png)}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("icondef.xml a symlink to a file outside the pack")
        << converted(all({sheetThere, listThere, directory("faces"), file("outside.xml", "keep me\n"),
                          symbolicLink("faces/icondef.xml", "../outside.xml")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("icondef.xml a symlink to /dev/full")
        << converted(all({requireDevice("/dev/full"), sheetThere, listThere, directory("faces"),
                          symbolicLink("faces/icondef.xml", "/dev/full")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    QTest::newRow("002.png a symlink to icondef.xml")
        << converted(all({sheetThere, listThere, directory("faces"),
                          symbolicLink("faces/002.png", "icondef.xml")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
    // A backup made with cp -al shares every file with the pack.
    QTest::newRow("pack hard-linked to a backup")
        << converted(all({sheetThere, listThere, directory("faces"), directory("backup"),
                          file("backup/icondef.xml", "old document\n"), file("backup/001.png", "old icon"),
                          hardLink("faces/icondef.xml", "backup/icondef.xml"),
                          hardLink("faces/001.png", "backup/001.png")}),
                     packHolds("faces", smallSheet, workedExampleDocument, 3));
}

void TestBadInput::packconvertBadInput()
{
    QFETCH(Case, row);
    runCase(converterPath, row, true);
}

// ---------------------------------------------------------------------------

void TestBadInput::crlfconvertBadInput_data()
{
    QTest::addColumn<Case>("row");

    const QByteArray text = "one\ntwo\n";
    QTest::newRow("input a directory")
        << crlfCase(all({directory("in"), file("out", "old\n")}), {"in", "out"}, 2);
    QTest::newRow("missing input, existing output")
        << crlfCase(file("out", "keep me\n"), {"missing", "out"}, 2);
    QTest::newRow("output a directory")
        << crlfCase(all({file("in", text), directory("out")}), {"in", "out"}, 3);
    QTest::newRow("output in a missing directory") << crlfCase(file("in", text), {"in", "nowhere/out"}, 3);
    QTest::newRow("output the input by the same name") << crlfCase(file("in", text), {"in", "in"}, 3);
    QTest::newRow("output the input by its absolute path") << crlfCase(file("in", text), {"in", "@/in"}, 3);
    QTest::newRow("output a symlink to the input")
        << crlfCase(all({file("in", text), symbolicLink("alias", "in")}), {"in", "alias"}, 3);
    QTest::newRow("output a hard link to the input")
        << crlfCase(all({file("in", text), hardLink("alias", "in")}), {"in", "alias"}, 3);
    QTest::newRow("output /dev/full")
        << crlfCase(all({requireDevice("/dev/full"), file("in", text)}), {"in", "/dev/full"}, 4);
}

void TestBadInput::crlfconvertBadInput()
{
    QFETCH(Case, row);
    runCase(crlfPath, row, false);
}

// ---------------------------------------------------------------------------

namespace {

// A sheet of cells that each hold a picture rather than noise: a gradient
// between two colours, a few translucent rectangles, a disc and scattered
// dots, all from a fixed seed.
QImage detailedSheet(const QSize &size, quint32 seed)
{
    QImage sheet(size, QImage::Format_ARGB32);
    QRandomGenerator generator(seed);
    const int side = size.width() / 16;
    for (int top = 0; top + side <= size.height(); top += side) {
        for (int left = 0; left + side <= size.width(); left += side) {
            const QRgb from = generator.generate() | 0xFF000000U;
            const QRgb to = generator.generate() | 0x80000000U;
            for (int y = 0; y < side; ++y) {
                auto *line = reinterpret_cast<QRgb *>(sheet.scanLine(top + y)) + left;
                for (int x = 0; x < side; ++x) {
                    const int t = (x + y) * 255 / (2 * side - 2);
                    const auto blend = [t](int a, int b) { return (a * (255 - t) + b * t) / 255; };
                    line[x] = qRgba(blend(qRed(from), qRed(to)), blend(qGreen(from), qGreen(to)),
                                    blend(qBlue(from), qBlue(to)), blend(qAlpha(from), qAlpha(to)));
                }
            }
            const int rectangles = 2 + generator.bounded(4);
            for (int r = 0; r < rectangles; ++r) {
                const int x0 = generator.bounded(side), y0 = generator.bounded(side);
                const int x1 = x0 + generator.bounded(side - x0), y1 = y0 + generator.bounded(side - y0);
                const QRgb colour = generator.generate();
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x)
                        sheet.setPixel(left + x, top + y, colour);
                }
            }
            const int cx = generator.bounded(side), cy = generator.bounded(side);
            const int radius = 2 + generator.bounded(side / 3);
            const QRgb disc = generator.generate() | 0xFF000000U;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                        sheet.setPixel(left + x, top + y, disc);
                }
            }
            for (int dot = 0; dot < side; ++dot)
                sheet.setPixel(left + generator.bounded(side), top + generator.bounded(side),
                               generator.generate());
        }
    }
    return sheet;
}

// Room beyond the decoded sheet: the program and Qt's libraries, the cells
// and encoded icons of one batch, and per encoding thread its stack (8 MiB)
// and a malloc arena (glibc reserves 64 MiB of address space for each).
// Measured with two threads: the run needs 80 MiB when squeezed (78 fail) and
// peaks at the sheet + 206 MiB when not; 256 MiB clears that peak, so the
// limit never squeezes a sound run, yet a run holding a few more copies of the
// sheet fails. Each thread beyond two adds its reservations.
qint64 memoryMarginMiB()
{
    const qint64 threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return 256 + 72 * qMax<qint64>(0, threads - 2);
}

} // namespace

void TestBadInput::largePackUnderMemoryLimit()
{
    // 16 x 500 cells of 32 pixels.
    const QSize size(512, 16000);
    const int icons = 8000;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage drawn = detailedSheet(size, 424242);
    QVERIFY(writeFile(dir.filePath(png), pngOf(drawn)));
    QByteArray list;
    QList<QByteArrayList> codes;
    for (int k = 1; k <= icons; ++k) {
        const QByteArray n = QByteArray::number(k);
        list += "k" + n + "\t:" + n + ":\n";
        codes << QByteArrayList{"k" + n, ":" + n + ":", "k" + n};
    }
    QVERIFY(writeFile(dir.filePath(txt), list));

    const qint64 sheetBytes = qint64(size.width()) * size.height() * 4;
    Launch launch;
    launch.program = converterPath;
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("big\n");
    launch.watchMemory = true;
    launch.timeoutMs = 600000;
    if (memoryLimitsApply)
        launch.memoryLimitKiB = sheetBytes / 1024 + memoryMarginMiB() * 1024;
    else
        qInfo("sanitizer build: run without the memory limit");
    const Run run = runProgram(launch);
    qInfo("limit %lld KiB (sheet %lld KiB + margin %lld MiB); VmPeak %lld KiB, VmHWM %lld KiB",
          launch.memoryLimitKiB, sheetBytes / 1024, memoryMarginMiB(), run.vmPeakKiB, run.vmHwmKiB);

    QVERIFY2(run.finished, qPrintable(describe(run)));
    QVERIFY2(run.exitCode == 0,
             qPrintable(QStringLiteral("exit code %1, expected 0\n").arg(run.exitCode) + describe(run)));
    const QString console = consoleMismatch(run.out, namePrompt);
    QVERIFY2(console.isEmpty(), qPrintable(console));
    const QString packPath = dir.filePath(QStringLiteral("big"));
    const QString document =
        bytesMismatch(readFile(packPath + QStringLiteral("/icondef.xml")), documentOf("big", codes));
    QVERIFY2(document.isEmpty(), qPrintable(document));
    const QString entries = packEntriesMismatch(packPath, icons);
    QVERIFY2(entries.isEmpty(), qPrintable(entries));
    const QString pixels = iconsMismatch(packPath, drawn, icons);
    QVERIFY2(pixels.isEmpty(), qPrintable(pixels));
}

// Short of memory anywhere (loading, converting, on an encoding thread), a
// run ends with a message and a non-zero exit code, never with a crash or an
// abort; and a run that ends with 0 has written the whole pack.
void TestBadInput::largePackShortOfMemory()
{
    if (!memoryLimitsApply)
        QSKIP("sanitizer build: no address space limit can hold it");
    const QSize size(512, 8000); // 4000 cells of 32 pixels, 16 MB decoded
    const int icons = 4000;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    const QImage drawn = detailedSheet(size, 77);
    QVERIFY(writeFile(dir.filePath(png), pngOf(drawn)));
    QByteArray list;
    for (int k = 1; k <= icons; ++k)
        list += "k" + QByteArray::number(k) + "\n";
    QVERIFY(writeFile(dir.filePath(txt), list));

    int started = 0;
    int failed = 0;
    for (qint64 limitMiB = 64; limitMiB <= 192; limitMiB += 8) {
        Launch launch;
        launch.program = converterPath;
        launch.workingDirectory = dir.path();
        launch.memoryLimitKiB = limitMiB * 1024;
        // Below some limit the program's libraries cannot even be loaded;
        // that is the system's failure, not the program's.
        launch.arguments = QStringList{QStringLiteral("-h")};
        const Run help = runProgram(launch);
        if (!help.finished || help.exitCode != 0)
            continue;
        ++started;

        QDir(dir.filePath(QStringLiteral("big"))).removeRecursively();
        launch.arguments.clear();
        launch.input = QByteArray("big\n");
        const Run run = runProgram(launch);
        const QString where = QStringLiteral("under %1 MiB: ").arg(limitMiB);
        QVERIFY2(run.finished, qPrintable(where + describe(run)));
        QVERIFY2(!run.err.contains("terminate called"), qPrintable(where + describe(run)));
        if (run.exitCode == 0) {
            const QString entries = packEntriesMismatch(dir.filePath(QStringLiteral("big")), icons);
            QVERIFY2(entries.isEmpty(), qPrintable(where + entries));
            continue;
        }
        ++failed;
        const bool told = run.err.startsWith("packconvert: ") || run.out.contains("Can't");
        QVERIFY2(told, qPrintable(where + QStringLiteral("no message\n") + describe(run)));
    }
    qInfo("%d limits let the program start, %d of those runs ran short of memory", started, failed);
    // The sweep must reach limits that a conversion cannot live with.
    QVERIFY(failed > 0);
}

// Names for several runs in one file: each run takes its own line and leaves
// the next for the next run.
void TestBadInput::namesForConsecutiveRuns()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir dir(temp.path());
    QVERIFY(writeFile(dir.filePath(png), pngOf(noiseSheet(smallSheet))));
    QVERIFY(writeFile(dir.filePath(txt), workedExampleList));

    Launch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("\"$0\" && \"$0\""), converterPath};
    launch.workingDirectory = dir.path();
    launch.input = QByteArray("first\nsecond\n");
    const Run run = runProgram(launch);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    for (const char *pack : {"first", "second"}) {
        const QByteArray document = readFile(dir.filePath(QString::fromLatin1(pack) + "/icondef.xml"));
        const QByteArray expected = documentOf(pack, {{":-)", ":)", ":-)"}, {":-("}, {"&lt;3"}});
        const QString mismatch = bytesMismatch(document, expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QString::fromLatin1(pack) + QStringLiteral(": ") + mismatch));
    }
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
