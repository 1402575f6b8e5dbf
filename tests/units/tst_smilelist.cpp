// SPDX-License-Identifier: MIT
// SmileListReader: the bytes of a list file as the lines the conversion
// takes, whatever chunks the bytes arrive in, and a list that cannot be read.

#include "documentsupport.h"
#include "inputs/smilelist.h"
#include "inputs/smilepicture.h"

#include <QBuffer>
#include <QList>
#include <QTest>

#include <limits>

using namespace support;

namespace {

// One QChar serves both ways the expectations use it: joined to strings with + and repeated by
// count, as in QString(2, replacement).
const QChar replacement(QChar::ReplacementCharacter);

// Takes every line; the reader must say whether it ended on a failure.
QStringList allLines(SmileListReader &reader)
{
    QStringList lines;
    // The loop ends on an empty optional, not on an empty string. An empty line comes back as an
    // optional that holds "", so a list of "\n" yields one line and the loop goes on after it.
    while (const std::optional<QString> line = reader.readLine())
        lines.append(*line);
    return lines;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Where a slot has a partner ending
// in _data, that one runs first to fill a table, and the test then runs once per row and fetches
// the cells by column name. A renamed column or slot therefore has to be renamed on both sides.
// stopsWhereAsked has no table and runs once.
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
    void listFacts_data();
    void listFacts();
    void remainingLines_data();
    void remainingLines();
    void pictureSignatures_data();
    void pictureSignatures();
};

// Each row streams its cells in the order of the columns and with exactly their types. That is why
// the line numbers are written qint64(0): a plain 0 is an int and would not match the column.
void SmileListTest::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qint64>("firstUndecodableLine"); // 0: every byte decoded

