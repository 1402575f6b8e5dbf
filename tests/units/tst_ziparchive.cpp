// SPDX-License-Identifier: MIT
// Reading smile files out of a jar. Every jar is written here with libzip's
// writing API; damage is done byte by byte at offsets taken from the
// archive's own records (end of central directory, central and local headers).

#include "e2esupport.h"
#include "inputs/inputfile.h"
#include "inputs/ziparchive.h"
#include "jarsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

using support::jarOf;
using Entry = support::JarEntry;
using Entries = support::JarEntries;

Entries oneEntry(const QByteArray &data, bool deflated)
{
    return {{QStringLiteral("images/smiles.txt"), data, deflated}};
}

// libzip removes an archive that would hold nothing, so the empty one is
// written by hand: an end of central directory record and nothing else.
QByteArray emptyArchive()
{
    return QByteArrayLiteral("PK\x05\x06") + QByteArray(18, '\0');
}

// The archive with a comment after its end record, as some tools write one.
QByteArray withComment(QByteArray jar, const QByteArray &comment)
{
    const qsizetype lengthAt = jar.size() - 2;
    jar[lengthAt] = char(comment.size() & 0xFF);
    jar[lengthAt + 1] = char(comment.size() >> 8);
    return jar + comment;
}

// Text whose deflated form has no long runs, so that a damaged byte always
// lands in real compressed data.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (char &byte : bytes) {
        state = support::mixed(state + 1);
        byte = char('a' + state % 26);
    }
    return bytes;
}

quint32 littleEndian(const QByteArray &bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes.at(at + i));
    return value;
}

void putLittleEndian32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Offsets of the records of the archive's first entry (the jars here carry no
// archive comment, so the end record is the last 22 bytes).
struct Layout
{
    qsizetype endRecord;
    qsizetype centralHeader; // of the first entry
    qsizetype localHeader;
    qsizetype data;
};

Layout layoutOf(const QByteArray &jar)
{
    Layout layout{};
    layout.endRecord = jar.size() - 22;
    layout.centralHeader = littleEndian(jar, layout.endRecord + 16, 4);
    layout.localHeader = littleEndian(jar, layout.centralHeader + 42, 4);
    layout.data = layout.localHeader + 30 + littleEndian(jar, layout.localHeader + 26, 2)
        + littleEndian(jar, layout.localHeader + 28, 2);
    return layout;
}

using Damage = std::function<QByteArray(QByteArray)>;

Damage addingTo32(qsizetype Layout::*record, qsizetype offset, qint64 delta)
{
    return [=](QByteArray jar) {
        const qsizetype at = layoutOf(jar).*record + offset;
        putLittleEndian32(jar, at, quint32(qint64(littleEndian(jar, at, 4)) + delta));
        return jar;
    };
}

Damage flippingByte(qsizetype Layout::*record, qsizetype offset)
{
    return [=](QByteArray jar) {
        jar[layoutOf(jar).*record + offset] ^= char(0x5A);
        return jar;
    };
}

// Resident memory of this process, from the kernel's own count.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Everything a device delivers, read `chunk` bytes at a time until read()
// gives 0 or -1, with what the device said along the way.
struct Reading
{
    QByteArray data;
    bool failed = false;
    bool cleanEndClaimed = false; // atEnd() while hasFailed() said no, before read() gave 0
};

Reading readThrough(ZipEntryDevice &device, qint64 chunk)
{
    Reading reading;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        if (device.atEnd() && !device.hasFailed())
            reading.cleanEndClaimed = true;
        const qint64 count = device.read(buffer.data(), chunk);
        if (count < 0) {
            reading.failed = true;
            return reading;
        }
        if (count == 0)
            return reading;
        reading.data.append(buffer.constData(), count);
    }
}

// The archive as the program opens it: the file opened once, the jar read
// through a descriptor of its own from where it begins, the file closed
// again at once (the archive outlives it).
Reasoned<std::unique_ptr<ZipArchive>> openJar(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Reason{file.errorString()};
    const std::optional<qint64> start = jarStartIn(file);
    if (!start)
        return Reason{QStringLiteral("taken for no jar")};
    return ZipArchive::open(file, *start);
}

// The whole entry as the program reads a picture out of a jar: to its end,
// where the CRC and the size are checked.
Reasoned<QByteArray> readEntry(ZipArchive &archive, const QString &entry, quint64 maxSize)
{
    Reasoned<std::unique_ptr<ZipEntryDevice>> device = archive.openEntry(entry, maxSize);
    return device ? readAtMost(**device, qint64(maxSize)) : device.failure();
}

