// SPDX-License-Identifier: MIT
// The pieces of the icon set's layout: text codes of a list line, icon
// numbers and file names, the paths inside the pack, and the document's
// elements. The tables of the text-code and escaping rules live here; the
// end-to-end tests show with a row or two that they reach the program.

#include "documentsupport.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "xmlemitter.h"

#include <QBuffer>
#include <QDir>
#include <QTest>

// Checks the icon set's layout from its smallest pieces up to a whole document. Tables first fix
// how a list line splits into codes, how icon numbers become file names and how paths inside a
// pack are formed. Two further tests run an XmlEmitter over a memory buffer in the order the
// layout needs, head, start of entry, end of entry, end of document, and compare the resulting
// bytes. Escaping is a setting of the emitter that may change between these calls, which is why
// both tests switch it off after the head at the earliest.
class IconSetDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void textCodes_data();
    void textCodes();
    void escapedTexts_data();
    void escapedTexts();
    void iconNames_data();
    void iconNames();
    void packPaths_data();
    void packPaths();
    void entries_data();
    void entries();
};

// The rule behind the rows: split the line at TABs, keep the pieces that are not empty, and, if
// there was a TAB at all, append the first piece once more, even when it is empty.
void IconSetDocumentTest::textCodes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("two codes, first repeated") << "a\tb" << QStringList{"a", "b", "a"};
    QTest::newRow("three codes, first repeated") << ":-)\t:)\t=)" << QStringList{":-)", ":)", "=)", ":-)"};
    QTest::newRow("empty piece between codes skipped") << "a\t\tb" << QStringList{"a", "b", "a"};
    // The pieces are "", "a" and "b". The empty one is skipped in its place, yet it is still the
    // first piece, so it comes back at the end as an empty code.
    QTest::newRow("leading TAB before two codes") << "\ta\tb" << QStringList{"a", "b", ""};
    // The pieces are "a" and "". One code remains, but the TAB alone is enough to cause the
    // repeat.
    QTest::newRow("trailing TAB") << "a\t" << QStringList{"a", "a"};
    QTest::newRow("leading TAB repeats the empty first piece") << "\ta" << QStringList{"a", ""};
    // Both pieces are empty and skipped; what is left is the repeat of the empty first piece. An
    // empty line, having no TAB, gives no code instead.
    QTest::newRow("TAB alone") << "\t" << QStringList{""};
    QTest::newRow("two TABs alone") << "\t\t" << QStringList{""};
    QTest::newRow("TAB before a blank") << "\t " << QStringList{" ", ""};
    QTest::newRow("empty line: no code") << "" << QStringList();
    QTest::newRow("one code, no TAB: not repeated") << "a" << QStringList{"a"};
    // The repeated code keeps its blanks as well, so trimming at any stage would show here.
    QTest::newRow("blanks kept") << " a \t b" << QStringList{" a ", " b", " a "};
    QTest::newRow("trailing blank kept") << " a \t b " << QStringList{" a ", " b ", " a "};
    QTest::newRow("blank alone is a code") << " " << QStringList{" "};
    // Splitting leaves markup alone; escaping happens later, when the emitter writes the codes.
    // Doing it in both places would escape twice.
    QTest::newRow("markup characters untouched") << "<&>\t\"'" << QStringList{"<&>", "\"'", "<&>"};
}

void IconSetDocumentTest::textCodes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, codes);

    QCOMPARE(textCodesOfLine(line), codes);
}

