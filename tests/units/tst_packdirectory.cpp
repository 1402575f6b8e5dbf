// SPDX-License-Identifier: MIT
// PackDirectory: every file of the pack is made anew at its name, whatever
// stood there; no file outside the pack and no input ever changes; one
// writer of a pack at a time.

#include "e2esupport.h"
#include "pack/documentfile.h"
#include "pack/packdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using support::readFile;
using support::writeFile;

namespace {

// Runs PackDirectory against real files in temporary directories: a test puts something at a name
// in the pack, calls writeIcon or createDocument, then reads back that name and the files linked
// to it. Inputs are handed over as device and inode pairs, so identityOf has to run once the input
// exists. The two contents differ, which lets one comparison tell a replaced file from an
// untouched one. Later tests cover a write that fails halfway, two writers of one pack and a pack
// that cannot be opened.
const QByteArray newIcon("\x89PNG\r\n\x1a\n the new icon", 22);
const QByteArray keptContent("must not change\n");

// stat follows symbolic links, so a link gives the identity of the file it leads to; the
// SymlinkedInput case depends on that. A path that cannot be read gives a value-initialised
// identity, not an error.
FileIdentity identityOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return FileIdentity{status.st_dev, status.st_ino};
}

// What stands at the icon's name before the write.
enum class Occupant {
    Nothing,
    OldIcon,
    SymlinkOutside,    // to a file outside the pack
    SymlinkToDocument, // to icondef.xml in the pack
    DanglingSymlink,
    HardLinkToBackup, // the same file as a backup's copy
    HardLinkToInput,  // the same file as an input elsewhere (or under
                      // another case, where the file system folds it)
    Directory,
    Input,          // the input itself, by its own name
    SymlinkedInput, // the input named through a link outside the pack
};

} // namespace

class PackDirectoryTest : public QObject
{
    Q_OBJECT

private slots:
    void writeIcon_data();
    void writeIcon();
    void documentReplacesLinks_data();
    void documentReplacesLinks();
    void failedIconLeavesNoFile();
    void unplacedIconsUnseenUntilPlaced();
    void descriptorsToSpareWithinTheLimit();
    void documentOverInputRefused();
    void oneWriterAtATime();
    void unopenableNamesWhatFailed_data();
    void unopenableNamesWhatFailed();
};

// A symbolic link gives way even when it leads to an input, since removing the link leaves its
// target alone. A hard link to an input is refused because it is the input; one shared with a file
// that is no input gives way.
void PackDirectoryTest::writeIcon_data()
{
    QTest::addColumn<Occupant>("occupant");
    QTest::addColumn<bool>("written");

    QTest::newRow("free name") << Occupant::Nothing << true;
    QTest::newRow("old icon replaced") << Occupant::OldIcon << true;
    QTest::newRow("link to a file outside replaced, the file kept") << Occupant::SymlinkOutside << true;
    QTest::newRow("link to the document replaced, the document kept") << Occupant::SymlinkToDocument << true;
    QTest::newRow("dangling link replaced") << Occupant::DanglingSymlink << true;
    QTest::newRow("hard link shared with a backup replaced") << Occupant::HardLinkToBackup << true;
    QTest::newRow("hard link to an input refused") << Occupant::HardLinkToInput << false;
    QTest::newRow("directory in the way") << Occupant::Directory << false;
    QTest::newRow("the input itself refused") << Occupant::Input << false;
    QTest::newRow("the input named through a link refused") << Occupant::SymlinkedInput << false;
}

void PackDirectoryTest::writeIcon()
{
    QFETCH(Occupant, occupant);
    QFETCH(bool, written);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString pack = root.filePath(QStringLiteral("pack"));
    const QString icon = pack + QStringLiteral("/005.png");
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    const QString document = pack + QStringLiteral("/icondef.xml");
    const QString backup = root.filePath(QStringLiteral("backup.png"));
    QVERIFY(QDir().mkdir(pack));
    QVERIFY(writeFile(outside, keptContent));
    QVERIFY(writeFile(document, keptContent));
    QString input = outside;

    switch (occupant) {
    case Occupant::Nothing: break;
    case Occupant::OldIcon: QVERIFY(writeFile(icon, "old")); break;
    case Occupant::SymlinkOutside: QVERIFY(QFile::link(outside, icon)); break;
    case Occupant::SymlinkToDocument: QVERIFY(QFile::link(QStringLiteral("icondef.xml"), icon)); break;
    case Occupant::DanglingSymlink:
        QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere")), icon));
        break;
    case Occupant::HardLinkToBackup:
        QVERIFY(writeFile(backup, keptContent));
        QCOMPARE(::link(QFile::encodeName(backup).constData(), QFile::encodeName(icon).constData()), 0);
        break;
    case Occupant::HardLinkToInput:
        QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(icon).constData()), 0);
        break;
    case Occupant::Directory: QVERIFY(QDir().mkdir(icon)); break;
    case Occupant::Input:
        QVERIFY(writeFile(icon, keptContent));
        input = icon;
        break;
    case Occupant::SymlinkedInput:
        QVERIFY(writeFile(icon, keptContent));
        QVERIFY(QFile::link(icon, root.filePath(QStringLiteral("smiles.png"))));
        input = root.filePath(QStringLiteral("smiles.png"));
        break;
    }

    const PackDirectory directory(pack, {identityOf(input)});
    const std::optional<Failure> failure = directory.writeIcon(5, newIcon);
    QCOMPARE(!failure, written);
    if (failure) {
        QCOMPARE(failure->outcome, Outcome::WriteFailed);
        QCOMPARE(failure->file, directory.iconPath(5));
        QVERIFY(!failure->reason.isEmpty());
    }
    // No temporary name stays behind, whatever happened.
    for (const QString &entry : support::entriesOf(pack))
        QVERIFY2(!entry.startsWith(QLatin1Char('.')), qPrintable(entry));

    QCOMPARE(readFile(outside), keptContent);
    QCOMPARE(readFile(document), keptContent);
    if (occupant == Occupant::HardLinkToBackup)
        QCOMPARE(readFile(backup), keptContent);
    const QFileInfo info(icon);
    if (written) {
        QVERIFY(!info.isSymLink());
        QCOMPARE(readFile(icon), newIcon);
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(icon).constData(), &status), 0);
        QCOMPARE(status.st_nlink, nlink_t(1));
    } else if (occupant == Occupant::Directory) {
        QVERIFY(info.isDir());
    } else {
        QCOMPARE(readFile(icon), keptContent);
    }
}