template <typename T>
QString reasonOf(const Reasoned<T> &result)
{
    return result ? QString() : result.failure().text;
}

// The bytes read, or none.
QByteArray orNone(const Reasoned<QByteArray> &read)
{
    return read ? *read : QByteArray();
}

// The same for the tests that only want the archive or why not.
std::unique_ptr<ZipArchive> archiveAt(const QString &path, QString *error = nullptr)
{
    Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(path);
    if (archive)
        return std::move(*archive);
    if (error)
        *error = archive.failure().text;
    return nullptr;
}

// An entry opened with no limit of ours, or why not.
std::unique_ptr<ZipEntryDevice> entryOf(ZipArchive &archive, const QString &entry, QString *error = nullptr)
{
    Reasoned<std::unique_ptr<ZipEntryDevice>> device = archive.openEntry(entry, quint64(1) << 40);
    if (device)
        return std::move(*device);
    if (error)
        *error = device.failure().text;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class ZipArchiveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jarStart_data();
    void jarStart();
    void openFails_data();
    void openFails();
    void entryCountBound_data();
    void entryCountBound();
    void fromBytesTakesOnlyJars_data();
    void fromBytesTakesOnlyJars();
    void findSmileEntry_data();
    void findSmileEntry();
    void sameNameTwice();
    void noEntryReason_data();
    void noEntryReason();
    void entryOverLimit();
    void readInPlace();
    void readEntryWhole();
    void readsEntry_data();
    void readsEntry();
    void textStreamReadsEveryLineOnce_data();
    void textStreamReadsEveryLineOnce();
    void damagedEntryFailsToRead_data();
    void damagedEntryFailsToRead();
    void unopenableEntry_data();
    void unopenableEntry();
    void largeEntryStreamsInBoundedBuffer();
    void deviceOutlivesArchive();

private:
    QString writeInput(const QString &name, const QByteArray &content);

    QTemporaryDir directory;
    QByteArray sampleJar;
};

QString ZipArchiveTest::writeInput(const QString &name, const QByteArray &content)
{
    const QString path = directory.filePath(name);
    return support::writeFile(path, content) ? path : QString();
}

void ZipArchiveTest::initTestCase()
{
    QVERIFY(directory.isValid());
    sampleJar =
        jarOf({{QStringLiteral("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\n"},
               {QStringLiteral("images/smiles.txt"), ":-)\t:)\n:-(\n<3\n"},
               {QStringLiteral("images/smiles.png"), support::pngSignature() + noise(300, 1), false}});
    QVERIFY(!sampleJar.isEmpty());
}

void ZipArchiveTest::jarStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("start"); // -1: no jar

    const QByteArray stub("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n");
    QTest::newRow("jar") << sampleJar << qint64(0);
    QTest::newRow("empty archive") << emptyArchive() << qint64(0);
    QTest::newRow("local signature, garbage after") << QByteArray("PK\x03\x04" + noise(100, 2)) << qint64(0);
    QTest::newRow("PNG") << QByteArray(support::pngSignature() + noise(50, 3)) << qint64(-1);
    QTest::newRow("text") << QByteArray(":-)\t:)\n") << qint64(-1);
    QTest::newRow("empty file") << QByteArray("") << qint64(-1);
    QTest::newRow("three bytes of a signature") << QByteArray("PK\x03") << qint64(-1);
    QTest::newRow("jar behind a shell stub") << stub + sampleJar << qint64(stub.size());
    QTest::newRow("jar with a comment behind a stub")
        << stub + withComment(sampleJar, "built by hand") << qint64(stub.size());
    QTest::newRow("picture behind which a jar's end record stands, alone")
        << QByteArray(support::pngSignature() + noise(50, 3)) + sampleJar.right(22) << qint64(-1);
    // Shorter than an end record: nothing to search, and an end record's
    // signature near the end is no archive.
    QTest::newRow("a few bytes ending in an end record's signature")
        << QByteArray("#!PK\x05\x06", 7) << qint64(-1);
    QTest::newRow("stub jar with its end record cut off") << stub + sampleJar.chopped(1) << qint64(-1);
    QTest::newRow("ZIP64 jar behind a shell stub")
        << stub + support::withZip64EndRecord(sampleJar, 3, 3) << qint64(stub.size());
    QByteArray zip64Elsewhere = support::withZip64EndRecord(sampleJar, 3, 3);
    zip64Elsewhere[zip64Elsewhere.size() - 22 - 20 + 8] = char(1); // the locator names another place
    QTest::newRow("ZIP64 locator pointing elsewhere, behind a stub") << stub + zip64Elsewhere << qint64(-1);
}

