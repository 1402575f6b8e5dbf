// SPDX-License-Identifier: MIT
// The archive reader built to load a libzip that no system has: a jar is then
// refused with the name of the library it needs and the loader's reason,
// never with a crash or a bare "cannot open".

#include "inputs/ziparchive.h"
#include "jarsupport.h"

#include <QTest>

class LibzipMissingTest : public QObject
{
    Q_OBJECT

private slots:
    void jarRefusedWithTheLibraryNamed();
};

void LibzipMissingTest::jarRefusedWithTheLibraryNamed()
{
    const QByteArray jar = support::jarOf({{QStringLiteral("images/smiles.txt"), ":-)\n"}});
    QVERIFY(!jar.isEmpty());
    const Result<std::unique_ptr<ZipArchive>> archive = ZipArchive::fromBytes(jar);
    QVERIFY(!archive);
    const QString &error = archive.failure().reason;
    const QString expected = QStringLiteral("reading a jar needs %1, which could not be loaded: ")
                                 .arg(QStringLiteral(LIBZIP_SONAME));
    QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
}

QTEST_GUILESS_MAIN(LibzipMissingTest)
#include "tst_libzipmissing.moc"
