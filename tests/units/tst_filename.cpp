// SPDX-License-Identifier: MIT
// File names as the command line gives them (bytes), as standard error shows
// them, and as a suggested command must type them.

#include "filename.h"

#include <QTest>

// Checks that three ways of handling a file name agree: bytes to text and back, text for display,
// and text as one shell word. Qt Test runs each slot once for every row that its _data partner
// adds. Names holding bytes that are not UTF-8 link the groups: fileNameFromBytes turns each such
// byte into one lone low surrogate, and the display and shell rows feed that result on and expect
// the byte back as an escape.
class FileNameTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesKept_data();
    void bytesKept();
    void shown_data();
    void shown();
    void typedToShell_data();
    void typedToShell();
};

void FileNameTest::bytesKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // empty: only the way back is checked

    QTest::newRow("ASCII") << QByteArray("smiles.png") << QStringLiteral("smiles.png");
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.png") << QStringLiteral("caf\u00E9.png");
    QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x98\x80.png")
                                     << QStringLiteral("\U0001F600.png");
    QTest::newRow("0xFF") << QByteArray("s\xFF.png") << QStringView(u"s\xDCFF.png").toString();
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9") << QStringView(u"caf\xDCE9").toString();
    QTest::newRow("cut sequence at the end") << QByteArray("a\xC3") << QStringView(u"a\xDCC3").toString();
    QTest::newRow("lone continuation") << QByteArray("\x80x") << QStringView(u"\xDC80x").toString();
    // Decoded leniently, C0 AF would be 0x2F, a slash that the bytes do not contain.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << QStringView(u"a\xDCC0\xDCAF").toString();
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QStringView(u"\xDCED\xDCA0\xDC80").toString();
    // These bytes would decode to U+DCFF, the very unit that stands for a single byte FF; taken as
    // one character, the way back would yield one byte instead of three.
    QTest::newRow("encoded escape stays three bytes")
        << QByteArray("\xED\xB3\xBF") << QStringView(u"\xDCED\xDCB3\xDCBF").toString();
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                   << QStringView(u"\xDCF4\xDC90\xDC80\xDC80").toString();
    // A genuine replacement character is valid UTF-8, so it must stay distinct from bytes that
    // failed to decode.
    QTest::newRow("U+FFFD itself") << QByteArray("s\xEF\xBF\xBD.png") << QStringLiteral("s\uFFFD.png");
    QTest::newRow("empty") << QByteArray() << QString();
}

void FileNameTest::bytesKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString name = fileNameFromBytes(bytes);
    QCOMPARE(name, text);
    // Starts from the name just made, not from the expected text, so the row proves that the round
    // trip loses nothing.
    QCOMPARE(fileNameBytes(name), bytes);
}

void FileNameTest::shown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "smiles.png"
                           << "smiles.png";
    QTest::newRow("blanks, quotes, $ as they are") << "my $x 'a'.png"
                                                   << "my $x 'a'.png";
    QTest::newRow("non-ASCII as it is")
        << QStringLiteral("\u0441\u043C.png") << QStringLiteral("\u0441\u043C.png");
    QTest::newRow("line feed") << "no\nsuch.png"
                               << "$'no\\nsuch.png'";
    // The quote is escaped only because the control characters force the $'...' form; alone it is
    // shown bare.
    QTest::newRow("tab, escape, quote") << "it's\t\x1b.png"
                                        << "$'it\\'s\\t\\x1B.png'";
    QTest::newRow("a byte that is no UTF-8") << fileNameFromBytes("s\xFF.png") << "$'s\\xFF.png'";
    // The literal is split because a \x escape takes every hex digit that follows and would
    // swallow the 31.
    QTest::newRow("C1 control CSI") << QStringView(u"a\x009B"
                                                   "31mb")
                                           .toString()
                                    << "$'a\\u009B31mb'";
    QTest::newRow("DEL") << "a\x7F"
                         << "$'a\\x7F'";
    QTest::newRow("right-to-left override") << QStringView(u"gnp.\x202E"
                                                           u"exe")
                                                   .toString()
                                            << "$'gnp.\\u202Eexe'";
    QTest::newRow("line separator") << QStringView(u"a\x2028z").toString() << "$'a\\u2028z'";
    // Inside $'...' a backslash starts an escape, so the name's own one is doubled.
    QTest::newRow("backslash beside a control") << "a\\\r"
                                                << "$'a\\\\\\r'";
    QTest::newRow("emoji as it is") << QStringLiteral("\U0001F600.png") << QStringLiteral("\U0001F600.png");
}

void FileNameTest::shown()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(shownName(name), shown);
}

void FileNameTest::typedToShell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("word");

    QTest::newRow("plain") << "dir/smiles-2_b+c.png"
                           << "dir/smiles-2_b+c.png";
    QTest::newRow("non-ASCII letters")
        << QStringLiteral("\u0441\u043C.png") << QStringLiteral("\u0441\u043C.png");
    QTest::newRow("blank") << "my faces.png"
                           << "'my faces.png'";
    QTest::newRow("command substitution") << "$(rm -rf x).png"
                                          << "'$(rm -rf x).png'";
    QTest::newRow("backquotes") << "`id`.png"
                                << "'`id`.png'";
    QTest::newRow("semicolon") << "a;b.png"
                               << "'a;b.png'";
    // Nothing can be escaped inside single quotes: the word closes them, adds \' and opens them
    // again.
    QTest::newRow("single quote") << "it's.png"
                                  << "'it'\\''s.png'";
    QTest::newRow("double quote") << "a\"b"
                                  << "'a\"b'";
    QTest::newRow("glob") << "*.png"
                          << "'*.png'";
    QTest::newRow("leading tilde") << "~/faces"
                                   << "'~/faces'";
    // A shell expands a tilde only at the start of a word, so this one needs no quotes.
    QTest::newRow("inner tilde") << "./~/faces"
                                 << "./~/faces";
    QTest::newRow("line feed and quote") << "it's\n"
                                         << "$'it\\'s\\n'";
    QTest::newRow("a byte that is no UTF-8") << fileNameFromBytes("s\xFF.png") << "$'s\\xFF.png'";
    // Without the quotes an empty name would vanish from the command line instead of being an
    // argument.
    QTest::newRow("empty") << ""
                           << "''";
}

void FileNameTest::typedToShell()
{
    QFETCH(QString, name);
    QFETCH(QString, word);
    QCOMPARE(shellWord(name), word);
}

QTEST_APPLESS_MAIN(FileNameTest)

#include "tst_filename.moc"