void ZipArchiveTest::jarStart()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, start);

    QFile file(writeInput("input", content));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(1));
    QCOMPARE(jarStartIn(file).value_or(-1), start);
    QCOMPARE(file.pos(), qint64(1)); // left where it stood
    if (start < 0 || !content.contains(sampleJar.chopped(2)))
        return;
    // Entries read from a stub jar as from the jar alone.
    const Reasoned<std::unique_ptr<ZipArchive>> archive = ZipArchive::open(file, start);
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    if (content.endsWith(emptyArchive()))
        return;
    const Reasoned<QString> entry = (*archive)->findSmileEntry(QStringLiteral("smiles.txt"));
    QVERIFY2(entry, qPrintable(reasonOf(entry)));
    QCOMPARE(orNone(readEntry(**archive, *entry, 1 << 20)), QByteArray(":-)\t:)\n:-(\n<3\n"));
}

// What the archive reader does with a file taken for a jar that is no
// archive it can read: refuse it with a reason, never crash. How libzip
// judges a damaged central directory is libzip's business; a few files it
// refuses stand for them all.
void ZipArchiveTest::openFails_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("truncated to half") << sampleJar.left(sampleJar.size() / 2);
    QTest::newRow("local signature, garbage after") << QByteArray("PK\x03\x04" + noise(300, 4));
    QByteArray badDirectory = sampleJar;
    badDirectory[layoutOf(sampleJar).centralHeader + 46] = 'X';   // in the first name
    badDirectory[layoutOf(sampleJar).endRecord + 10] = char(200); // entries claimed
    QTest::newRow("more entries claimed than the directory holds") << badDirectory;
}

void ZipArchiveTest::openFails()
{
    QFETCH(QByteArray, content);

    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(writeInput("damaged.jar", content));
    QVERIFY(!archive);
    QVERIFY2(!archive.failure().text.isEmpty(), "no reason given");
    // The same bytes in memory, as from a pipe.
    const Reasoned<std::unique_ptr<ZipArchive>> fromPipe = ZipArchive::fromBytes(content);
    QVERIFY(!fromPipe);
    QCOMPARE(fromPipe.failure().text, archive.failure().text);
}

void ZipArchiveTest::entryCountBound_data()
{
    QTest::addColumn<quint64>("onThisDisk");
    QTest::addColumn<quint64>("inAll");
    QTest::addColumn<quint64>("refusedAt"); // 0: not refused for its count

    QTest::newRow("ZIP64 record with the real count") << quint64(3) << quint64(3) << quint64(0);
    QTest::newRow("65535 declared") << quint64(65535) << quint64(65535) << quint64(0);
    QTest::newRow("65536 declared") << quint64(65536) << quint64(65536) << quint64(65536);
    QTest::newRow("65536 in all, 3 on this disk") << quint64(3) << quint64(65536) << quint64(65536);
    QTest::newRow("65536 on this disk, 3 in all") << quint64(65536) << quint64(3) << quint64(65536);
    QTest::newRow("three million declared") << quint64(3000000) << quint64(3000000) << quint64(3000000);
    QTest::newRow("2^63 declared") << quint64(1) << (quint64(1) << 63) << (quint64(1) << 63);
}

// The central directory's entry count is read from the end records before
// libzip sees the archive, which takes memory for every entry declared: a
// jar of a few hundred bytes may declare millions. Refused at the bound, in
// a file, behind a stub and from a pipe alike; within it, libzip judges.
void ZipArchiveTest::entryCountBound()
{
    QFETCH(quint64, onThisDisk);
    QFETCH(quint64, inAll);
    QFETCH(quint64, refusedAt);

    const QByteArray jar = support::withZip64EndRecord(sampleJar, onThisDisk, inAll);
    const QString bound =
        QStringLiteral("the jar declares %1 entries, more than the 65535 a jar is read with");
    const QByteArray stub("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n");
    const Reasoned<std::unique_ptr<ZipArchive>> opened[] = {openJar(writeInput("count.jar", jar)),
                                                            openJar(writeInput("stubbed.jar", stub + jar)),
                                                            ZipArchive::fromBytes(jar)};
    for (const Reasoned<std::unique_ptr<ZipArchive>> &archive : opened) {
        if (refusedAt > 0) {
            QVERIFY(!archive);
            QCOMPARE(archive.failure().text, bound.arg(refusedAt));
            QVERIFY(archive.failure().overBound);
        } else if (onThisDisk == 3) {
            QVERIFY2(archive, qPrintable(reasonOf(archive)));
            QCOMPARE(orNone(readEntry(**archive, QStringLiteral("images/smiles.txt"), 1 << 20)),
                     QByteArray(":-)\t:)\n:-(\n<3\n"));
        } else {
            // libzip finds far fewer entries than declared.
            QVERIFY(!archive);
            QVERIFY(!archive.failure().overBound);
            QVERIFY2(!archive.failure().text.contains("65535"), qPrintable(archive.failure().text));
        }
    }
}

