// SPDX-License-Identifier: MIT
// Reading smile files out of a jar. Every jar is written here with libzip's
// writing API; damage is done byte by byte at offsets taken from the
// archive's own records (end of central directory, central and local headers).

#include "e2esupport.h"
#include "jarsupport.h"
#include "ziparchive.h"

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

} // namespace

Q_DECLARE_METATYPE(Damage)

class ZipArchiveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void isZipArchive_data();
    void isZipArchive();
    void openFails_data();
    void openFails();
    void findSmileEntry_data();
    void findSmileEntry();
    void sameNameTwice();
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

void ZipArchiveTest::isZipArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: a directory of that name
    QTest::addColumn<bool>("expected");

    QTest::newRow("jar") << "client.jar" << sampleJar << true;
    QTest::newRow("jar under another name") << "smiles.png" << sampleJar << true;
    QTest::newRow("empty archive") << "empty.jar" << emptyArchive() << true;
    QTest::newRow("local signature, garbage after")
        << "garbage.jar" << QByteArray("PK\x03\x04" + noise(100, 2)) << true;
    QTest::newRow("PNG named .jar") << "picture.jar" << QByteArray(support::pngSignature() + noise(50, 3))
                                    << false;
    QTest::newRow("text named .jar") << "list.jar" << QByteArray(":-)\t:)\n") << false;
    QTest::newRow("empty file named .jar") << "nothing.jar" << QByteArray("") << false;
    QTest::newRow("three bytes of a signature") << "short.jar" << QByteArray("PK\x03") << false;
    QTest::newRow("archive behind a prefix")
        << "prefixed.jar" << QByteArray("#!/bin/sh\n" + sampleJar) << false;
    QTest::newRow("directory named .jar") << "folder.jar" << QByteArray() << false;
}

void ZipArchiveTest::isZipArchive()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);

    QString path = directory.filePath(name);
    if (content.isNull())
        QVERIFY(QDir(directory.path()).mkpath(name));
    else
        QVERIFY(!(path = writeInput(name, content)).isEmpty());
    QCOMPARE(::isZipArchive(path), expected);
}

// What the archive reader does with a file that is no archive it can read:
// refuse it with a reason, never crash. How libzip judges a damaged central
// directory is libzip's business; one file it refuses stands for them all.
void ZipArchiveTest::openFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reason");     // empty: any

    const QString notZip = QStringLiteral("not a ZIP archive");
    QTest::newRow("text") << "list.jar" << QByteArray(":-)\t:)\n") << notZip;
    QTest::newRow("empty file") << "nothing.jar" << QByteArray("") << notZip;
    QTest::newRow("archive behind a prefix")
        << "prefixed.jar" << QByteArray("#!/bin/sh\n" + sampleJar) << notZip;
    QTest::newRow("refused by libzip: truncated to half")
        << "half.jar" << sampleJar.left(sampleJar.size() / 2) << QString();
    QTest::newRow("a directory") << "folder.jar" << QByteArray("<directory>") << QString();
    QTest::newRow("missing file") << "missing.jar" << QByteArray()
                                  << QStringLiteral("No such file or directory");
}

void ZipArchiveTest::openFails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QString path = directory.filePath(name);
    if (content == "<directory>")
        QVERIFY(QDir(directory.path()).mkpath(name));
    else if (!content.isNull())
        QVERIFY(!(path = writeInput(name, content)).isEmpty());
    QString error;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, &error);
    QVERIFY(!archive);
    QVERIFY2(!error.isEmpty(), "no reason given");
    if (!reason.isEmpty())
        QCOMPARE(error, reason);
    QVERIFY(!ZipArchive::open(path)); // no error to fill: still refused, no crash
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
    QTest::newRow("backslash is no separator") << QStringList{"images\\smiles.txt"} << "smiles.txt" << none;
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
    QString error;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(writeInput("twice.jar", jar), &error);
    QVERIFY2(archive, qPrintable(error));
    QVERIFY(!archive->findSmileEntry(QStringLiteral("smiles.txt"), &error));
    QCOMPARE(
        error,
        QStringLiteral("the jar holds 2 entries named smiles.txt: images/smiles.txt, images/smiles.txt"));
}

