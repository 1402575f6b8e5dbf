// SPDX-License-Identifier: MIT
// SmileListReader: the bytes of a list file as the lines the conversion
// takes, whatever chunks the bytes arrive in, and a list that cannot be read.

#include "documentsupport.h"
#include "smilelist.h"

#include <QBuffer>
#include <QList>
#include <QTest>

using namespace support;

namespace {

const QChar replacement(QChar::ReplacementCharacter);

// Takes every line; the reader must say whether it ended on a failure.
QStringList allLines(SmileListReader &reader)
{
    QStringList lines;
    while (const std::optional<QString> line = reader.readLine())
        lines.append(*line);
    return lines;
}

} // namespace

class SmileListTest : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void readFailure_data();
    void readFailure();
    void stopsWhereAsked();
    void lineLimit_data();
    void lineLimit();
    void utf16WithoutBom_data();
    void utf16WithoutBom();
};

void SmileListTest::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("firstUndecodableLine"); // 0: every byte decoded

    QTest::newRow("empty list: no line") << QByteArray() << QStringList() << 0;
    QTest::newRow("one line end: one empty line") << QByteArray("\n") << QStringList{""} << 0;
    QTest::newRow("empty line between two") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"} << 0;
    QTest::newRow("last line without line end")
        << QByteArray("a\tb\nlast") << QStringList{"a\tb", "last"} << 0;
    QTest::newRow("plain UTF-8") << QByteArray(":-)\t\xE2\x98\xBA\n")
                                 << QStringList{QStringLiteral(":-)\t\u263A")} << 0;
    QTest::newRow("four-byte character")
        << QByteArray("\xF0\x9F\x98\x80\n") << QStringList{QStringLiteral("\U0001F600")} << 0;
    QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF:)\n") << QStringList{":)"} << 0;
    QTest::newRow("byte-order mark before a TAB")
        << QByteArray("\xEF\xBB\xBF\tx\n") << QStringList{"\tx"} << 0;
    QTest::newRow("byte-order mark and a line end") << QByteArray("\xEF\xBB\xBF\n") << QStringList{""} << 0;
    QTest::newRow("byte-order mark alone: no line") << QByteArray("\xEF\xBB\xBF") << QStringList() << 0;
    QTest::newRow("a second byte-order mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringList{QStringLiteral("\uFEFFx")} << 0;
    QTest::newRow("CR LF read as LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << 0;
    QTest::newRow("CR LF, last line without line end")
        << QByteArray(":-)\t:)\r\n:-(\r\n<3") << QStringList{":-)\t:)", ":-(", "<3"} << 0;
    QTest::newRow("byte-order mark, CR LF")
        << QByteArray("\xEF\xBB\xBF:-)\t:)\r\n:-(\r\n") << QStringList{":-)\t:)", ":-("} << 0;
    QTest::newRow("lone CR dropped") << QByteArray("a\rb") << QStringList{"ab"} << 0;
    QTest::newRow("lone CR alone: no line") << QByteArray("\r") << QStringList() << 0;
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3)
                              << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")} << 0;
    // One replacement character per byte that belongs to no character.
    QTest::newRow("cut-off character at the end")
        << QByteArray("ok\nend\xE2\x82")
        << QStringList{"ok", QStringLiteral("end") + replacement + replacement} << 2;
    QTest::newRow("broken sequence before a line end keeps the line end")
        << QByteArray("a\xC3\nb\n") << QStringList{QStringLiteral("a") + replacement, "b"} << 1;
    QTest::newRow("broken sequence before a good character keeps it")
        << QByteArray("\xE2\xC3\xA9\n") << QStringList{replacement + QStringLiteral("\u00E9")} << 1;
    QTest::newRow("byte that never starts a character")
        << QByteArray("ok\xFFok\n") << QStringList{QStringLiteral("ok") + replacement + QStringLiteral("ok")}
        << 1;
    QTest::newRow("sequences cut short by the next character")
        << QByteArray("\xC3(\t\xE2\x82(\n")
        << QStringList{replacement + QStringLiteral("(\t") + QString(2, replacement) + "("} << 1;
    QTest::newRow("sequence cut short by the line end")
        << QByteArray("a\n\xF0\x9F\x98\nb") << QStringList{"a", QString(3, replacement), "b"} << 2;
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80x\n") << QStringList{QString(3, replacement) + "x"} << 1;
    QTest::newRow("overlong form") << QByteArray("\xC0\xAFy\n") << QStringList{QString(2, replacement) + "y"}
                                   << 1;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80z\n")
                                    << QStringList{QString(4, replacement) + "z"} << 1;
    QTest::newRow("bytes UTF-8 never uses, after line 1")
        << QByteArray("a\n\xFE\xFF\n") << QStringList{"a", QString(2, replacement)} << 2;
    QTest::newRow("stray bytes around a NUL")
        << QByteArray("\x80\x00\xFF\n", 4) << QStringList{QString(replacement) + QChar(0) + replacement} << 1;
    // Removing the CR from the bytes would join E2 and 82 AC into a euro sign.
    QTest::newRow("CR inside a broken sequence")
        << QByteArray("\xE2\r\x82\xAC") << QStringList{QString(3, replacement)} << 1;
    QTest::newRow("legacy code page in line 3")
        << QByteArray("a\nb\nK\xE4se\n")
        << QStringList{"a", "b", QStringLiteral("K") + replacement + QStringLiteral("se")} << 3;

    const QString text = QStringLiteral("a\tb\r\n\u263A\n\U0001F600x");
    const QStringList textLines{"a\tb", QStringLiteral("\u263A"), QStringLiteral("\U0001F600x")};
    QTest::newRow("UTF-16 LE with its mark") << utf16(text, true) << textLines << 0;
    QTest::newRow("UTF-16 BE with its mark") << utf16(text, false) << textLines << 0;
    QTest::newRow("UTF-16 LE with an odd byte at the end")
        << utf16(QStringLiteral("a\nb"), true) + 'c' << QStringList{"a", QStringLiteral("b") + replacement}
        << 2;
    const QList<char32_t> values{U'a', U'\t', U'b', U'\n', 0x263A, U'\n', 0x1F600, U'x'};
    QTest::newRow("UTF-32 LE with its mark") << utf32(values, true) << textLines << 0;
    QTest::newRow("UTF-32 BE with its mark") << utf32(values, false) << textLines << 0;
    QTest::newRow("UTF-32 value past U+10FFFF") << utf32({U'a', U'\n', 0x110000, U'b'}, true)
                                                << QStringList{"a", replacement + QStringLiteral("b")} << 2;
    QTest::newRow("FE FF alone is UTF-16 with no text") << QByteArray("\xFE\xFF") << QStringList() << 0;
}