void ZipArchiveTest::fromBytesTakesOnlyJars_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("text") << QByteArray(":-)\t:)\n");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("jar behind a prefix") << QByteArray("#!/bin/sh\n" + sampleJar);
}

// What comes through a pipe is taken for a jar by its start alone.
void ZipArchiveTest::fromBytesTakesOnlyJars()
{
    QFETCH(QByteArray, content);

    const Reasoned<std::unique_ptr<ZipArchive>> archive = ZipArchive::fromBytes(content);
    QVERIFY(!archive);
    QCOMPARE(archive.failure().text, QStringLiteral("not a ZIP archive"));
}

void ZipArchiveTest::findSmileEntry_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected"); // null: none

    const QString none;
    const QStringList atImages{"META-INF/MANIFEST.MF", "images/smiles.png", "images/smiles.txt"};
    QTest::newRow("list at images/") << atImages << "smiles.txt"
                                     << "images/smiles.txt";
    QTest::newRow("picture at images/") << atImages << "smiles.png"
                                        << "images/smiles.png";
    QTest::newRow("images/ preferred over another path")
        << QStringList{"a/smiles.txt", "images/smiles.txt", "b/smiles.txt"} << "smiles.txt"
        << "images/smiles.txt";
    QTest::newRow("the one at another path")
        << QStringList{"res/pack/smiles.txt", "res/pack/smiles.png"} << "smiles.txt"
        << "res/pack/smiles.txt";
    QTest::newRow("the one at the root") << QStringList{"smiles.txt"} << "smiles.txt"
                                         << "smiles.txt";
    QTest::newRow("the one under a nested images/") << QStringList{"x/images/smiles.txt"} << "smiles.txt"
                                                    << "x/images/smiles.txt";
    QTest::newRow("two at other paths: none")
        << QStringList{"a/smiles.txt", "b/smiles.txt", "images/smiles.png"} << "smiles.txt" << none;
    QTest::newRow("list missing") << QStringList{"images/smiles.png"} << "smiles.txt" << none;
    QTest::newRow("case differs in the file name")
        << QStringList{"images/Smiles.txt"} << "smiles.txt" << none;
    QTest::newRow("case differs in the directory: an entry elsewhere")
        << QStringList{"IMAGES/smiles.txt"} << "smiles.txt"
        << "IMAGES/smiles.txt";
    QTest::newRow("names that only contain the file name")
        << QStringList{"images/smiles.txt.bak", "images/mysmiles.txt", "smiles.txt/readme"} << "smiles.txt"
        << none;
    QTest::newRow("a directory of that name does not count")
        << QStringList{"images/smiles.txt/", "other/smiles.txt"} << "smiles.txt"
        << "other/smiles.txt";
    QTest::newRow("backslash as a Windows tool writes it")
        << QStringList{"images\\smiles.txt"} << "smiles.txt"
        << "images\\smiles.txt";
    QTest::newRow("backslashes at another path")
        << QStringList{"res\\pack\\smiles.txt", "res\\pack\\smiles.png"} << "smiles.txt"
        << "res\\pack\\smiles.txt";
    QTest::newRow("backslash in images/ preferred over another path")
        << QStringList{"a/smiles.txt", "images\\smiles.txt"} << "smiles.txt"
        << "images\\smiles.txt";
    QTest::newRow("backslash at the end of a name: no file")
        << QStringList{"images\\smiles.txt\\"} << "smiles.txt" << none;
    QTest::newRow("non-ASCII directory")
        << QStringList{QString::fromUtf8("bilder/\u00e4\u263a/smiles.txt")} << "smiles.txt"
        << QString::fromUtf8("bilder/\u00e4\u263a/smiles.txt");
    QTest::newRow("parent-directory name is only a name") << QStringList{"../smiles.txt"} << "smiles.txt"
                                                          << "../smiles.txt";
    QTest::newRow("absolute name is only a name") << QStringList{"/images/smiles.txt"} << "smiles.txt"
                                                  << "/images/smiles.txt";
    QTest::newRow("empty archive") << QStringList{} << "smiles.txt" << none;
}