void IconSetDocumentTest::escapedTexts_data()
{
    // One list line, and the contents of the <text> lines of its icon as they
    // must stand in the document.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("escapingOff");
    QTest::addColumn<QByteArrayList>("texts");

    // Which pieces are codes is the table above; these rows show that the
    // codes reach the entry in order, and how each is escaped.
    QTest::newRow("two codes, first repeated") << "a\tb" << false << QByteArrayList{"a", "b", "a"};
    QTest::newRow("empty line: no text") << "" << false << QByteArrayList{};
    QTest::newRow("special characters escaped")
        << "<&>\"'" << false << QByteArrayList{"&lt;&amp;&gt;&quot;&apos;"};
    // An entity in the list is plain text, so its ampersand is escaped like any other: &amp;lt; is
    // written as &amp;amp;lt; in the document. The third text is the repeated first code.
    QTest::newRow("entities escaped again")
        << "&amp;\t&lt;" << false << QByteArrayList{"&amp;amp;", "&amp;lt;", "&amp;amp;"};
    QTest::newRow("-up keeps special characters") << "<&>\"'" << true << QByteArrayList{"<&>\"'"};
    QTest::newRow("-up with TABs") << "&\t<\t" << true << QByteArrayList{"&", "<", "&"};
    // The empty repeat of the first piece still produces a text element, with escaping off as with
    // it on.
    QTest::newRow("-up, TAB first") << "\t>" << true << QByteArrayList{">", ""};
}

// The document a pack of one line makes, written as the program writes it:
// the head escaped, then escaping as the command line has it.
void IconSetDocumentTest::escapedTexts()
{
    QFETCH(QString, line);
    QFETCH(bool, escapingOff);
    QFETCH(QByteArrayList, texts);

    QBuffer buffer;
    {
        XmlEmitter emitter(&buffer);
        emitter.breakAfterElement = true;
        writeDocumentHead(emitter, QStringLiteral("codes"));
        // Changed after the head, so the setting affects the codes but not the pack name.
        emitter.escaping = !escapingOff;
        // An entry is written in two steps, the texts here and the object line with the file name
        // in the next call. The conversion relies on this split: an icon that cannot be saved
        // leaves its entry without the object line.
        startIconEntry(emitter, textCodesOfLine(line));
        finishIconEntry(emitter, 1);
        writeDocumentEnd(emitter);
    }
    // Read once the emitter is destroyed, so anything it writes up to then is part of the
    // comparison. The braces make the row's texts the list for a single icon.
    QCOMPARE(buffer.data(), support::documentOf("codes", {texts}));
}

// Three digits is a minimum width, not a limit: 42 gains one zero, while 1000 keeps all four
// digits. Cutting it would give two icons the same name.
void IconSetDocumentTest::iconNames_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("numberText");

    QTest::newRow("1 padded to three digits") << 1 << "001";
    QTest::newRow("42 padded to three digits") << 42 << "042";
    QTest::newRow("100 as is") << 100 << "100";
    QTest::newRow("999 as is") << 999 << "999";
    QTest::newRow("1000 not cut to three digits") << 1000 << "1000";
    QTest::newRow("12345 not cut to three digits") << 12345 << "12345";
}

void IconSetDocumentTest::iconNames()
{
    QFETCH(int, number);
    QFETCH(QString, numberText);

    QCOMPARE(iconNumberText(number), numberText);
    // The file name has to follow from the number text, so the table needs no column for it.
    QCOMPARE(iconFileName(number), numberText + QStringLiteral(".png"));
}

void IconSetDocumentTest::packPaths_data()
{
    QTest::addColumn<QString>("packName");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("iconPath");     // with '/' as separator
    QTest::addColumn<QString>("documentPath"); // with '/' as separator

    QTest::newRow("plain name") << "faces" << 7 << "faces/007.png"
                                << "faces/icondef.xml";
    // The name must not be taken for a placeholder. Building "%1/%2" with chained arg() calls
    // would turn the pack name %1 into 001 when the number is filled in.
    QTest::newRow("%1 stands literally") << "%1" << 1 << "%1/001.png"
                                         << "%1/icondef.xml";
    QTest::newRow("%2 stands literally") << "%2" << 2 << "%2/002.png"
                                         << "%2/icondef.xml";
    QTest::newRow("%1 and %2 inside a name") << "pack %2 of %1" << 1000 << "pack %2 of %1/1000.png"
                                             << "pack %2 of %1/icondef.xml";
    // A slash in the pack name is kept as a directory separator, neither replaced nor refused.
    QTest::newRow("a/b stands as given") << "a/b" << 42 << "a/b/042.png"
                                         << "a/b/icondef.xml";
    QTest::newRow("absolute name") << "/tmp/faces" << 999 << "/tmp/faces/999.png"
                                   << "/tmp/faces/icondef.xml";
    QTest::newRow("non-ASCII name") << QString::fromUtf8("K\u00e4tzchen") << 3
                                    << QString::fromUtf8("K\u00e4tzchen/003.png")
                                    << QString::fromUtf8("K\u00e4tzchen/icondef.xml");
}

