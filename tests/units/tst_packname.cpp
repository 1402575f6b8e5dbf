// SPDX-License-Identifier: MIT
// The pack name as read from standard input: one line, not a byte more, and
// only a name that can stand for a directory as typed.

#include "pack/packname.h"
#include "process/waitingstreams.h"

#include <QTest>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard input as the program reads it.
ByteReader readingFrom(int descriptor)
{
    // One byte is asked for at a time because bytes taken from a pipe cannot be put back: a larger
    // read would swallow the start of the next line, which the leftOver column looks for.
    return [descriptor](char *byte) { return readWaiting(descriptor, byte, 1); };
}

} // namespace

// Two steps are tested apart: readPackName takes the bytes and judges their length and encoding,
// checkPackName judges the name they spell. An empty name therefore passes the first step and is
// refused by the second.
class PackNameTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void readWaitsOnNonBlockingInput();
    void check_data();
    void check();
    void takenAsTyped_data();
    void takenAsTyped();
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
    // A line end is not required: the end of input closes the name as well.
    QTest::newRow("end of input without a line end") << QByteArray("faces") << "faces"
                                                     << "" << QByteArray();
    QTest::newRow("nothing typed") << QByteArray() << ""
                                   << "" << QByteArray();
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\n") << QStringLiteral("caf\u00E9") << ""
                           << QByteArray();
    QTest::newRow("4096 bytes") << QByteArray(4096, 'n') + "\nx" << QString(4096, QLatin1Char('n')) << ""
                                << QByteArray("x");
    // The 4097th byte settles the refusal, so reading stops there and the line end stays in the
    // pipe. The row above shows that 4096 bytes are still allowed and that the line end does not
    // count towards them.
    QTest::newRow("4097 bytes") << QByteArray(4097, 'n') + "\n"
                                << "" << tooLong << QByteArray("\n");
    // The length is given because a QByteArray made from the literal alone would stop at the NUL.
    // This line is read to its end before it is refused, so nothing is left over.
    QTest::newRow("NUL") << QByteArray("notes\0x\n", 8) << "" << nul << QByteArray();
    // Little-endian UTF-16 puts a NUL after each of these characters. Reading ends at the line
    // feed's first byte, and the NUL that completes it is left.
    QTest::newRow("UTF-16") << QByteArray("f\0a\0c\0e\0\n\0", 10) << "" << nul << QByteArray(1, '\0');
    QTest::newRow("Latin-1") << QByteArray("caf\xE9\n") << "" << notUtf8 << QByteArray();
    // These three bytes would decode to U+D800, half of a surrogate pair, which UTF-8 may not
    // hold.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80\n") << "" << notUtf8 << QByteArray();
    // C0 AF spells the slash 0x2F in two bytes where one is enough, which UTF-8 forbids. The
    // literal is split because the letter b would otherwise be read as a further digit of the hex
    // escape.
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
    // The whole input is written before anything reads, so a row has to fit into the pipe's buffer
    // or this call would block; the largest rows have 4098 bytes. Closing the write end afterwards
    // is what lets the reader see the end of input.
    QCOMPARE(::write(ends[1], typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    ::close(ends[1]);
    const Result<QString> read = readPackName(readingFrom(ends[0]));
    // One byte more than was typed leaves room for everything that can remain, and keeps the
    // buffer from being empty when nothing was typed.
    QByteArray rest(typed.size() + 1, '\0');
    const ssize_t restSize = ::read(ends[0], rest.data(), size_t(rest.size()));
    ::close(ends[0]);

    QCOMPARE(read ? *read : QString(), name);
    QCOMPARE(read ? QString() : read.failure().reason, problem);
    if (!read) {
        QCOMPARE(read.failure().outcome, Outcome::UnusablePackName);
        QCOMPARE(read.failure().file, QStringLiteral("standard input"));
    }
    QCOMPARE(rest.left(qMax<ssize_t>(restSize, 0)), leftOver);
}

// A caller's non-blocking descriptor: the read waits for the writer instead
// of failing with "Resource temporarily unavailable".
void PackNameTest::readWaitsOnNonBlockingInput()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    QCOMPARE(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    ssize_t written = 0;
    // The delay lets the reader meet an empty pipe that still has a writer, the state in which a
    // plain non-blocking read fails. The thread uses written and ends by reference, so both must
    // outlive it.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        written = ::write(ends[1], "faces\n", 6);
        ::close(ends[1]);
    });
    const Result<QString> read = readPackName(readingFrom(ends[0]));
    // The join comes before any check, since a failing check returns and destroying a thread not
    // yet joined ends the program. It also makes written readable without a race.
    writer.join();
    QCOMPARE(written, ssize_t(6));
    const int flags = ::fcntl(ends[0], F_GETFL);
    ::close(ends[0]);
    QVERIFY2(read.ok(), qPrintable(read ? QString() : read.failure().reason));
    QCOMPARE(*read, QStringLiteral("faces"));
    // The caller's setting stays as it was.
    QVERIFY(flags & O_NONBLOCK);
}