// Every chunk size from one byte to past the whole list reads alike: a
// character cut between two reads is joined, a broken one is not.
void SmileListTest::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(int, firstUndecodableLine);

    for (qsizetype chunk = 1; chunk <= bytes.size() + 1; ++chunk) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Text));
        SmileListReader reader(device, chunk);
        const QString where = QStringLiteral("chunks of %1 bytes").arg(chunk);
        const QStringList got = allLines(reader);
        QVERIFY2(got == lines, qPrintable(where + QStringLiteral(": ") + got.join(QLatin1Char('|'))));
        QVERIFY2(!reader.failed(), qPrintable(where));
        QVERIFY2(
            reader.firstUndecodableLine() == firstUndecodableLine,
            qPrintable(where
                       + QStringLiteral(": first undecodable line %1").arg(reader.firstUndecodableLine())));
        QCOMPARE(reader.hadUndecodableBytes(), firstUndecodableLine > 0);
    }
}

void SmileListTest::readFailure_data()
{
    QTest::addColumn<qint64>("failAt");
    QTest::addColumn<QStringList>("linesBefore");

    QTest::newRow("first read fails") << qint64(0) << QStringList();
    QTest::newRow("fails inside line 2") << qint64(4) << QStringList{"one"};
    QTest::newRow("fails right after a line end") << qint64(8) << QStringList{"one", "two"};
}

// The lines read whole before the failure are handed out; the line the
// failure cut is not, and the reader says that it failed.
void SmileListTest::readFailure()
{
    QFETCH(qint64, failAt);
    QFETCH(QStringList, linesBefore);

    FailingListDevice device("one\ntwo\nthree\n", failAt);
    SmileListReader reader(device, 2);
    QCOMPARE(allLines(reader), linesBefore);
    QVERIFY(reader.failed());
    QVERIFY(!reader.readLine());
}