    QTest::newRow("empty list: no line") << QByteArray() << QStringList() << qint64(0);
    // QStringList{""} holds one empty line, while QStringList() in the row above holds none. The
    // two rows keep these cases apart.
    QTest::newRow("one line end: one empty line") << QByteArray("\n") << QStringList{""} << qint64(0);
    QTest::newRow("empty line between two")
        << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"} << qint64(0);
    QTest::newRow("last line without line end")
        << QByteArray("a\tb\nlast") << QStringList{"a\tb", "last"} << qint64(0);
    QTest::newRow("plain UTF-8") << QByteArray(":-)\t\xE2\x98\xBA\n")
                                 << QStringList{QStringLiteral(":-)\t\u263A")} << qint64(0);
    QTest::newRow("four-byte character")
        << QByteArray("\xF0\x9F\x98\x80\n") << QStringList{QStringLiteral("\U0001F600")} << qint64(0);
    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBF:)\n") << QStringList{":)"} << qint64(0);
    QTest::newRow("byte-order mark before a TAB")
        << QByteArray("\xEF\xBB\xBF\tx\n") << QStringList{"\tx"} << qint64(0);
    QTest::newRow("byte-order mark and a line end")
        << QByteArray("\xEF\xBB\xBF\n") << QStringList{""} << qint64(0);
    QTest::newRow("byte-order mark alone: no line")
        << QByteArray("\xEF\xBB\xBF") << QStringList() << qint64(0);
    // Only the mark at the very start is dropped. The same three bytes right after it decode to
    // U+FEFF and stay in the line.
    QTest::newRow("a second byte-order mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringList{QStringLiteral("\uFEFFx")} << qint64(0);
    QTest::newRow("CR LF read as LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << qint64(0);
    QTest::newRow("CR LF, last line without line end")
        << QByteArray(":-)\t:)\r\n:-(\r\n<3") << QStringList{":-)\t:)", ":-(", "<3"} << qint64(0);
    QTest::newRow("byte-order mark, CR LF")
        << QByteArray("\xEF\xBB\xBF:-)\t:)\r\n:-(\r\n") << QStringList{":-)\t:)", ":-("} << qint64(0);
    // Dropping a CR is not a decoding error, so the line number stays 0 although a byte of the
    // list is missing from the text.
    QTest::newRow("lone CR dropped") << QByteArray("a\rb") << QStringList{"ab"} << qint64(0);
    QTest::newRow("lone CR alone: no line") << QByteArray("\r") << QStringList() << qint64(0);
    // The length 3 is given because a QByteArray made from a bare literal ends at the first NUL
    // and would hold just "a".
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3)
                              << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")}
                              << qint64(0);
    // One replacement character per byte that belongs to no character.
    QTest::newRow("cut-off character at the end")
        << QByteArray("ok\nend\xE2\x82")
        << QStringList{"ok", QStringLiteral("end") + replacement + replacement} << qint64(2);
    QTest::newRow("broken sequence before a line end keeps the line end")
        << QByteArray("a\xC3\nb\n") << QStringList{QStringLiteral("a") + replacement, "b"} << qint64(1);
    // E2 announces two more bytes, but C3 starts a character of its own. Only E2 is replaced, and
    // C3 A9 still decodes to U+00E9; skipping three bytes for E2 would lose it.
    QTest::newRow("broken sequence before a good character keeps it")
        << QByteArray("\xE2\xC3\xA9\n") << QStringList{replacement + QStringLiteral("\u00E9")} << qint64(1);
    QTest::newRow("byte that never starts a character")
        << QByteArray("ok\xFFok\n") << QStringList{QStringLiteral("ok") + replacement + QStringLiteral("ok")}
        << qint64(1);
    QTest::newRow("sequences cut short by the next character")
        << QByteArray("\xC3(\t\xE2\x82(\n")
        << QStringList{replacement + QStringLiteral("(\t") + QString(2, replacement) + "("} << qint64(1);
    QTest::newRow("sequence cut short by the line end")
        << QByteArray("a\n\xF0\x9F\x98\nb") << QStringList{"a", QString(3, replacement), "b"} << qint64(2);
    // ED A0 80 has the shape of a three-byte character but would give U+D800, a surrogate, which
    // UTF-8 does not allow. So none of the three bytes belongs to a character.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80x\n") << QStringList{QString(3, replacement) + "x"} << qint64(1);
    QTest::newRow("overlong form") << QByteArray("\xC0\xAFy\n") << QStringList{QString(2, replacement) + "y"}
                                   << qint64(1);
    // By the bit pattern these four bytes give 0x110000, one past the last code point, so each
    // byte is replaced.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80z\n")
                                    << QStringList{QString(4, replacement) + "z"} << qint64(1);
    QTest::newRow("bytes UTF-8 never uses, after line 1")
        << QByteArray("a\n\xFE\xFF\n") << QStringList{"a", QString(2, replacement)} << qint64(2);
    // The NUL between the stray bytes is a valid character and is kept as it is. The first
    // replacement is wrapped in a QString so that the + signs join text.
    QTest::newRow("stray bytes around a NUL")
        << QByteArray("\x80\x00\xFF\n", 4) << QStringList{QString(replacement) + QChar(0) + replacement}
        << qint64(1);
    // Removing the CR from the bytes would join E2 and 82 AC into a euro sign.
    QTest::newRow("CR inside a broken sequence")
        << QByteArray("\xE2\r\x82\xAC") << QStringList{QString(3, replacement)} << qint64(1);
    // E4 followed by "s" is no UTF-8 sequence, so one replacement stands between "K" and "se". The
    // lines before it decode, hence the 3.
    QTest::newRow("legacy code page in line 3")
        << QByteArray("a\nb\nK\xE4se\n")
        << QStringList{"a", "b", QStringLiteral("K") + replacement + QStringLiteral("se")} << qint64(3);

    // This text holds a CR LF, a character outside ASCII and one that takes two UTF-16 units, and
    // its last line has no line end. The UTF-32 rows further down expect the same textLines.
    const QString text = QStringLiteral("a\tb\r\n\u263A\n\U0001F600x");
    const QStringList textLines{"a\tb", QStringLiteral("\u263A"), QStringLiteral("\U0001F600x")};
    QTest::newRow("UTF-16 LE with its mark") << utf16(text, true) << textLines << qint64(0);
    QTest::newRow("UTF-16 BE with its mark") << utf16(text, false) << textLines << qint64(0);
    QTest::newRow("UTF-16 LE with an odd byte at the end")
        << utf16(QStringLiteral("a\nb"), true) + 'c' << QStringList{"a", QStringLiteral("b") + replacement}
        << qint64(2);
    // Without a mark, the first line end and the NULs tell UTF-16 and its
    // byte order, whatever the script.
    const QString cyrillic = QStringLiteral("\u0436\u0438\t:)\r\n\u043A\n");
    // The rows below cut the mark off with sliced(2), as it takes the first two bytes of what
    // utf16 returns.
    const QStringList cyrillicLines{QStringLiteral("\u0436\u0438\t:)"), QStringLiteral("\u043A")};
    QTest::newRow("UTF-16 LE without its mark, Cyrillic")
        << utf16(cyrillic, true).sliced(2) << cyrillicLines << qint64(0);
    QTest::newRow("UTF-16 BE without its mark, Cyrillic")
        << utf16(cyrillic, false).sliced(2) << cyrillicLines << qint64(0);
    QTest::newRow("UTF-16 LE without its mark, Cyrillic in line 4")
        << utf16(QStringLiteral("a\nb\nc\n\u0436\n"), true).sliced(2)
        << QStringList{"a", "b", "c", QStringLiteral("\u0436")} << qint64(0);
    // With no line end, the NULs have to tell. The bytes are 04 36 00 3A 00 29: the NULs sit at
    // offsets 2 and 4, where big-endian keeps the high byte.
    QTest::newRow("UTF-16 BE without its mark, one line without line end")
        << utf16(QStringLiteral("\u0436:)"), false).sliced(2) << QStringList{QStringLiteral("\u0436:)")}
        << qint64(0);
    // The characters of text without its CR, one value each, so the lines expected are the same.
    const QList<char32_t> values{U'a', U'\t', U'b', U'\n', 0x263A, U'\n', 0x1F600, U'x'};
    QTest::newRow("UTF-32 LE with its mark") << utf32(values, true) << textLines << qint64(0);
    QTest::newRow("UTF-32 BE with its mark") << utf32(values, false) << textLines << qint64(0);
    // The bad value is a single UTF-32 unit and gives one replacement. The same value written in
    // UTF-8 above gives four, one per byte.
    QTest::newRow("UTF-32 value past U+10FFFF")
        << utf32({U'a', U'\n', 0x110000, U'b'}, true) << QStringList{"a", replacement + QStringLiteral("b")}
        << qint64(2);
    // Read as UTF-8 these would be two undecodable bytes. As a mark they are consumed, and nothing
    // is left to make a line.
    QTest::newRow("FE FF alone is UTF-16 with no text")
        << QByteArray("\xFE\xFF") << QStringList() << qint64(0);
    // Dropping the CR must not join two lone halves into U+10000.
    const QString loneHigh(QChar(0xD800));
    const QString loneLow(QChar(0xDC00));
    QTest::newRow("UTF-16: lone high surrogate, CR, lone low surrogate")
        << utf16(QStringLiteral("a\n") + loneHigh + QStringLiteral("\r") + loneLow + QStringLiteral("\n"),
                 true)
        << QStringList{"a", QString(2, replacement)} << qint64(2);
    // The lone low surrogate must be replaced without taking a unit of the pair after it, or
    // U+1F600 would be broken too.
    QTest::newRow("UTF-16 BE: lone low surrogate before a pair")
        << utf16(loneLow + QStringLiteral("\U0001F600\n"), false)
        << QStringList{replacement + QStringLiteral("\U0001F600")} << qint64(1);
    // A high surrogate at the end of a chunk may still find its other half in the next one. Here
    // the list ends instead, so the unit kept back has to come out as a replacement.
    QTest::newRow("UTF-16: lone high surrogate at the end of the list")
        << utf16(QStringLiteral("x") + loneHigh, true) << QStringList{QStringLiteral("x") + replacement}
        << qint64(1);
    QTest::newRow("UTF-32: surrogate values, CR between them")
        << utf32({U'a', U'\n', 0xD800, U'\r', 0xDC00}, true) << QStringList{"a", QString(2, replacement)}
        << qint64(2);
}