// libzip writes no two entries of one name, so the second is renamed in
// place: the names are equally long, and no CRC covers them.
void ZipArchiveTest::sameNameTwice()
{
    QByteArray jar = jarOf({{"images/smiles.txt", "first\n"}, {"images/smiles.tx#", "second\n"}});
    QCOMPARE(jar.count("images/smiles.tx#"), 2); // local and central header
    jar.replace("images/smiles.tx#", "images/smiles.txt");
    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(writeInput("twice.jar", jar));
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    const Reasoned<QString> entry = (*archive)->findSmileEntry(QStringLiteral("smiles.txt"));
    QVERIFY(!entry);
    QCOMPARE(
        entry.failure().text,
        QStringLiteral("the jar holds 2 entries named smiles.txt: images/smiles.txt, images/smiles.txt"));
}

void ZipArchiveTest::noEntryReason_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("reason");

    QTest::newRow("none at all") << QStringList{"images/smiles.png"}
                                 << "the jar holds no entry named smiles.txt";
    QTest::newRow("one in another case")
        << QStringList{"Images/Smiles.txt", "images/smiles.png"}
        << "the jar holds no entry named smiles.txt, only Images/Smiles.txt, whose name differs in case";
    QTest::newRow("two in other cases")
        << QStringList{"a/SMILES.TXT", "b\\Smiles.txt"}
        << "the jar holds no entry named smiles.txt, only a/SMILES.TXT, b\\Smiles.txt, whose name differs "
           "in case";
    QTest::newRow("two at other paths")
        << QStringList{"a/smiles.txt", "b\\smiles.txt"}
        << "the jar holds 2 entries named smiles.txt: a/smiles.txt, b\\smiles.txt";
}

// Names are compared exactly; the reason names what the user may have meant.
void ZipArchiveTest::noEntryReason()
{
    QFETCH(QStringList, names);
    QFETCH(QString, reason);

    Entries entries;
    for (const QString &name : names)
        entries.append({name, "x"});
    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(writeInput("reason.jar", jarOf(entries)));
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    const Reasoned<QString> entry = (*archive)->findSmileEntry(QStringLiteral("smiles.txt"));
    QVERIFY(!entry);
    QCOMPARE(entry.failure().text, reason);
}

// The whole entry or nothing: a damaged byte anywhere fails the CRC at the end.
void ZipArchiveTest::readEntryWhole()
{
    const QByteArray content = noise(5000, 9);
    const QByteArray jar = jarOf(oneEntry(content, false));
    const QString entry = QStringLiteral("images/smiles.txt");
    const Reasoned<std::unique_ptr<ZipArchive>> whole = openJar(writeInput("whole.jar", jar));
    QVERIFY2(whole, qPrintable(reasonOf(whole)));
    QCOMPARE(orNone(readEntry(**whole, entry, 1 << 20)), content);
    QVERIFY(!readEntry(**whole, entry, 4999));

    QByteArray damaged = jar;
    const qsizetype last = damaged.indexOf(content) + content.size() - 1;
    damaged[last] = char(damaged.at(last) ^ 0x20);
    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(writeInput("damaged.jar", damaged));
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    const Reasoned<QByteArray> read = readEntry(**archive, entry, 1 << 20);
    QVERIFY(!read);
    QVERIFY(!read.failure().text.isEmpty());
}

// An entry declared larger than the limit is refused before a byte of it is
// inflated, however well it compresses (bzip2 of line ends, here).
void ZipArchiveTest::entryOverLimit()
{
    const quint64 limit = 1 << 20;
    const QByteArray lineEnds(limit + 1, '\n');
    const QByteArray jar = jarOf({{QStringLiteral("images/smiles.txt"), lineEnds, true, ZIP_CM_BZIP2}});
    QVERIFY(!jar.isEmpty());
    QVERIFY(jar.size() < 1000);
    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(writeInput("bzip2.jar", jar));
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    const QString entry = QStringLiteral("images/smiles.txt");
    const auto over = (*archive)->openEntry(entry, limit);
    QVERIFY(!over);
    QCOMPARE(over.failure().text,
             QStringLiteral("it inflates to 1048577 bytes, more than the 1 MiB a smile file is read to"));
    // Told as data, so that the caller need not ask the size again.
    QVERIFY(over.failure().overBound);
    QVERIFY(!readEntry(**archive, entry, limit));
    QCOMPARE(orNone(readEntry(**archive, entry, limit + 1)), lineEnds);
}