void PackDirectoryTest::documentReplacesLinks_data()
{
    QTest::addColumn<bool>("hardLink"); // else a symbolic link
    QTest::newRow("symbolic link to a file outside") << false;
    QTest::newRow("hard link shared with a backup") << true;
}

void PackDirectoryTest::documentReplacesLinks()
{
    QFETCH(bool, hardLink);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString pack = root.filePath(QStringLiteral("pack"));
    const QString outside = root.filePath(QStringLiteral("outside.xml"));
    QVERIFY(QDir().mkdir(pack));
    QVERIFY(writeFile(outside, keptContent));
    const PackDirectory directory(pack, {});
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(outside).constData(),
                        QFile::encodeName(directory.documentPath()).constData()),
                 0);
    else
        QVERIFY(QFile::link(outside, directory.documentPath()));
    QVERIFY(!directory.standsOnInput(QStringLiteral("icondef.xml")));

    DocumentFile document;
    QVERIFY(!directory.createDocument(document));
    QCOMPARE(document.write("<icondef/>\n"), qint64(11));
    // Until it is placed, the new document has no name: what stood there
    // stays as it was.
    QCOMPARE(readFile(directory.documentPath()), keptContent);
    QVERIFY(!directory.placeDocument(document));
    QCOMPARE(readFile(outside), keptContent);
    QCOMPARE(readFile(directory.documentPath()), QByteArray("<icondef/>\n"));
    QVERIFY(!QFileInfo(directory.documentPath()).isSymLink());
}

// A write cut short (here by a file size limit, as on a full disk) leaves no
// empty or partial icon behind.
void PackDirectoryTest::failedIconLeavesNoFile()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PackDirectory directory(root.filePath(QStringLiteral("pack")), {});
    QVERIFY(!directory.writeIcon(1, newIcon));

    struct rlimit before
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = 8;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::optional<Failure> failure = directory.writeIcon(2, newIcon);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(failure.has_value());
    QCOMPARE(failure->reason, QStringLiteral("File too large"));
    QVERIFY(!QFileInfo::exists(directory.iconPath(2)));
    QCOMPARE(readFile(directory.iconPath(1)), newIcon);
}

// Icons written side by side stay unseen until each is placed; a discarded
// one leaves nothing, and a placed one replaces what stood at its name.
void PackDirectoryTest::unplacedIconsUnseenUntilPlaced()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PackDirectory directory(root.filePath(QStringLiteral("pack")), {});
    QVERIFY(!directory.readiness());
    QVERIFY2(directory.iconsMayBeWrittenTogether(), "the test's file system has no unnamed files");
    QVERIFY(writeFile(directory.iconPath(2), keptContent));

    Result<PackDirectory::NewFile> first = directory.writeIconUnplaced(1, newIcon);
    Result<PackDirectory::NewFile> second = directory.writeIconUnplaced(2, newIcon);
    Result<PackDirectory::NewFile> third = directory.writeIconUnplaced(3, newIcon);
    QVERIFY(first && second && third);
    QCOMPARE(support::entriesOf(directory.packName()), QStringList{QStringLiteral("002.png")});
    QCOMPARE(readFile(directory.iconPath(2)), keptContent);

    QVERIFY(!directory.placeIcon(2, *second));
    directory.discardIcon(*third);
    QVERIFY(!directory.placeIcon(1, *first));
    QCOMPARE(support::entriesOf(directory.packName()),
             (QStringList{QStringLiteral("001.png"), QStringLiteral("002.png")}));
    QCOMPARE(readFile(directory.iconPath(1)), newIcon);
    QCOMPARE(readFile(directory.iconPath(2)), newIcon);
    QCOMPARE(first->descriptor, -1);
    QCOMPARE(third->descriptor, -1);
}