// Every chunk size from one byte to past the whole list reads alike: a
// character cut between two reads is joined, a broken one is not.
void SmileListTest::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(qint64, firstUndecodableLine);

    // The last pass asks for one byte more than the list has. It also gives the empty list its
    // single pass, with chunks of 1.
    for (qsizetype chunk = 1; chunk <= bytes.size() + 1; ++chunk) {
        QBuffer device(&bytes);
        // Text mode is on purposely: QIODevice then takes CRs out of the bytes it hands over. That
        // would join the broken sequence around a CR in one of the rows and shift the byte pairs
        // of UTF-16, so the reader has to get at the raw bytes all the same.
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Text));
        SmileListReader reader(device, chunk);
        const QString where = QStringLiteral("chunks of %1 bytes").arg(chunk);
        const QStringList got = allLines(reader);
        // Qt Test names the row but not the chunk size, so the message carries it. The bars show
        // where the lines were split.
        QVERIFY2(got == lines, qPrintable(where + QStringLiteral(": ") + got.join(QLatin1Char('|'))));
        // Bytes that cannot be decoded are no failure: rows with a line number above 0 must pass
        // this check as well.
        QVERIFY2(!reader.failed(), qPrintable(where));
        QVERIFY2(
            reader.firstUndecodableLine() == firstUndecodableLine,
            qPrintable(where
                       + QStringLiteral(": first undecodable line %1").arg(reader.firstUndecodableLine())));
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
    // With chunks of 2, the offsets 0, 4 and 8 all fall between two reads and not within one.
    SmileListReader reader(device, 2);
    // The lines have to be taken first, as the failure shows only when reading gets to it. The
    // last check then asks once more: a failed reader goes on returning no line.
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
        // Chunks of one byte make the position exact: after the LF of "second" the device stands
        // at "third". A larger chunk could already have taken bytes of the third line. The block
        // ends the reader's life before the device is looked at again.
        SmileListReader reader(device, 1);
        // QCOMPARE wants the same type on both sides, so the expected text is wrapped in an
        // optional.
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

    // The rows are built from the constant and follow it when it changes. The UTF-16 rows at the
    // limit use limit / 2 units, which fills it exactly only while it is even.
    const qsizetype limit = maxListLineBytes;
    const QByteArray longest(limit, 'x');
    QTest::newRow("UTF-8 line at the limit") << "a\n" + longest + "\nb\n" << 3 << 0;
    QTest::newRow("UTF-8 line one byte over") << "a\n" + longest + "x\nb\n" << 1 << 2;
    QTest::newRow("last line over, without LF") << longest + "x" << 0 << 1;
    // The CR of a CR LF is part of the line end, not of the line; a CR
    // anywhere else is text until decoding drops it.
    QTest::newRow("CR LF line at the limit") << longest + "\r\n" << 1 << 0;
    // The count starts afresh after each LF, so two lines at the limit in a row both pass.
    QTest::newRow("CR LF line at the limit, then another") << longest + "\r\n" + longest + "\r\nb\r\n"
                                                           << 3 << 0;
    QTest::newRow("CR LF line one byte over") << longest + "x\r\n" << 0 << 1;
    // The CR is followed by text, so it counts: the line has the limit plus 2 bytes, though
    // decoding would leave just one character over.
    QTest::newRow("CR inside the line counts") << longest + "\rx\n" << 0 << 1;
    // Only the CR next to the LF belongs to the line end. The other one makes the line one byte
    // too long.
    QTest::newRow("two CRs before the LF: one counts") << longest + "\r\r\n" << 0 << 1;
    // The w's alone fill the limit. CR and LF take two bytes each here, so the allowance for the
    // line end has to be made in units, not in single bytes.
    QTest::newRow("UTF-16 CR LF line at the limit")
        << utf16(QString(limit / 2, QLatin1Char('w')) + QStringLiteral("\r\n"), true) << 1 << 0;
    QTest::newRow("UTF-16 line at the limit")
        << utf16(QStringLiteral("a\n") + QString(limit / 2, QLatin1Char('w')) + QStringLiteral("\n"), true)
        << 2 << 0;
    QTest::newRow("UTF-16 line one unit over")
        << utf16(QString(limit / 2 + 1, QLatin1Char('w')) + QStringLiteral("\nb\n"), false) << 0 << 1;
    QTest::newRow("UTF-32 line one character over")
        << utf32(QList<char32_t>(limit / 4 + 1, U'w') + QList<char32_t>{U'\n'}, true) << 0 << 1;
    // About a third of the limit in characters, but over it in bytes: n / 3 + 1 characters of
    // three bytes each come to more than n.
    QTest::newRow("three-byte characters count three")
        << QByteArray(limit / 3 + 1, 'z').replace("z", "\xE2\x98\xBA") + "\n"
        << 0 << 1;
}