// A jar on disk is read where it lies: one behind 2 GiB of nothing (a hole
// in the file, which costs no disk) opens and reads with a few megabytes.
void ZipArchiveTest::readInPlace()
{
    const qint64 prefix = qint64(2) << 30;
    const QString path = directory.filePath(QStringLiteral("far.jar"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(prefix));
        QVERIFY(file.seek(prefix));
        QCOMPARE(file.write(sampleJar), qint64(sampleJar.size()));
    }
    const qint64 residentBefore = residentKiB();
    const Reasoned<std::unique_ptr<ZipArchive>> archive = openJar(path);
    QVERIFY2(archive, qPrintable(reasonOf(archive)));
    QCOMPARE(orNone(readEntry(**archive, QStringLiteral("images/smiles.txt"), 1 << 20)),
             QByteArray(":-)\t:)\n:-(\n<3\n"));
    QVERIFY2(residentKiB() - residentBefore < 16 * 1024,
             qPrintable(QStringLiteral("%1 KiB more resident").arg(residentKiB() - residentBefore)));
    QFile::remove(path);
}

void ZipArchiveTest::findSmileEntry()
{
    QFETCH(QStringList, names);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);

    Entries entries;
    for (const QString &name : names)
        entries.append(
            {name, name.endsWith(QLatin1Char('/')) ? QByteArray() : "content of " + name.toUtf8()});
    const QByteArray jar = entries.isEmpty() ? emptyArchive() : jarOf(entries);
    QVERIFY(!jar.isEmpty());
    QString error;
    const std::unique_ptr<ZipArchive> archive = archiveAt(writeInput("find.jar", jar), &error);
    QVERIFY2(archive, qPrintable(error));

    const Reasoned<QString> found = archive->findSmileEntry(fileName);
    if (expected.isNull()) {
        QVERIFY2(!found, qPrintable(found ? *found : QString()));
        return;
    }
    QVERIFY2(found, qPrintable(reasonOf(found)));
    QCOMPARE(*found, expected);
    const QByteArray content = "content of " + expected.toUtf8();
    QCOMPARE(archive->uncompressedSize(*found), quint64(content.size()));
    const std::unique_ptr<ZipEntryDevice> device = entryOf(*archive, *found, &error);
    QVERIFY2(device, qPrintable(error));
    QCOMPARE(device->readAll(), content);
}

void ZipArchiveTest::readsEntry_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<qint64>("chunk");

    const QByteArray list = ":-)\t:)\n:-(\n<3\n";
    const QByteArray big = noise(300 * 1024, 5);
    for (const bool deflated : {false, true}) {
        const char *method = deflated ? "deflated" : "stored";
        QTest::addRow("empty, %s", method) << QByteArray("") << deflated << qint64(4096);
        QTest::addRow("list, %s, byte by byte", method) << list << deflated << qint64(1);
        QTest::addRow("list, %s, at once", method) << list << deflated << qint64(1 << 20);
        for (const qint64 chunk : {qint64(1), qint64(1000), qint64(16384), qint64(1 << 20)})
            QTest::addRow("300 KiB, %s, %lld at a time", method, chunk) << big << deflated << chunk;
    }
}

void ZipArchiveTest::readsEntry()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, deflated);
    QFETCH(qint64, chunk);

    const QByteArray jar = jarOf(oneEntry(content, deflated));
    QVERIFY(!jar.isEmpty());
    QString error;
    const std::unique_ptr<ZipArchive> archive = archiveAt(writeInput("read.jar", jar), &error);
    QVERIFY2(archive, qPrintable(error));
    const QString entry = QStringLiteral("images/smiles.txt");
    QCOMPARE(archive->uncompressedSize(entry), quint64(content.size()));
    const std::unique_ptr<ZipEntryDevice> device = entryOf(*archive, entry, &error);
    QVERIFY2(device, qPrintable(error));
    QVERIFY(device->isSequential());
    QVERIFY(device->isReadable());
    QVERIFY(!device->isWritable());

    const Reading reading = readThrough(*device, chunk);
    QVERIFY2(!reading.failed, qPrintable(device->errorString()));
    QVERIFY(reading.data == content);
    QVERIFY(device->atEnd());
    QVERIFY(!device->hasFailed());
    QCOMPARE(device->read(1), QByteArray()); // and stays at its end
}