// The descriptors to spare are counted by taking them: under a limit of
// open files, no more than it leaves, and all of them given back.
void PackDirectoryTest::descriptorsToSpareWithinTheLimit()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const PackDirectory directory(root.filePath(QStringLiteral("pack")), {});
    QVERIFY(!directory.readiness());
    QCOMPARE(directory.descriptorsToSpare(5), 5);

    struct rlimit before
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // A limit three above the highest descriptor open now: what it leaves
    // is every free number below it.
    int highestOpen = -1;
    int openCount = 0;
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1) {
            highestOpen = descriptor;
            ++openCount;
        }
    }
    const int limit = highestOpen + 4;
    struct rlimit limited = before;
    limited.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    const int spare = directory.descriptorsToSpare(limit + 10);
    const int again = directory.descriptorsToSpare(limit + 10);
    ::setrlimit(RLIMIT_NOFILE, &before);
    QCOMPARE(spare, limit - openCount);
    QCOMPARE(again, spare);
    QVERIFY(spare >= 3);
}

// The name a file system that folds case gives the input in the pack is a
// second name of the same file: it is the identity that counts.
void PackDirectoryTest::documentOverInputRefused()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString pack = root.filePath(QStringLiteral("pack"));
    QVERIFY(QDir().mkdir(pack));
    const QString list = pack + QStringLiteral("/ICONDEF.XML");
    QVERIFY(writeFile(list, keptContent));
    QCOMPARE(::link(QFile::encodeName(list).constData(),
                    QFile::encodeName(pack + QStringLiteral("/icondef.xml")).constData()),
             0);

    const PackDirectory directory(pack, {identityOf(list)});
    QVERIFY(directory.standsOnInput(QStringLiteral("icondef.xml")));
    const std::optional<Failure> refused = directory.removeEarlierDocument();
    QVERIFY(refused.has_value());
    QCOMPARE(refused->outcome, Outcome::WriteFailed);
    QVERIFY(!refused->reason.isEmpty());
    DocumentFile document;
    QVERIFY(!directory.createDocument(document));
    QCOMPARE(document.write("<icondef/>\n"), qint64(11));
    const std::optional<Failure> notPlaced = directory.placeDocument(document);
    QVERIFY(notPlaced.has_value());
    QCOMPARE(notPlaced->outcome, Outcome::WriteFailed);
    QCOMPARE(readFile(list), keptContent);
    QCOMPARE(readFile(pack + QStringLiteral("/icondef.xml")), keptContent);
    QCOMPARE(support::entriesOf(pack),
             QStringList({QStringLiteral("ICONDEF.XML"), QStringLiteral("icondef.xml")}));
}

void PackDirectoryTest::oneWriterAtATime()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString pack = root.filePath(QStringLiteral("pack"));
    {
        const PackDirectory first(pack, {});
        QVERIFY(!first.readiness());
        const PackDirectory second(pack, {});
        const std::optional<Failure> busy = second.readiness();
        QVERIFY(busy.has_value());
        QCOMPARE(busy->outcome, Outcome::PackBusy);
        QVERIFY(!busy->reason.isEmpty());
        QVERIFY(second.writeIcon(1, newIcon).has_value());
        QVERIFY(!QFileInfo::exists(second.iconPath(1)));
        QVERIFY(!first.writeIcon(1, newIcon));
    }
    const PackDirectory afterwards(pack, {});
    QVERIFY(!afterwards.readiness());
}

// A directory that cannot be made is the failure, with mkdir's reason; one
// that is there (or a file in its place) is tried as the document's home.
void PackDirectoryTest::unopenableNamesWhatFailed_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<bool>("directoryFailed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("parent missing") << QStringLiteral("missing/pack") << true
                                    << QStringLiteral("No such file or directory");
    // mkdir meets an existing name here, which is not taken as the failure; opening icondef.xml
    // beneath a regular file then gives ENOTDIR.
    QTest::newRow("a file of the pack's name")
        << QStringLiteral("file") << false << QStringLiteral("Not a directory");
}

void PackDirectoryTest::unopenableNamesWhatFailed()
{
    QFETCH(QString, pack);
    QFETCH(bool, directoryFailed);
    QFETCH(QString, reason);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeFile(root.filePath(QStringLiteral("file")), keptContent));
    const PackDirectory directory(root.filePath(pack), {});
    const std::optional<Failure> unopenable = directory.readiness();
    QVERIFY(unopenable.has_value());
    QCOMPARE(unopenable->outcome, Outcome::DocumentUnopenable);
    QCOMPARE(unopenable->reason, reason);
    QCOMPARE(unopenable->file, directoryFailed ? directory.packName() : directory.documentPath());
}

QTEST_GUILESS_MAIN(PackDirectoryTest)
#include "tst_packdirectory.moc"
