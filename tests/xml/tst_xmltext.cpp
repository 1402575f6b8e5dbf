// SPDX-License-Identifier: MIT
// The two questions the converter asks about a text before it warns: does it
// hold characters XML cannot hold, and would it, written as it stands, keep
// the document well-formed. The second is checked against a real parser.

#include "xmltext.h"

#include <QRandomGenerator>
#include <QTest>
#include <QXmlStreamReader>

#include <initializer_list>

namespace {

// Checks two text predicates, first against hand-written tables, then the well-formedness one
// against QXmlStreamReader on random texts. Qt Test runs the slot ending in _data before the slot
// of the same name and then calls that slot once per row. Exact UTF-16 sequences are built from
// code units, so a table can hold broken surrogates and controls that a literal would express
// badly. The random comparison draws from a seeded generator, wraps each text in an element for
// the parser and demands the same verdict from both sides.
QString units(std::initializer_list<char16_t> codeUnits)
{
    // Appending QChar by QChar converts and validates nothing, so a lone surrogate or a NUL
    // arrives in the string unchanged.
    QString text;
    for (const char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

// The pair decodes as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The surrogate rows need this one
// to stay in the high range and the next in the low range.
constexpr char16_t high = 0xD83D; // with `low`, the pair of U+1F600
constexpr char16_t low = 0xDE00;

// Whether a parser takes the text as the content of an element.
bool parsesAsContent(const QString &text)
{
    // The enclosing element makes even an empty text a complete document, so any error comes from
    // the text itself.
    QXmlStreamReader reader("<a>" + text.toUtf8() + "</a>");
    // An error also makes atEnd() true, so the loop stops on malformed input as well as at the end
    // of the document.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Pieces that combine into references good and bad, markup, the end of a
// CDATA section, and controls; lone surrogates are left out, since encoding
// the document already replaces them before any parser sees them.
QString randomContent(QRandomGenerator &random)
{
    // No piece holds '/', '!' or '?'. With one of them the parser could accept markup such as
    // "<a/>", while isWellFormedContent refuses every '<', and the two would disagree for no good
    // reason. Short pieces still join into edge cases: "&#x", "D8", "0", "0", ";" gives a
    // surrogate reference, and "]]" with ">" ends a CDATA section.
    static const QStringList pieces = {"&",
                                       ";",
                                       "#",
                                       "x",
                                       "0",
                                       "a",
                                       "<",
                                       ">",
                                       "]",
                                       "]]",
                                       "A",
                                       "Z",
                                       "1",
                                       "9",
                                       "D8",
                                       "F",
                                       "&amp;",
                                       "&lt;",
                                       "&#",
                                       "&#x",
                                       "amp",
                                       "gt",
                                       "lt",
                                       "quot",
                                       "apos",
                                       "\t",
                                       "\r",
                                       units({0x01}),
                                       units({0x1F}),
                                       units({0x0B}),
                                       units({0xFFFE}),
                                       units({high, low})};
    QString text;
    // The bound is exclusive: zero to six pieces, so the empty text comes up too.
    const int count = random.bounded(7);
    for (int i = 0; i < count; ++i)
        text += pieces.at(random.bounded(int(pieces.size())));
    return text;
}

} // namespace

class XmlTextTest : public QObject
{
    Q_OBJECT

private slots:
    void holdsCharacterXmlCannotHold_data();
    void holdsCharacterXmlCannotHold();
    void isWellFormedContent_data();
    void isWellFormedContent();
    void isWellFormedContentAgreesWithParser_data();
    void isWellFormedContentAgreesWithParser();
};

void XmlTextTest::holdsCharacterXmlCannotHold_data()
{
    // Each row must stream its values in the order of these columns, and QFETCH must ask for the
    // same names and types.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("smiley codes and markup") << ":-) <3 &amp; \"'" << false;
    QTest::newRow("tab, line feed, carriage return") << "\t\n\r" << false;
    QTest::newRow("DEL, C1 control, U+FFFD, private use") << units({0x7F, 0x85, 0xFFFD, 0xE000}) << false;
    // Pairs at both ends exercise the lookups of a neighbour at the first and last index.
    QTest::newRow("pairs at start, middle, end")
        << units({high, low, u'a', high, low, u'b', high, low}) << false;
    // The values sit right beside the allowed controls: 0x08 before TAB, 0x0B after LF, 0x0C and
    // 0x0E around CR, and 0x1F just below the space.
    for (const char16_t control : {0x00, 0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1F})
        QTest::addRow("control U+%04X", unsigned(control)) << units({u'a', control}) << true;
    QTest::newRow("U+FFFE") << units({0xFFFE}) << true;
    QTest::newRow("U+FFFF") << units({u'x', 0xFFFF, u'y'}) << true;
    QTest::newRow("lone high at start") << units({high, u'a'}) << true;
    QTest::newRow("lone high in the middle") << units({u'a', high, u'b'}) << true;
    QTest::newRow("lone high at end") << units({u'a', high}) << true;
    QTest::newRow("lone low at start") << units({low, u'a'}) << true;
    QTest::newRow("lone low in the middle") << units({u'a', low, u'b'}) << true;
    QTest::newRow("lone low at end") << units({u'a', low}) << true;
    QTest::newRow("low before high") << units({low, high}) << true;
    // The middle unit pairs with the high one before it; the last finds a low one before it and so
    // counts as alone.
    QTest::newRow("a pair followed by a lone low") << units({high, low, low}) << true;
}

void XmlTextTest::holdsCharacterXmlCannotHold()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // arguments.
    QCOMPARE(::holdsCharacterXmlCannotHold(text), expected);
}

void XmlTextTest::isWellFormedContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // The prefix puts the expected verdict into the row name, so a failure shows which way the
    // answer went wrong.
    const auto good = [](const char *name, const QString &text) {
        QTest::addRow("good: %s", name) << text << true;
    };
    const auto bad = [](const char *name, const QString &text) {
        QTest::addRow("bad: %s", name) << text << false;
    };

    good("empty", QString());
    good("smiley codes", ":-) ;-) :D B-) 8-|");
    good("greater-than and quotes stand as they are", ":-> \"'\"");
    good("two brackets without the greater-than", "]] ] ]>");
    good("the five predefined entities", "&amp;&lt;&gt;&apos;&quot;");
    good("decimal references", "&#65;&#0065;&#9;&#10;&#13;&#32;");
    good("hexadecimal references, digits in either case", "&#x41;&#x1f600;&#x1F600;&#xa;&#x00A;");
    // These are the inclusive ends of the ranges around the surrogates, U+FFFE and U+FFFF, and of
    // the whole code space.
    good("references at the edges of the allowed ranges", "&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;");
    good("tab, line feed, carriage return", "\t\n\r");
    good("surrogate pair", units({high, low}));

    bad("less-than", "<");
    bad("less-than of a smiley", ":-<");
    bad("end of a CDATA section", "x]]>y");
    bad("ampersand alone", "&");
    bad("ampersand and space", "& ");
    bad("reference without semicolon", "&amp");
    bad("empty reference", "&;");
    bad("undeclared entity", "&foo;");
    bad("predefined name in another case", "&AMP;");
    bad("space inside a reference", "&am p;");
    // The scan must go on after a good reference: the second '&' has no semicolon after it.
    bad("good reference, then a bare ampersand", "&lt;&");
    bad("number sign alone", "&#;");
    bad("x alone", "&#x;");
    // Only a small x selects base 16; here "X41" is read as decimal and fails at its first
    // character.
    bad("capital X", "&#X41;");
    bad("negative number", "&#-1;");
    bad("letters in a decimal reference", "&#1a;");
    bad("non-hex digit", "&#xG;");
    bad("reference to NUL", "&#0;");
    bad("reference to a control", "&#x1F;");
    bad("reference to a surrogate", "&#xD800;");
    // 57343 is 0xDFFF, the last low surrogate, given in decimal so that both bases meet the
    // surrogate range.
    bad("reference to a low surrogate", "&#57343;");
    bad("reference to U+FFFE", "&#xFFFE;");
    bad("reference to U+FFFF", "&#65535;");
    bad("reference past U+10FFFF", "&#x110000;");
    // Thirty digits would overflow 64 bits; the value is held at 0x110000 from the seventh digit
    // on, which is still out of range.
    bad("reference with a huge number", "&#999999999999999999999999999999;");
    bad("control", units({u'a', 0x01}));
    bad("escape character", units({0x1B}));
    bad("U+FFFE", units({0xFFFE}));
    bad("lone high", units({high}));
    bad("lone low", units({u'a', low}));
}

void XmlTextTest::isWellFormedContent()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(::isWellFormedContent(text), expected);
}