void ZipArchiveTest::textStreamReadsEveryLineOnce_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("last line ended") << QByteArray(":-)\t:)\n:-(\n<3\n");
    QTest::newRow("last line open") << QByteArray(":-)\t:)\n:-(\n<3");
    QTest::newRow("empty") << QByteArray("");
    QByteArray many;
    for (int line = 0; line < 20000; ++line)
        many += "code" + QByteArray::number(line) + "\t:" + QByteArray::number(line % 7) + "\n";
    QTest::newRow("20000 lines, beyond any buffer") << many;
}

// The list is read line by line until atEnd(), as from a file; a device that
// reported its end late would add an empty line, and one that reported it
// early would drop lines.
void ZipArchiveTest::textStreamReadsEveryLineOnce()
{
    QFETCH(QByteArray, content);

    QString error;
    const std::unique_ptr<ZipArchive> archive =
        archiveAt(writeInput("lines.jar", jarOf(oneEntry(content, true))), &error);
    QVERIFY2(archive, qPrintable(error));
    const std::unique_ptr<ZipEntryDevice> device = entryOf(*archive, QStringLiteral("images/smiles.txt"));
    QVERIFY(device);
    QTextStream stream(device.get());
    QStringList lines;
    while (!stream.atEnd())
        lines.append(stream.readLine());

    QFile file(writeInput("lines.txt", content));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream fromFile(&file);
    QStringList expected;
    while (!fromFile.atEnd())
        expected.append(fromFile.readLine());
    QVERIFY(!device->hasFailed());
    QCOMPARE(lines.size(), expected.size());
    QCOMPARE(lines, expected);
}

void ZipArchiveTest::damagedEntryFailsToRead_data()
{
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<Damage>("damage");

    // Byte offsets within the records: central header CRC 16, compressed size
    // 20, uncompressed size 24; local header name length 26.
    QTest::newRow("stored data byte changed: CRC mismatch") << false << flippingByte(&Layout::data, 5000);
    QTest::newRow("stored, last data byte changed") << false << flippingByte(&Layout::data, 9999);
    QTest::newRow("deflated data byte changed") << true << flippingByte(&Layout::data, 2000);
    QTest::newRow("stored, CRC recorded wrong") << false << addingTo32(&Layout::centralHeader, 16, 1);
    QTest::newRow("deflated, CRC recorded wrong") << true << addingTo32(&Layout::centralHeader, 16, 1);
    QTest::newRow("deflated data cut short") << true << addingTo32(&Layout::centralHeader, 20, -500);
    QTest::newRow("stored data cut short") << false << Damage([](QByteArray jar) {
        return addingTo32(&Layout::centralHeader, 24,
                          -500)(addingTo32(&Layout::centralHeader, 20, -500)(jar));
    });
    QTest::newRow("local header's name length wrong: data read from the wrong place")
        << true << flippingByte(&Layout::localHeader, 26);
    QTest::newRow("deflated, declared one byte longer") << true << addingTo32(&Layout::centralHeader, 24, 1);
    QTest::newRow("deflated, declared one byte shorter")
        << true << addingTo32(&Layout::centralHeader, 24, -1);
    QTest::newRow("stored, declared one byte shorter") << false << addingTo32(&Layout::centralHeader, 24, -1);
}

void ZipArchiveTest::damagedEntryFailsToRead()
{
    QFETCH(bool, deflated);
    QFETCH(Damage, damage);

    const QByteArray content = noise(10000, 6);
    const QByteArray jar = jarOf(oneEntry(content, deflated));
    QVERIFY(!jar.isEmpty());
    QString error;
    const std::unique_ptr<ZipArchive> archive = archiveAt(writeInput("damaged.jar", damage(jar)), &error);
    QVERIFY2(archive, qPrintable(error));

    for (const qint64 chunk : {qint64(1000), qint64(1 << 20)}) {
        const std::unique_ptr<ZipEntryDevice> device =
            entryOf(*archive, QStringLiteral("images/smiles.txt"), &error);
        QVERIFY2(device, qPrintable(error));
        const Reading reading = readThrough(*device, chunk);
        QVERIFY2(reading.failed,
                 qPrintable(QStringLiteral("read %1 bytes without a failure, %2")
                                .arg(reading.data.size())
                                .arg(reading.data == content ? "all right" : "wrong")));
        QVERIFY(!reading.cleanEndClaimed);
        QVERIFY(device->hasFailed());
        QVERIFY2(device->errorString() != QBuffer().errorString(), "no reason given");
        QVERIFY(device->atEnd()); // a reader looping until the end stops
        QCOMPARE(device->read(1), QByteArray());
    }

    // Read as the list is read: the loop ends, and the failure is there to ask.
    const std::unique_ptr<ZipEntryDevice> device =
        entryOf(*archive, QStringLiteral("images/smiles.txt"), &error);
    QVERIFY2(device, qPrintable(error));
    QTextStream stream(device.get());
    int lines = 0;
    while (!stream.atEnd() && lines <= content.size()) {
        stream.readLine();
        ++lines;
    }
    QVERIFY(stream.atEnd());
    QVERIFY(device->hasFailed());
}