void SmileListTest::lineLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, linesTaken);
    QFETCH(int, longLine);

    // 7 is odd and cuts UTF-16 and UTF-32 units in two. The larger sizes bring several short
    // lines, or much of a long one, in a single read.
    for (const qsizetype chunkSize :
         {qsizetype(7), qsizetype(4096), qsizetype(64 * 1024), qsizetype(3 << 20)}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        SmileListReader reader(device, chunkSize);
        const QStringList lines = allLines(reader);
        QCOMPARE(lines.size(), linesTaken);
        QCOMPARE(reader.failed(), longLine > 0);
        // The message is compared word for word and counts lines from 1, so a change of its
        // wording has to be made here too.
        if (longLine > 0)
            QCOMPARE(reader.errorString(),
                     QStringLiteral("line %1 is longer than %2 bytes").arg(longLine).arg(maxListLineBytes));
    }
}

// What the warnings are told about a list, once its first line is taken.
void SmileListTest::listFacts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringConverter::Encoding>("encoding");
    QTest::addColumn<bool>("utf16WithoutMark");
    QTest::addColumn<qint64>("firstUndecodableLine"); // of all the lines
    QTest::addColumn<qint64>("firstLineWithInnerCr"); // 0: none

    const QString text = QStringLiteral(":-)\t:)\n:-(\n");
    QTest::newRow("UTF-8") << QByteArray(":-)\t:)\n") << QStringConverter::Utf8 << false << qint64(0)
                           << qint64(0);
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xEF\xBB\xBF:)\n") << QStringConverter::Utf8 << false << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 LE with its mark")
        << utf16(text, true) << QStringConverter::Utf16LE << false << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 BE with its mark")
        << utf16(text, false) << QStringConverter::Utf16BE << false << qint64(0) << qint64(0);
    QTest::newRow("UTF-32 LE with its mark")
        << utf32(text, true) << QStringConverter::Utf32LE << false << qint64(0) << qint64(0);
    // The encoding is the same as with the mark. Only the flag tells that it was worked out from
    // the bytes.
    QTest::newRow("UTF-16 LE without its mark")
        << utf16(text, true).sliced(2) << QStringConverter::Utf16LE << true << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 BE without its mark")
        << utf16(text, false).sliced(2) << QStringConverter::Utf16BE << true << qint64(0) << qint64(0);
    // A stray byte breaks the pairs from there on, but not the mark's verdict.
    QTest::newRow("UTF-16 with a mark and a stray byte")
        << utf16(QStringLiteral(":)\n"), true) + 'x' + utf16(QStringLiteral(":(\n"), true).sliced(2)
        << QStringConverter::Utf16LE << false << qint64(2) << qint64(0);
    // The NUL alone does not make this UTF-16. The LF at offset 3 follows 62 and is followed by
    // 63, so neither byte order makes a line end of it.
    QTest::newRow("a NUL in a UTF-8 list")
        << QByteArray("a\0b\nc\n", 6) << QStringConverter::Utf8 << false << qint64(0) << qint64(0);
    QTest::newRow("NULs only") << QByteArray(8, '\0') << QStringConverter::Utf8 << false << qint64(0)
                               << qint64(0);
    QTest::newRow("UTF-16 LE without its mark, one line without LF")
        << utf16(QStringLiteral(":-)"), true).sliced(2) << QStringConverter::Utf16LE << true << qint64(0)
        << qint64(0);
    // Cyrillic letters in UTF-16 have no NUL byte: the line end tells.
    QTest::newRow("UTF-16 LE of Cyrillic letters without its mark")
        << utf16(QStringLiteral("\u0436\u0438\n"), true).sliced(2) << QStringConverter::Utf16LE << true
        << qint64(0) << qint64(0);
    // These two bytes could be "a" in UTF-16 LE or "a" and a NUL in UTF-8. A single unit does not
    // settle it, and the list stays UTF-8.
    QTest::newRow("one unit: too little to tell")
        << QByteArray("a\0", 2) << QStringConverter::Utf8 << false << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 BE of Cyrillic letters without its mark")
        << utf16(QStringLiteral("\u0436\u0438\r\n:)\n"), false).sliced(2) << QStringConverter::Utf16BE << true
        << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 LE without its mark, Cyrillic in line 4")
        << utf16(QStringLiteral(":-)\n:(\n;)\n\u0436\u0438\n"), true).sliced(2) << QStringConverter::Utf16LE
        << true << qint64(0) << qint64(0);
    // No line end in the first 64 KiB: the NULs alone tell.
    QTest::newRow("UTF-16 LE without its mark, a first line of 40000 letters")
        << utf16(QString(40000, QLatin1Char('a')) + QStringLiteral("\nb\n"), true).sliced(2)
        << QStringConverter::Utf16LE << true << qint64(0) << qint64(0);
    QTest::newRow("a NUL after the first line of a UTF-8 list")
        << QByteArray("abc\nd\0e\n", 8) << QStringConverter::Utf8 << false << qint64(0) << qint64(0);
    // A low surrogate first is no UTF-16 text, whatever its line ends.
    QTest::newRow("line ends of UTF-16 around a lone surrogate")
        << QByteArray("\x00\xDC\n\x00", 4) << QStringConverter::Utf8 << false << qint64(1) << qint64(0);
    // The bytes 0A 00 00 0A hold a line end in either order: the first pair read as little-endian,
    // the second as big-endian. The first one wins, and the second pair is then the character
    // U+0A00.
    QTest::newRow("the first line end decides")
        << QByteArray("\n\0\0\n", 4) << QStringConverter::Utf16LE << true << qint64(0) << qint64(0);
    // The old Mac OS ended lines in CR alone: all of it is one line.
    QTest::newRow("CR line ends") << QByteArray(":-)\t:)\r:-(\r") << QStringConverter::Utf8 << false
                                  << qint64(0) << qint64(1);
    QTest::newRow("a CR inside line 2")
        << QByteArray("a\nb\rc\n") << QStringConverter::Utf8 << false << qint64(0) << qint64(2);
    // CRs directly before an LF or at the end of the list have no text after them in their line,
    // so none of them is an inner CR.
    QTest::newRow("CR LF and CR CR LF end lines")
        << QByteArray("a\r\nb\r\r\nc\r") << QStringConverter::Utf8 << false << qint64(0) << qint64(0);
    QTest::newRow("UTF-16 with its mark, CR line ends")
        << utf16(QStringLiteral("a\rb\r"), true) << QStringConverter::Utf16LE << false << qint64(0)
        << qint64(1);
}

