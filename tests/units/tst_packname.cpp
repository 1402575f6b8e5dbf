// SPDX-License-Identifier: MIT
// The pack name as read from standard input: one line, not a byte more, and
// only a name that can stand for a directory as typed.

#include "pack/packname.h"

#include <QTest>

#include <unistd.h>

// Feeds readPackName through a pipe and then reads the same pipe again, so that a row can check
// the name, the problem and the bytes left for the next reader. A pipe cannot be wound back, hence
// whatever the function took beyond its line would be missing from the rest.
class PackNameTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void PackNameTest::read_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");     // empty: the name is taken
    QTest::addColumn<QByteArray>("leftOver"); // what the next reader still gets

    const QString nul = QStringLiteral("the name holds a NUL byte (is it saved as UTF-16?)");
    const QString notUtf8 = QStringLiteral("the name holds bytes that are no UTF-8");
    const QString tooLong = QStringLiteral("the name is longer than 4096 bytes");
    QTest::newRow("one line, the next left") << QByteArray("faces\nnext\n") << "faces"
                                             << "" << QByteArray("next\n");
    QTest::newRow("CR LF") << QByteArray("faces\r\n") << "faces"
                           << "" << QByteArray();
    QTest::newRow("blanks kept") << QByteArray(" a b \n") << " a b "
                                 << "" << QByteArray();
    QTest::newRow("end of input without a line end") << QByteArray("faces") << "faces"
                                                     << "" << QByteArray();
    QTest::newRow("nothing typed") << QByteArray() << ""
                                   << "" << QByteArray();
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\n") << QStringLiteral("caf\u00E9") << ""
                           << QByteArray();
    QTest::newRow("4096 bytes") << QByteArray(4096, 'n') + "\nx" << QString(4096, QLatin1Char('n')) << ""
                                << QByteArray("x");
    // The reader gives up at byte 4097 without looking for the line end, so the line feed after it
    // is still in the pipe.
    QTest::newRow("4097 bytes") << QByteArray(4097, 'n') + "\n"
                                << "" << tooLong << QByteArray("\n");
    QTest::newRow("NUL") << QByteArray("notes\0x\n", 8) << "" << nul << QByteArray();
    // Read as bytes, the line ends at the 0A of the last unit; the second byte of that unit, a
    // NUL, stays behind.
    QTest::newRow("UTF-16") << QByteArray("f\0a\0c\0e\0\n\0", 10) << "" << nul << QByteArray(1, '\0');
    QTest::newRow("Latin-1") << QByteArray("caf\xE9\n") << "" << notUtf8 << QByteArray();
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80\n") << "" << notUtf8 << QByteArray();
    // The literal is split because b is a hex digit and would be taken into the escape before it.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b\n")
                                    << "" << notUtf8 << QByteArray();
}

void PackNameTest::read()
{
    QFETCH(QByteArray, typed);
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QFETCH(QByteArray, leftOver);

    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // The longest row is 4098 bytes, which the pipe holds, so writing before anything reads does
    // not block. Closing the write end afterwards is what lets a row without a line end reach the
    // end of input.
    QCOMPARE(::write(ends[1], typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    ::close(ends[1]);
    const PackName read = readPackName(ends[0]);
    QByteArray rest(typed.size() + 1, '\0');
    const ssize_t restSize = ::read(ends[0], rest.data(), size_t(rest.size()));
    ::close(ends[0]);

    QCOMPARE(read.name, name);
    QCOMPARE(read.problem, problem);
    QCOMPARE(rest.left(qMax<ssize_t>(restSize, 0)), leftOver);
}

QTEST_GUILESS_MAIN(PackNameTest)
#include "tst_packname.moc"