void ZipArchiveTest::unopenableEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Damage>("damage");

    // Central header offsets: flags 8 (bit 0: encrypted), compression method 10.
    const Damage none = [](QByteArray jar) { return jar; };
    QTest::newRow("unknown name") << "images/other.txt" << none;
    QTest::newRow("name in another case") << "images/SMILES.TXT" << none;
    QTest::newRow("marked encrypted") << "images/smiles.txt" << Damage([](QByteArray jar) {
        jar[layoutOf(jar).centralHeader + 8] |= char(1);
        return jar;
    });
    QTest::newRow("compression method unknown") << "images/smiles.txt" << Damage([](QByteArray jar) {
        jar[layoutOf(jar).centralHeader + 10] = char(77); // no method has that number
        return jar;
    });
}

void ZipArchiveTest::unopenableEntry()
{
    QFETCH(QString, entry);
    QFETCH(Damage, damage);

    QString error;
    const std::unique_ptr<ZipArchive> archive =
        archiveAt(writeInput("entry.jar", damage(jarOf(oneEntry("x\n", true)))), &error);
    QVERIFY2(archive, qPrintable(error));
    QVERIFY(!entryOf(*archive, entry, &error));
    QVERIFY2(!error.isEmpty(), "no reason given");
    QVERIFY(!entryOf(*archive, entry)); // no error to fill: still refused, no crash
    // Refused for what it is, not at a bound.
    const auto refused = archive->openEntry(entry, quint64(1) << 40);
    QVERIFY(!refused);
    QVERIFY(!refused.failure().overBound);
}

// 64 MiB of zeros deflate to a few dozen KiB: read through the device in
// small and large chunks, it must come out whole while the device buffers
// only a little at any time. What libzip holds inside is out of sight here.
void ZipArchiveTest::largeEntryStreamsInBoundedBuffer()
{
    const qint64 size = qint64(64) << 20;
    QString path;
    {
        const QByteArray jar = jarOf(oneEntry(QByteArray(size, '\0'), true));
        QVERIFY(!jar.isEmpty());
        QVERIFY(jar.size() < size / 500);
        path = writeInput("large.jar", jar);
    }
    QString error;
    const std::unique_ptr<ZipArchive> archive = archiveAt(path, &error);
    QVERIFY2(archive, qPrintable(error));
    const QString entry = QStringLiteral("images/smiles.txt");
    QCOMPARE(archive->uncompressedSize(entry), quint64(size));

    for (const qint64 chunk : {qint64(1000), qint64(64 * 1024)}) {
        const std::unique_ptr<ZipEntryDevice> device = entryOf(*archive, entry, &error);
        QVERIFY2(device, qPrintable(error));
        QByteArray buffer(chunk, Qt::Uninitialized);
        qint64 total = 0;
        bool allZero = true;
        qint64 mostBuffered = 0;
        qint64 count = 0;
        while ((count = device->read(buffer.data(), chunk)) > 0) {
            total += count;
            allZero = allZero
                && std::all_of(buffer.cbegin(), buffer.cbegin() + count, [](char byte) { return byte == 0; });
            mostBuffered = qMax(mostBuffered, device->bytesAvailable());
        }
        QCOMPARE(count, qint64(0));
        QCOMPARE(total, size);
        QVERIFY(allZero);
        QVERIFY(device->atEnd());
        QVERIFY(!device->hasFailed());
        QVERIFY2(mostBuffered <= 64 * 1024, qPrintable(QString::number(mostBuffered)));
    }
}

void ZipArchiveTest::deviceOutlivesArchive()
{
    const QByteArray content = noise(50000, 7);
    std::unique_ptr<ZipArchive> archive =
        archiveAt(writeInput("outlive.jar", jarOf(oneEntry(content, true))));
    QVERIFY(archive);
    const std::unique_ptr<ZipEntryDevice> device = entryOf(*archive, QStringLiteral("images/smiles.txt"));
    QVERIFY(device);
    const QByteArray head = device->read(100);
    archive.reset();
    QCOMPARE(head + device->readAll(), content);
    QVERIFY(!device->hasFailed());
}

QTEST_GUILESS_MAIN(ZipArchiveTest)

#include "tst_ziparchive.moc"