void SmileListTest::listFacts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringConverter::Encoding, encoding);
    QFETCH(bool, utf16WithoutMark);
    QFETCH(qint64, firstUndecodableLine);
    QFETCH(qint64, firstLineWithInnerCr);

    // With chunks of 1 and 3 the first read is too short to show the encoding, yet the answer must
    // be the same as with the whole list at hand.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(64 * 1024)}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        SmileListReader reader(device, chunk);
        // The encoding and the flag must be settled after one line. The two line numbers are
        // checked after the loop, since any later line can still set them. The first line may be
        // empty: the check is whether the optional holds a value.
        QVERIFY(reader.readLine());
        QCOMPARE(reader.encoding(), encoding);
        QCOMPARE(reader.utf16WithoutMark(), utf16WithoutMark);
        while (reader.readLine()) {
        }
        QCOMPARE(reader.firstUndecodableLine(), firstUndecodableLine);
        QCOMPARE(reader.firstLineWithInnerCr(), firstLineWithInnerCr);
    }
}

// The lines after those taken are counted in the list's own code units,
// never decoded: a CR-only tail is no line, a stray byte at the end is one.
void SmileListTest::remainingLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("taken");
    QTest::addColumn<qint64>("remaining");

    QTest::newRow("UTF-8, two more") << QByteArray("a\nb\nc\n") << 1 << qint64(2);
    QTest::newRow("UTF-8, last line open") << QByteArray("a\nb\nc") << 1 << qint64(2);
    QTest::newRow("UTF-8, CRs after the last LF") << QByteArray("a\r\nb\r\n\r\r") << 1 << qint64(1);
    QTest::newRow("UTF-8, none left") << QByteArray("a\n") << 1 << qint64(0);
    QTest::newRow("UTF-8, broken bytes count as a line") << QByteArray("a\n\xFF\xFE") << 1 << qint64(1);
    QTest::newRow("UTF-16 LE: U+0A0A is no line end")
        << utf16(QStringLiteral("a\n\u0A0A\u0A0A\nb\n"), true) << 1 << qint64(2);
    QTest::newRow("UTF-16 BE, CR LF") << utf16(QStringLiteral("a\r\nb\r\nc"), false) << 1 << qint64(2);
    QTest::newRow("UTF-16, odd byte at the end")
        << utf16(QStringLiteral("a\nb\n"), true) + 'x' << 1 << qint64(2);
    // U+1000A is 00 01 00 0A in big-endian, so its lower half looks like a UTF-16 line end. Only a
    // comparison of all four bytes tells them apart.
    QTest::newRow("UTF-32 BE") << utf32(QStringLiteral("a\nb\n\U0001000A\n"), false) << 1 << qint64(2);
    QTest::newRow("100000 line ends") << QByteArray("a\n") + QByteArray(100000, '\n') << 1 << qint64(100000);
}