// Nothing past the line asked for is read, beyond the chunk at hand.
void SmileListTest::stopsWhereAsked()
{
    QByteArray bytes("first\nsecond\nthird\n");
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Text));
    {
        SmileListReader reader(device, 1);
        QCOMPARE(reader.readLine(), std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(reader.readLine(), std::optional<QString>(QStringLiteral("second")));
    }
    QCOMPARE(device.readAll(), QByteArray("third\n"));
    // The text mode the device was opened in is back once the reader is gone.
    QVERIFY(device.isTextModeEnabled());
}

// The limit counts a line's own bytes before its LF, in whatever encoding the
// list is, and holds at every chunk size: a line ending within the chunk that
// brings its LF is measured as well as one that spans many chunks.
void SmileListTest::lineLimit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linesTaken"); // before the failure, or all of them
    QTest::addColumn<int>("longLine");   // 0: none too long

    const qsizetype limit = maxListLineBytes;
    const QByteArray longest(limit, 'x');
    QTest::newRow("UTF-8 line at the limit") << "a\n" + longest + "\nb\n" << 3 << 0;
    QTest::newRow("UTF-8 line one byte over") << "a\n" + longest + "x\nb\n" << 1 << 2;
    QTest::newRow("last line over, without LF") << longest + "x" << 0 << 1;
    QTest::newRow("CR LF: the CR counts") << longest + "\r\n" << 0 << 1;
    QTest::newRow("UTF-16 line at the limit")
        << utf16(QStringLiteral("a\n") + QString(limit / 2, QLatin1Char('w')) + QStringLiteral("\n"), true)
        << 2 << 0;
    QTest::newRow("UTF-16 line one unit over")
        << utf16(QString(limit / 2 + 1, QLatin1Char('w')) + QStringLiteral("\nb\n"), false) << 0 << 1;
    QTest::newRow("UTF-32 line one character over")
        << utf32(QList<char32_t>(limit / 4 + 1, U'w') + QList<char32_t>{U'\n'}, true) << 0 << 1;
    QTest::newRow("three-byte characters count three")
        << QByteArray(limit / 3 + 1, 'z').replace("z", "\xE2\x98\xBA") + "\n"
        << 0 << 1;
}

void SmileListTest::lineLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, linesTaken);
    QFETCH(int, longLine);

    for (const qsizetype chunkSize :
         {qsizetype(7), qsizetype(4096), qsizetype(64 * 1024), qsizetype(3 << 20)}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        SmileListReader reader(device, chunkSize);
        const QStringList lines = allLines(reader);
        QCOMPARE(lines.size(), linesTaken);
        QCOMPARE(reader.failed(), longLine > 0);
        if (longLine > 0)
            QCOMPARE(reader.errorString(),
                     QStringLiteral("line %1 is longer than %2 bytes").arg(longLine).arg(maxListLineBytes));
    }
}

// UTF-16 saved without a byte-order mark is told by its first line: a NUL in
// every other byte, and only there.
void SmileListTest::utf16WithoutBom_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("looksLikeUtf16");

    const QString text = QStringLiteral(":-)\t:)\n:(\n");
    QTest::newRow("UTF-16LE without a mark") << utf16(text, true).mid(2) << true;
    QTest::newRow("UTF-16BE without a mark") << utf16(text, false).mid(2) << true;
    QTest::newRow("UTF-16LE, one line without LF") << utf16(QStringLiteral(":-)"), true).mid(2) << true;
    QTest::newRow("first line UTF-16LE, then other bytes")
        << utf16(QStringLiteral(":)\n"), true).mid(2) + QByteArray("K\xE4se\n") << true;
    QTest::newRow("UTF-16LE with its mark") << utf16(text, true) << false;
    QTest::newRow("UTF-8") << text.toUtf8() << false;
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << false;
    QTest::newRow("one UTF-16 character only") << QByteArray(":\0", 2) << false;
    QTest::newRow("NULs only") << QByteArray(8, '\0') << false;
    QTest::newRow("a NUL in a UTF-8 line") << QByteArray("ab\0d\n", 5) << false;
    QTest::newRow("UTF-16LE of Cyrillic letters: no NUL to tell")
        << utf16(QStringLiteral("\u0436\u0438\n"), true).mid(2) << false;
}

void SmileListTest::utf16WithoutBom()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, looksLikeUtf16);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    SmileListReader reader(device);
    QVERIFY(reader.readLine());
    QCOMPARE(reader.looksLikeUtf16WithoutBom(), looksLikeUtf16);
}

QTEST_GUILESS_MAIN(SmileListTest)
#include "tst_smilelist.moc"