void XmlTextTest::isWellFormedContentAgreesWithParser_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make every run draw the same texts, so a failing row can be repeated.
    for (const quint32 seed : {1u, 2u, 3u})
        QTest::addRow("seed %u", seed) << seed;
}

void XmlTextTest::isWellFormedContentAgreesWithParser()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    int wellFormed = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        const QString text = randomContent(random);
        const bool parses = parsesAsContent(text);
        // QVERIFY2 leaves the slot at the first disagreement, so later rounds of that seed are not
        // tried.
        QVERIFY2(::isWellFormedContent(text) == parses,
                 qPrintable(QStringLiteral("%1 (percent-encoded UTF-8): parser says %2")
                                .arg(QString::fromLatin1(text.toUtf8().toPercentEncoding()))
                                .arg(parses ? "well-formed" : "not well-formed")));
        // The bool adds one for a text the parser accepts; of 3000 rounds, more than 300 and fewer
        // than 2700 must do so.
        wellFormed += parses;
    }
    // Both answers must come up often, or the agreement says little.
    QVERIFY2(wellFormed > rounds / 10 && wellFormed < rounds * 9 / 10,
             qPrintable(QString::number(wellFormed)));
}

// The generated main sets up a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(XmlTextTest)

#include "tst_xmltext.moc"