void SmileListTest::remainingLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, taken);
    QFETCH(qint64, remaining);

    // Chunks of 1 and 5 split code units between reads. With 64 KiB the bytes still to be counted
    // may already be in the reader, and they must not be missed.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(64 * 1024)}) {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        SmileListReader reader(device, chunk);
        for (int line = 0; line < taken; ++line)
            QVERIFY(reader.readLine());
        // Starts as false, so the check below passes only if the call itself sets it.
        bool complete = false;
        QCOMPARE(reader.countRemainingLines(std::numeric_limits<qint64>::max(), &complete), remaining);
        QVERIFY(complete);
        QVERIFY(!reader.failed());
    }
}

// A picture named where the list belongs is told by its first bytes; a list
// whose first code merely starts like a signature is none.
void SmileListTest::pictureSignatures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("picture");

    // The lengths are given wherever a NUL inside the literal would otherwise end the array too
    // early.
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) << true;
    // Six of the eight signature bytes are not enough, even though all six match.
    QTest::newRow("PNG signature cut short") << QByteArray("\x89PNG\r\n") << false;
    QTest::newRow("GIF87a") << QByteArray("GIF87a\x10\0") << true;
    QTest::newRow("GIF89a") << QByteArray("GIF89a") << true;
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << true;
    QTest::newRow("TIFF little-endian") << QByteArray("II*\0\x08\0\0\0", 8) << true;
    QTest::newRow("TIFF big-endian") << QByteArray("MM\0*\0\0\0\x08", 8) << true;
    QTest::newRow("WebP") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << true;
    // WebP and WAV share the RIFF start. What differs is the name at offset 8, after the four size
    // bytes, so the first four bytes alone must not decide.
    QTest::newRow("RIFF of a WAV") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
    // "BM" is too short to go by, so the size of the info header at offset 14 has to fit as well.
    // Here it is 0x28, which is 40; the next rows put 0x7C (124) and 0x29 (41) in its place.
    QByteArray bmp("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
    QTest::newRow("BMP with a 40-byte info header") << bmp << true;
    // replace changes the array it is called on, so each row works on a copy and bmp keeps its 40.
    QTest::newRow("BMP with a 124-byte info header") << QByteArray(bmp).replace(14, 1, "\x7C") << true;
    QTest::newRow("BMP with an unknown info header") << QByteArray(bmp).replace(14, 1, "\x29") << false;
    // This list is 15 bytes long and ends with the LF at offset 14, just where a bitmap would give
    // its header size.
    QTest::newRow("codes starting with BM") << QByteArray("BM\tBMW\nBMX\tbmx\n") << false;
    QTest::newRow("a code GIF") << QByteArray("GIF\t:gif:\n") << false;
    QTest::newRow("UTF-8 text") << QByteArray(":-)\t:)\n") << false;
    // The mark shares its first byte, FF, with the JPEG signature but goes on with FE instead of
    // D8.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE:\0)\0", 6) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void SmileListTest::pictureSignatures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, picture);
    QCOMPARE(startsLikePicture(bytes), picture);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(SmileListTest)
#include "tst_smilelist.moc"