void PackNameTest::check_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome"); // -1: taken
    QTest::addColumn<QString>("reasonStart");

    const int unusable = int(Outcome::UnusablePackName);
    const QString here = QStringLiteral("the name ends in \".\"");
    const QString above = QStringLiteral("the name ends in \"..\"");
    const QString root = QStringLiteral("the name is the root directory");
    QTest::newRow("empty") << "" << int(Outcome::EmptyPackName) << "no pack name was typed";
    QTest::newRow(".") << "." << unusable << here;
    // Slashes at the end do not hide the last component: "./" is judged as "." and "/tmp/..//" as
    // "..".
    QTest::newRow("./") << "./" << unusable << here;
    QTest::newRow("..") << ".." << unusable << above;
    QTest::newRow("../") << "../" << unusable << above;
    QTest::newRow("/") << "/" << unusable << root;
    QTest::newRow("//") << "//" << unusable << root;
    QTest::newRow("a/.") << "a/." << unusable << here;
    QTest::newRow("a/..") << "a/.." << unusable << above;
    QTest::newRow("/tmp/..//") << "/tmp/..//" << unusable << above;
    QTest::newRow("/.") << "/." << unusable << here;
    QTest::newRow("faces") << "faces" << -1 << "";
    // Only a last component of exactly one or two dots is refused. Three dots, dots beside other
    // characters and a ".." further up the path, as in "../faces", are taken.
    QTest::newRow("...") << "..." << -1 << "";
    QTest::newRow(".faces") << ".faces" << -1 << "";
    QTest::newRow("faces.") << "faces." << -1 << "";
    QTest::newRow("../faces") << "../faces" << -1 << "";
    QTest::newRow("./faces/") << "./faces/" << -1 << "";
    QTest::newRow("/tmp/faces") << "/tmp/faces" << -1 << "";
    QTest::newRow(". ") << ". " << -1 << "";
    QTest::newRow(" ..") << " .." << -1 << "";
}

void PackNameTest::check()
{
    QFETCH(QString, name);
    QFETCH(int, outcome);
    QFETCH(QString, reasonStart);

    const std::optional<Failure> failure = checkPackName(name);
    QCOMPARE(failure.has_value(), outcome >= 0);
    if (!failure)
        return;
    QCOMPARE(int(failure->outcome), outcome);
    QVERIFY2(failure->reason.startsWith(reasonStart), qPrintable(failure->reason));
    // A refused name is named in the error line; an empty one is not there.
    QCOMPARE(failure->file, name.isEmpty() ? QStringLiteral("standard input") : name);
}

void PackNameTest::takenAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("blankAtEnd");
    QTest::addColumn<bool>("tilde");

    QTest::newRow("plain") << "faces" << false << false;
    QTest::newRow("blank inside") << "my faces" << false << false;
    // A blank at either end counts for hasBlankAtEnd, despite its name, and so do the tab and the
    // no-break space below.
    QTest::newRow("leading blank") << " faces" << true << false;
    QTest::newRow("trailing blank") << "faces " << true << false;
    QTest::newRow("trailing tab") << "faces\t" << true << false;
    QTest::newRow("no-break space") << QStringLiteral("faces\u00A0") << true << false;
    QTest::newRow("~/faces") << "~/faces" << false << true;
    QTest::newRow("~") << "~" << false << true;
    QTest::newRow("a~") << "a~" << false << false;
    // The tilde counts only as the very first character, so the blank before it turns that answer
    // to false.
    QTest::newRow(" ~") << " ~" << true << false;
}

void PackNameTest::takenAsTyped()
{
    QFETCH(QString, name);
    QFETCH(bool, blankAtEnd);
    QFETCH(bool, tilde);
    QCOMPARE(hasBlankAtEnd(name), blankAtEnd);
    QCOMPARE(startsWithTilde(name), tilde);
    // Blanks and tildes are reported by functions of their own and are no ground for refusal.
    QVERIFY(!checkPackName(name));
}

QTEST_GUILESS_MAIN(PackNameTest)
#include "tst_packname.moc"