// The whole entry or nothing: a damaged byte anywhere fails the CRC at the end.
void ZipArchiveTest::readEntryWhole()
{
    const QByteArray content = noise(5000, 9);
    const QByteArray jar = jarOf(oneEntry(content, false));
    QString error;
    const std::unique_ptr<ZipArchive> whole = ZipArchive::open(writeInput("whole.jar", jar), &error);
    QVERIFY2(whole, qPrintable(error));
    QCOMPARE(whole->readEntry(QStringLiteral("images/smiles.txt"), 1 << 20, &error).value_or(QByteArray()),
             content);
    QVERIFY(!whole->readEntry(QStringLiteral("images/smiles.txt"), 4999, &error));

    QByteArray damaged = jar;
    const qsizetype last = damaged.indexOf(content) + content.size() - 1;
    damaged[last] = char(damaged.at(last) ^ 0x20);
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(writeInput("damaged.jar", damaged), &error);
    QVERIFY2(archive, qPrintable(error));
    error.clear();
    QVERIFY(!archive->readEntry(QStringLiteral("images/smiles.txt"), 1 << 20, &error));
    QVERIFY(!error.isEmpty());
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
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(writeInput("find.jar", jar), &error);
    QVERIFY2(archive, qPrintable(error));

    const std::optional<QString> found = archive->findSmileEntry(fileName);
    if (expected.isNull()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
        return;
    }
    QVERIFY(found);
    QCOMPARE(*found, expected);
    const QByteArray content = "content of " + expected.toUtf8();
    QCOMPARE(archive->uncompressedSize(*found), quint64(content.size()));
    const std::unique_ptr<ZipEntryDevice> device = archive->openEntry(*found, &error);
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
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(writeInput("read.jar", jar), &error);
    QVERIFY2(archive, qPrintable(error));
    const QString entry = QStringLiteral("images/smiles.txt");
    QCOMPARE(archive->uncompressedSize(entry), quint64(content.size()));
    const std::unique_ptr<ZipEntryDevice> device = archive->openEntry(entry, &error);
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
        ZipArchive::open(writeInput("lines.jar", jarOf(oneEntry(content, true))), &error);
    QVERIFY2(archive, qPrintable(error));
    const std::unique_ptr<ZipEntryDevice> device = archive->openEntry(QStringLiteral("images/smiles.txt"));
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
    const std::unique_ptr<ZipArchive> archive =
        ZipArchive::open(writeInput("damaged.jar", damage(jar)), &error);
    QVERIFY2(archive, qPrintable(error));

    for (const qint64 chunk : {qint64(1000), qint64(1 << 20)}) {
        const std::unique_ptr<ZipEntryDevice> device =
            archive->openEntry(QStringLiteral("images/smiles.txt"), &error);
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
        archive->openEntry(QStringLiteral("images/smiles.txt"), &error);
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
        ZipArchive::open(writeInput("entry.jar", damage(jarOf(oneEntry("x\n", true)))), &error);
    QVERIFY2(archive, qPrintable(error));
    QVERIFY(!archive->openEntry(entry, &error));
    QVERIFY2(!error.isEmpty(), "no reason given");
    QVERIFY(!archive->openEntry(entry)); // no error to fill: still refused, no crash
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
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, &error);
    QVERIFY2(archive, qPrintable(error));
    const QString entry = QStringLiteral("images/smiles.txt");
    QCOMPARE(archive->uncompressedSize(entry), quint64(size));

    for (const qint64 chunk : {qint64(1000), qint64(64 * 1024)}) {
        const std::unique_ptr<ZipEntryDevice> device = archive->openEntry(entry, &error);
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
        ZipArchive::open(writeInput("outlive.jar", jarOf(oneEntry(content, true))));
    QVERIFY(archive);
    const std::unique_ptr<ZipEntryDevice> device = archive->openEntry(QStringLiteral("images/smiles.txt"));
    QVERIFY(device);
    const QByteArray head = device->read(100);
    archive.reset();
    QCOMPARE(head + device->readAll(), content);
    QVERIFY(!device->hasFailed());
}

QTEST_GUILESS_MAIN(ZipArchiveTest)

#include "tst_ziparchive.moc"