void IconSetDocumentTest::packPaths()
{
    QFETCH(QString, packName);
    QFETCH(int, number);
    QFETCH(QString, iconPath);
    QFETCH(QString, documentPath);

    // The :: is needed because the fetched variables iconPath and documentPath hide the functions
    // of the same names. The expected paths are converted to the platform's separators, including
    // slashes within the pack name, so on Windows the functions must return backslashes
    // throughout.
    QCOMPARE(::iconPath(packName, number), QDir::toNativeSeparators(iconPath));
    QCOMPARE(::documentPath(packName), QDir::toNativeSeparators(documentPath));
}

// Whole documents written out by hand, so that indentation, line ends and the order of elements
// are compared byte for byte.
void IconSetDocumentTest::entries_data()
{
    QTest::addColumn<QString>("packName");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("escapingOffAfterHead");
    QTest::addColumn<QByteArray>("expected");

    // The codes go straight to startIconEntry, and the first is not repeated: the repeat comes
    // from textCodesOfLine, not from writing the entry.
    QTest::newRow("one entry") << "Cats & dogs" << QStringList{":-<", ":("} << 1 << false
                               << QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<icondef>\n"
                                                    "    <meta>\n"
                                                    "        <name>Cats &amp; dogs</name>\n"
                                                    "    </meta>\n"
                                                    "    <icon>\n"
                                                    "        <text>:-&lt;</text>\n"
                                                    "        <text>:(</text>\n"
                                                    "        <object mime=\"image/png\">001.png</object>\n"
                                                    "    </icon>\n"
                                                    "</icondef>\n");
    // Without codes the icon element still appears, holding its object line alone.
    QTest::newRow("entry without codes, four-digit number")
        << "faces" << QStringList() << 1000 << false
        << QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<icondef>\n"
                             "    <meta>\n"
                             "        <name>faces</name>\n"
                             "    </meta>\n"
                             "    <icon>\n"
                             "        <object mime=\"image/png\">1000.png</object>\n"
                             "    </icon>\n"
                             "</icondef>\n");
    // The same character comes out in two ways: &lt; in the name, written before the switch, and a
    // bare < in the code written after it.
    QTest::newRow("escaping off after the head keeps the name escaped")
        << "<faces>" << QStringList{":-<"} << 2 << true
        << QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<icondef>\n"
                             "    <meta>\n"
                             "        <name>&lt;faces&gt;</name>\n"
                             "    </meta>\n"
                             "    <icon>\n"
                             "        <text>:-<</text>\n"
                             "        <object mime=\"image/png\">002.png</object>\n"
                             "    </icon>\n"
                             "</icondef>\n");
}

void IconSetDocumentTest::entries()
{
    QFETCH(QString, packName);
    QFETCH(QStringList, codes);
    QFETCH(int, number);
    QFETCH(bool, escapingOffAfterHead);
    QFETCH(QByteArray, expected);

    QBuffer buffer;
    {
        XmlEmitter emitter(&buffer);
        emitter.breakAfterElement = true;
        writeDocumentHead(emitter, packName);
        if (escapingOffAfterHead)
            emitter.escaping = false;
        startIconEntry(emitter, codes);
        // The number becomes a bare file name such as 001.png, without the pack's directory.
        finishIconEntry(emitter, number);
        writeDocumentEnd(emitter);
    }
    QCOMPARE(buffer.data(), expected);
}

// No application object is needed, as these tests work on strings and a memory buffer and touch no
// files.
QTEST_APPLESS_MAIN(IconSetDocumentTest)

#include "tst_iconsetdocument.moc"
