// SPDX-License-Identifier: MIT
// Drives XmlEmitter through sequences of operations and compares the bytes
// that reach the device. Every document row runs twice: over a QBuffer and
// over a real file read back from disk, so that what is flushed when can be
// watched after each operation.

#include "xmlemitter.h"
#include "xmltext.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>
#include <optional>

namespace {

// One call on the writer, or one change of its settings.
struct Op
{
    // apply() has no default case, so many compilers can warn when a kind added here is not
    // handled there. endsLine() does have one, so a new kind that ends a line is silently taken as
    // not ending it until it gets its own case.
    enum Kind { Start, End, Text, Empty, WriteText, Verbatim, EndLine, Escaping, Breaking };
    Kind kind = EndLine;
    QString name;
    QString text;
    AttributeMap attributes;
    // Read for Escaping and Breaking only. Each kind uses just some of the fields, but document()
    // counts the line feeds in `text` whatever the kind, so `text` must stay empty for operations
    // that write none of it.
    bool on = false;
};
using Ops = QList<Op>;

Op start(const QString &name, const AttributeMap &attributes = {})
{
    // The initialiser is positional, here and in the helpers below: kind, name, text, attributes,
    // on. Reordering the fields of Op means changing every helper.
    return {Op::Start, name, {}, attributes, false};
}
Op end(const QString &name)
{
    return {Op::End, name, {}, {}, false};
}
Op text(const QString &name, const QString &content, const AttributeMap &attributes = {})
{
    return {Op::Text, name, content, attributes, false};
}
Op empty(const QString &name, const AttributeMap &attributes = {})
{
    return {Op::Empty, name, {}, attributes, false};
}
Op writeText(const QString &content)
{
    return {Op::WriteText, {}, content, {}, false};
}
Op verbatim(const QString &content)
{
    return {Op::Verbatim, {}, content, {}, false};
}
Op endLine()
{
    return {Op::EndLine, {}, {}, {}, false};
}
Op escaping(bool on)
{
    return {Op::Escaping, {}, {}, {}, on};
}
Op breaking(bool on)
{
    return {Op::Breaking, {}, {}, {}, on};
}

// The two settings are assigned straight to the emitter's fields, so a row can switch them between
// any two calls and they hold for the operations that follow.
void apply(XmlEmitter &emitter, const Op &op)
{
    switch (op.kind) {
    case Op::Start: emitter.startElement(op.name, op.attributes); break;
    case Op::End: emitter.endElement(op.name); break;
    case Op::Text: emitter.textElement(op.name, op.text, op.attributes); break;
    case Op::Empty: emitter.emptyElement(op.name, op.attributes); break;
    case Op::WriteText: emitter.writeText(op.text); break;
    case Op::Verbatim: emitter.writeVerbatim(op.text); break;
    case Op::EndLine: emitter.endLine(); break;
    case Op::Escaping: emitter.escaping = op.on; break;
    case Op::Breaking: emitter.breakAfterElement = op.on; break;
    }
}

// Whether the operation ends the current line, given whether elements break.
bool endsLine(const Op &op, bool breakAfterElement)
{
    // Line feeds inside the written text do not count here: writeText("p\nq") contains one, yet
    // leaves its last line open and falls to the default. document() adds such line feeds to its
    // count separately.
    switch (op.kind) {
    case Op::EndLine: return true;
    case Op::Start:
    case Op::End:
    case Op::Text:
    case Op::Empty: return breakAfterElement;
    default: return false;
    }
}

// The bytes up to and including the count-th line feed; a marker that never
// matches device content when there are fewer line feeds.
QByteArray throughLineFeed(const QByteArray &bytes, qsizetype count)
{
    // Starting at -1 makes the first search begin at index 0 and makes a count of 0 return
    // nothing. For "ab\ncd\n" and a count of 1, `at` becomes 2 and the first three bytes, "ab\n",
    // are returned.
    qsizetype at = -1;
    for (qsizetype i = 0; i < count; ++i) {
        at = bytes.indexOf('\n', at + 1);
        if (at < 0)
            return QByteArrayLiteral("<expected document has too few line feeds>");
    }
    return bytes.left(at + 1);
}

// Its line feed is the one that document() starts counting from.
const QByteArray utf8Declaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

QByteArray afterDeclaration(const QByteArray &body)
{
    return utf8Declaration + body;
}

QStringList treeOf(const QString &root)
{
    QStringList entries;
    // Hidden entries are listed too, so that a leftover dot file would show up in a
    // before-and-after comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    // QDirIterator promises no order, so two listings of the same tree can only be compared once
    // sorted.
    entries.sort();
    return entries;
}

// Compared as a whole with the thrown string, so the line feed at its end is part of what the
// emitter must throw.
const QString openFailure = QStringLiteral("Can't open file for writing\n");

// A string of exactly these UTF-16 code units, NUL and lone surrogates included.
QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    // Going unit by unit keeps U+0000 and unpaired halves, which a conversion from a char literal
    // would stop at or could not express.
    for (const char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

constexpr char16_t replacement = 0xFFFD;
// The pair works out as 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) = 0x10000 + 0xF400
// + 0x200 = 0x1F600.
constexpr char16_t high = 0xD83D; // with `low`, the pair of U+1F600
constexpr char16_t low = 0xDE00;

// Random text that is rich in what escaping must handle: markup, controls,
// noncharacters, surrogates paired and unpaired, and any BMP unit at all.
QString randomText(QRandomGenerator &random)
{
    static const QString markup = QStringLiteral("&<>\"'");
    QString text;
    // The bound is exclusive, so this gives 0 to 24, the empty text included. It is a lower limit
    // for the result, not its exact size: with 3 wanted and 2 present, a whole "&amp;" may still
    // be appended, giving 7.
    const int length = random.bounded(25);
    while (text.size() < length) {
        // The thresholds are cumulative shares of 40: 20 for printable ASCII, 5 for markup, 3 for
        // pairs, 2 for a ready-made entity, 3 for any unit, 2 for controls, 1 each for a high
        // half, a low half and the range from U+FFFD, and 2 for the rest. Changing them shifts how
        // many texts need a replacement, which escapedDocumentParses() checks at its end.
        const int kind = random.bounded(40);
        if (kind < 20)
            text.append(QChar(char16_t(random.bounded(0x20, 0x7F))));
        else if (kind < 25)
            text.append(markup.at(random.bounded(int(markup.size()))));
        else if (kind < 28)
            text.append(QStringView(u"\U0001F600\U00010000\U0010FFFF").mid(2 * random.bounded(3), 2));
        else if (kind < 30)
            text.append(QStringLiteral("&amp;"));
        else if (kind < 33)
            text.append(QChar(char16_t(random.bounded(0x10000))));
        else if (kind < 35)
            text.append(QChar(char16_t(random.bounded(0x20))));
        else if (kind < 36)
            text.append(QChar(char16_t(random.bounded(0xD800, 0xDC00))));
        else if (kind < 37)
            text.append(QChar(char16_t(random.bounded(0xDC00, 0xE000))));
        else if (kind < 38)
            text.append(QChar(char16_t(random.bounded(0xFFFD, 0x10000))));
        else
            text.append(QChar(char16_t(random.bounded(0x80, 0xD800))));
    }
    return text;
}

// The text as an XML 1.0 parser must give it back: decoded into code points
// (a lone surrogate decodes to U+FFFD), every one outside the production Char
// as U+FFFD, then line ends normalised as every parser does.
QString parsedBack(const QString &text)
{
    // Decoding joins each valid pair into one code point, so the surrogate range cannot occur in
    // the loop below. For the units 'a', 0x1B, 0xD83D it leaves 'a', 0x1B, U+FFFD, and the loop
    // then turns 0x1B into U+FFFD.
    QList<uint> codePoints = text.toUcs4();
    for (uint &code : codePoints) {
        const bool isChar = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
            || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!isChar)
            code = replacement;
    }
    // Code points above U+FFFF become pairs again. Carriage returns are still in the result; the
    // comparisons pass it through the two functions below.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

QString withLineEndsNormalised(QString text)
{
    // The two-character form has to go first: replacing lone carriage returns before it would turn
    // "\r\n" into two line feeds. "a\r\nb\rc" becomes "a\nb\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Attribute values have their white space turned into spaces on top.
QString asAttributeValue(QString text)
{
    // Line ends are folded first so that "\r\n" ends up as one space rather than two. "a\r\n\tb"
    // becomes "a", two spaces, "b": one for the line end and one for the tab.
    text = withLineEndsNormalised(text);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

// Test data columns carry their values through Qt's meta-type system, so addColumn<Ops>() and
// QFETCH need the type declared. The macro specialises a Qt template and must therefore stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Ops)

class XmlEmitterTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs them by name: a slot ending in _data
    // supplies the rows for the slot without that ending. Renaming one without the other leaves
    // the test without its rows.
    void document_data();
    void document();
    void escape_data();
    void escape();
    void escapedDocumentParses_data();
    void escapedDocumentParses();
    void unopenableDevice_data();
    void unopenableDevice();
};

namespace {

// Each document row runs over a buffer and over a file.
void addDocumentRow(const char *name, const Ops &ops, const QByteArray &expected, int encoding = -1)
{
    for (const bool onFile : {false, true}) {
        // The values must be streamed in the order in which document_data() adds its columns: ops,
        // expected, encoding, onFile. The suffix keeps the two row names distinct.
        QTest::addRow("%s [%s]", name, onFile ? "file" : "buffer") << ops << expected << encoding << onFile;
    }
}

} // namespace

void XmlEmitterTest::document_data()
{
    QTest::addColumn<Ops>("ops");
    QTest::addColumn<QByteArray>("expected"); // everything on the device after destruction
    QTest::addColumn<int>("encoding");        // a QStringConverter::Encoding, -1 for none
    QTest::addColumn<bool>("onFile");

    const AttributeMap png{{QStringLiteral("mime"), QStringLiteral("image/png")}};

    // Each level of depth indents by four spaces: <icondef> stands at 0, <meta> at 4, <name> at 8.
    // A closing tag lines up with its opening tag, so the depth has to drop before the end tag is
    // indented.
    addDocumentRow("icondef example",
                   {breaking(true), start("icondef"), start("meta"), text("name", "Cats & dogs"), end("meta"),
                    start("icon"), text("text", ":-<"), text("object", "001.png", png), end("icon"),
                    end("icondef")},
                   afterDeclaration("<icondef>\n"
                                    "    <meta>\n"
                                    "        <name>Cats &amp; dogs</name>\n"
                                    "    </meta>\n"
                                    "    <icon>\n"
                                    "        <text>:-&lt;</text>\n"
                                    "        <object mime=\"image/png\">001.png</object>\n"
                                    "    </icon>\n"
                                    "</icondef>\n"));

    // No operation ends a line here, so document() sees an empty device until the emitter is
    // destroyed, and only then the declaration.
    addDocumentRow("declaration alone", {}, utf8Declaration);
    addDocumentRow("declaration alone, breaking on", {breaking(true)}, utf8Declaration);

    addDocumentRow("breaking off: one line, no line end at destruction",
                   {start("a"), text("b", "x"), end("a")}, afterDeclaration("<a><b>x</b></a>"));
    // Indentation depends on standing at the start of a line, not on the breaking setting: with
    // breaking off, <b> is still indented by four spaces after an explicit line end.
    addDocumentRow("breaking off: own line ends indent by depth",
                   {start("a"), endLine(), text("b", "x"), endLine(), end("a")},
                   afterDeclaration("<a>\n    <b>x</b>\n</a>"));
    // The setting is consulted as each element is written, so only </a> gets a line end and the
    // elements before it stay on one line.
    addDocumentRow("breaking switched on before the last element",
                   {start("a"), text("b", "x"), breaking(true), end("a")},
                   afterDeclaration("<a><b>x</b></a>\n"));
    addDocumentRow("breaking switched off before destruction: no final line end",
                   {breaking(true), start("a"), breaking(false), text("b", "x")},
                   afterDeclaration("<a>\n    <b>x</b>"));

    // The ampersand must not be handled after the other characters: "<" would first become "&lt;"
    // and then "&amp;lt;". An entity already in the input is plain text to the emitter, so its
    // ampersand is escaped like any other.
    addDocumentRow(
        "escaping order, entities in the input escaped again",
        {breaking(true), text("t", "&lt; &amp; <a> & \"q\" 'p'")},
        afterDeclaration("<t>&amp;lt; &amp;amp; &lt;a&gt; &amp; &quot;q&quot; &apos;p&apos;</t>\n"));
    // Names go out exactly as given, even where that is not well-formed XML, so valid names are up
    // to the caller.
    addDocumentRow("element and attribute names not escaped, attribute values escaped",
                   {breaking(true), start("n<m", {{"k&", "v<\"'>&"}}), end("n<m")},
                   afterDeclaration("<n<m k&=\"v&lt;&quot;&apos;&gt;&amp;\">\n</n<m>\n"));

    // The expected literal is split after each replacement because a hexadecimal escape takes as
    // many hex digits as follow: "\xbd" directly before "b" would be read as one escape, \xbdb.
    addDocumentRow(
        "characters XML cannot hold as U+FFFD in text and attribute values",
        {breaking(true), text("t", units({u'a', 0x00, u'b', 0x1B, u'c', 0xFFFF}), {{"k", units({0x0C})}})},
        afterDeclaration("<t k=\"\xef\xbf\xbd\">a\xef\xbf\xbd"
                         "b\xef\xbf\xbd"
                         "c\xef\xbf\xbd</t>\n"));

    // Both maps hold the same three pairs, inserted in opposite orders. The expected order is that
    // of the code units, 0x5A for Z, then 0x61 for a and 0x62 for b; an order that ignores case
    // would put Z last.
    AttributeMap inserted;
    inserted.insert(QStringLiteral("b"), QStringLiteral("3"));
    inserted.insert(QStringLiteral("a"), QStringLiteral("1"));
    inserted.insert(QStringLiteral("Z"), QStringLiteral("2"));
    AttributeMap insertedReversed;
    insertedReversed.insert(QStringLiteral("Z"), QStringLiteral("2"));
    insertedReversed.insert(QStringLiteral("a"), QStringLiteral("1"));
    insertedReversed.insert(QStringLiteral("b"), QStringLiteral("3"));
    addDocumentRow("attributes: upper case before lower case, insertion order irrelevant",
                   {breaking(true), empty("e", inserted), empty("e", insertedReversed)},
                   afterDeclaration("<e Z=\"2\" a=\"1\" b=\"3\"/>\n"
                                    "<e Z=\"2\" a=\"1\" b=\"3\"/>\n"));
    addDocumentRow("attributes: a key before the keys it begins",
                   {breaking(true), text("e", "v", {{"xy", "1"}, {"x", "2"}}),
                    start("s", {{"xyz", "3"}, {"xy", "1"}, {"x", "2"}}), end("s")},
                   afterDeclaration("<e x=\"2\" xy=\"1\">v</e>\n"
                                    "<s x=\"2\" xy=\"1\" xyz=\"3\">\n"
                                    "</s>\n"));

    // As with breaking, the escaping setting applies from the next write on: the value of k is
    // escaped, the value of v is not. The text "&amp;" passes through unchanged while escaping is
    // off; with it on, it would come out as "&amp;amp;".
    addDocumentRow("escaping switched off and on mid-document",
                   {breaking(true), start("icon", {{"k", "<"}}), text("t", "<&>"), escaping(false),
                    text("text", ":-<"), empty("i", {{"v", "a\"<&"}}), writeText("&amp;"), endLine(),
                    escaping(true), text("t", "<"), end("icon")},
                   afterDeclaration("<icon k=\"&lt;\">\n"
                                    "    <t>&lt;&amp;&gt;</t>\n"
                                    "    <text>:-<</text>\n"
                                    "    <i v=\"a\"<&\"/>\n"
                                    "&amp;\n"
                                    "    <t>&lt;</t>\n"
                                    "</icon>\n"));

    // A text element gets both tags even with nothing between them; the short form comes from
    // emptyElement() alone.
    addDocumentRow("empty text is never self-closing",
                   {breaking(true), start("icon"), text("t", ""), text("t", "", {{"a", ""}}), end("icon")},
                   afterDeclaration("<icon>\n    <t></t>\n    <t a=\"\"></t>\n</icon>\n"));
    addDocumentRow("empty elements self-closing",
                   {breaking(true), start("icondef"), empty("icon"), empty("icon", png), end("icondef")},
                   afterDeclaration("<icondef>\n"
                                    "    <icon/>\n"
                                    "    <icon mime=\"image/png\"/>\n"
                                    "</icondef>\n"));

    // If the two unmatched end tags took the depth to -2, it would be only -1 inside <a>, and <b>
    // would lose its four spaces. The expected output shows counting resumed from zero.
    addDocumentRow("depth never below zero",
                   {breaking(true), end("x"), end("y"), start("a"), text("b", "c"), start("d"),
                    text("e", "f"), end("d"), end("a")},
                   afterDeclaration("</x>\n</y>\n<a>\n    <b>c</b>\n    <d>\n        <e>f</e>\n"
                                    "    </d>\n</a>\n"));
    addDocumentRow(
        "depth never below zero after closing more than opened",
        {breaking(true), start("a"), end("a"), end("a"), end("a"), start("b"), text("c", "x"), end("b")},
        afterDeclaration("<a>\n</a>\n</a>\n</a>\n<b>\n    <c>x</c>\n</b>\n"));

    addDocumentRow("line feed inside a text element",
                   {breaking(true), start("a"), text("t", "one\ntwo"), text("u", "x"), end("a")},
                   afterDeclaration("<a>\n    <t>one\ntwo</t>\n    <u>x</u>\n</a>\n"));
    // The line feed within the text does not make the emitter believe it is at the start of a
    // line: "q" has been written since, so <v> follows it directly without indentation.
    addDocumentRow("line feed in plain text, next element on that line",
                   {breaking(true), start("a"), writeText("p\nq"), text("v", "y"), end("a")},
                   afterDeclaration("<a>\np\nq<v>y</v>\n</a>\n"));

    addDocumentRow("text before an element keeps it on the line, unindented",
                   {breaking(true), start("a"), writeText("lead &"), text("b", "x"), end("a")},
                   afterDeclaration("<a>\nlead &amp;<b>x</b>\n</a>\n"));
    addDocumentRow("verbatim text unescaped and unindented",
                   {breaking(true), start("a"), verbatim("<raw a='1'/> &amp;"), endLine(), end("a")},
                   afterDeclaration("<a>\n<raw a='1'/> &amp;\n</a>\n"));

    // With breaking on, destruction completes an open line. The rows with breaking off show the
    // contrast: there the document ends right after its last tag.
    addDocumentRow("destructor ends a line left open by text", {breaking(true), writeText("x")},
                   afterDeclaration("x\n"));
    addDocumentRow("destructor ends a line left open by verbatim text",
                   {breaking(true), start("a"), verbatim("<b/>")}, afterDeclaration("<a>\n<b/>\n"));
    addDocumentRow("destructor adds nothing right after an element",
                   {breaking(true), start("a"), text("b", "x")}, afterDeclaration("<a>\n    <b>x</b>\n"));
    addDocumentRow("destructor adds nothing after an own line end, breaking off", {start("a"), endLine()},
                   afterDeclaration("<a>\n"));

    addDocumentRow(
        "non-ASCII text in UTF-8 without byte-order mark",
        {breaking(true),
         text(QString::fromUtf8("n\u00e4me"), QString::fromUtf8("K\u00e4tzchen \u263a \U0001F600 \u0416"),
              {{QStringLiteral("t"), QString::fromUtf8("\u00df")}})},
        afterDeclaration("<n\xc3\xa4me t=\"\xc3\x9f\">K\xc3\xa4tzchen \xe2\x98\xba "
                         "\xf0\x9f\x98\x80 \xd0\x96</n\xc3\xa4me>\n"));
    // In Latin-1 the two letters take one byte each, E4 and DF, where UTF-8 would need two each. A
    // declaration that names the encoding without the text being converted, or the reverse, fails
    // this row.
    addDocumentRow("encoding given: declaration names it, text encoded in it",
                   {breaking(true), text("n", QString::fromUtf8("\u00e4\u00df"))},
                   QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                     "<n>\xe4\xdf</n>\n"),
                   QStringConverter::Latin1);
}

void XmlEmitterTest::document()
{
    QFETCH(Ops, ops);
    QFETCH(QByteArray, expected);
    QFETCH(int, encoding);
    QFETCH(bool, onFile);

    // Declared first so that it is destroyed last, after the file inside it has been closed.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile file(directory.filePath(QStringLiteral("icondef.xml")));
    QBuffer buffer;
    // The cast is needed because QFile and QBuffer pointers have no common type that the
    // conditional operator could find by itself.
    QIODevice *device = onFile ? static_cast<QIODevice *>(&file) : &buffer;
    // The file is read through a second QFile, which sees only what has left the buffers of the
    // writing side. Reading back through the same object would not show whether the bytes had been
    // flushed.
    const auto onDevice = [&]() -> QByteArray {
        if (!onFile)
            return buffer.data();
        QFile reader(file.fileName());
        if (!reader.open(QIODevice::ReadOnly))
            return QByteArrayLiteral("<file cannot be read back>");
        return reader.readAll();
    };

    std::optional<QStringConverter::Encoding> chosen;
    if (encoding >= 0)
        chosen = static_cast<QStringConverter::Encoding>(encoding);
    // The device is handed over closed and the constructor opens it. The emitter is declared after
    // both devices, so if a check below returns early it is still destroyed while its device
    // exists.
    auto emitter = std::make_unique<XmlEmitter>(device, chosen);
    QVERIFY(device->isOpen());
    // A QBuffer adds flags of its own (Unbuffered), so only the asked ones are checked.
    QVERIFY(device->openMode().testFlag(QIODevice::WriteOnly));
    QVERIFY(device->openMode().testFlag(QIODevice::Text));
    QVERIFY(!device->openMode().testFlag(QIODevice::ReadOnly));
    QVERIFY(!device->openMode().testFlag(QIODevice::Append));

    // The test tracks the setting itself instead of asking the emitter, and starts from off, which
    // is also what rows without a breaking() operation expect.
    bool breakAfterElement = false;
    qsizetype lineFeeds = 1; // the declaration's
    bool anyLineEnded = false;
    bool lastEndedLine = false;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Op &op = ops.at(i);
        apply(*emitter, op);
        if (op.kind == Op::Breaking)
            breakAfterElement = op.on;
        // Line feeds inside the content count towards the position in the expected document. In
        // the row with "p\nq" the count goes from 1 for the declaration to 2 after <a>, 3 with the
        // text, 4 after <v> and 5 after </a>.
        lineFeeds += op.text.count(QLatin1Char('\n'));
        lastEndedLine = endsLine(op, breakAfterElement);
        const QByteArray now = onDevice();
        const QByteArray where = "after operation " + QByteArray::number(i) + ", device holds:\n" + now;
        if (lastEndedLine) {
            ++lineFeeds;
            anyLineEnded = true;
            // Every ended line is on the device at once, the declaration too.
            QVERIFY2(now == throughLineFeed(expected, lineFeeds), where.constData());
        } else if (!anyLineEnded) {
            // Nothing is flushed before the first line end, not even the declaration.
            QVERIFY2(now.isEmpty(), where.constData());
        } else {
            // Once a line has ended, bytes written since may or may not have reached the device
            // yet. Either is accepted, as long as what is there is a beginning of the expected
            // document.
            QVERIFY2(expected.startsWith(now), where.constData());
        }
    }

    if (lastEndedLine) {
        // The whole document is there already; destruction must add nothing.
        QCOMPARE(onDevice(), expected);
    }
    // Resetting runs the destructor while the device is still alive, so whatever is pending must
    // arrive now. For rows in which no line ended, that is the whole document.
    emitter.reset();
    QVERIFY(device->isOpen()); // closing is the owner's job
    QCOMPARE(onDevice(), expected);
}

void XmlEmitterTest::escape_data()
{
    // Plain char literals can be streamed into a QString column, but they end at the first NUL;
    // rows with U+0000 or lone surrogates therefore build their input with units().
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("escaping");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ampersand") << "&" << true << "&amp;";
    QTest::newRow("greater than") << ">" << true << "&gt;";
    QTest::newRow("less than") << "<" << true << "&lt;";
    QTest::newRow("double quote") << "\"" << true << "&quot;";
    QTest::newRow("apostrophe") << "'" << true << "&apos;";
    QTest::newRow("all five, each replaced once") << "<'&\">" << true << "&lt;&apos;&amp;&quot;&gt;";
    QTest::newRow("entity &lt; in the input") << "&lt;" << true << "&amp;lt;";
    QTest::newRow("entity &amp; in the input") << "&amp;" << true << "&amp;amp;";
    QTest::newRow("entities of every kind in the input")
        << "&gt;&quot;&apos;" << true << "&amp;gt;&amp;quot;&amp;apos;";
    QTest::newRow("smiley codes") << ":-> >:< :'(" << true << ":-&gt; &gt;:&lt; :&apos;(";
    // A numeric reference gets no special treatment either: the ampersand of "&#38" is escaped and
    // the rest is kept.
    QTest::newRow("nothing else touched") << QString::fromUtf8("a;#\t\n\r =/\\%1 \u00e4\u263a &#38") << true
                                          << QString::fromUtf8("a;#\t\n\r =/\\%1 \u00e4\u263a &amp;#38");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("off: markup characters kept") << "<'&\">" << false << "<'&\">";
    QTest::newRow("off: entities kept") << "&lt;&amp;" << false << "&lt;&amp;";

    const QString r(QChar{replacement});
    // The values sit around the three controls XML allows: 0x08 just before tab, 0x0B and 0x0C
    // between line feed and carriage return, 0x0E just after it, and 0x1F as the last one before
    // the space.
    for (const char16_t control : {0x00, 0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1B, 0x1F}) {
        QTest::addRow("control U+%04X replaced", unsigned(control))
            << units({u'a', control, u'b'}) << true << "a" + r + "b";
    }
    // Carriage returns come out raw, not as character references, which is why a parser hands them
    // back as line feeds and escapedDocumentParses() has to normalise its expectation.
    QTest::newRow("tab, line feed, carriage return kept") << "\t\n\r\r\n" << true << "\t\n\r\r\n";
    QTest::newRow("DEL and C1 controls kept")
        << units({0x7F, 0x80, 0x9F}) << true << units({0x7F, 0x80, 0x9F});
    QTest::newRow("U+FFFE and U+FFFF replaced") << units({0xFFFE, u'x', 0xFFFF}) << true << r + "x" + r;
    QTest::newRow("neighbours of the excluded ranges kept")
        << units({0x20, 0xD7FF, 0xE000, 0xFFFC, 0xFFFD}) << true
        << units({0x20, 0xD7FF, 0xE000, 0xFFFC, 0xFFFD});
    QTest::newRow("pair alone kept") << units({high, low}) << true << units({high, low});
    QTest::newRow("pair at start, middle, end kept")
        << units({high, low, u'a', high, low, u'b', high, low}) << true
        << units({high, low, u'a', high, low, u'b', high, low});
    QTest::newRow("lone high alone") << units({high}) << true << r;
    QTest::newRow("lone high at start") << units({high, u'a'}) << true << r + "a";
    QTest::newRow("lone high in the middle") << units({u'a', high, u'b'}) << true << "a" + r + "b";
    QTest::newRow("lone high at end") << units({u'a', high}) << true << "a" + r;
    QTest::newRow("lone low alone") << units({low}) << true << r;
    QTest::newRow("lone low at start") << units({low, u'a'}) << true << r + "a";
    QTest::newRow("lone low in the middle") << units({u'a', low, u'b'}) << true << "a" + r + "b";
    QTest::newRow("lone low at end") << units({u'a', low}) << true << "a" + r;
    QTest::newRow("low before high: two lone halves") << units({low, high}) << true << r + r;
    // When a high half turns out to be alone, the unit after it must be looked at afresh. Skipping
    // both would lose the valid pair that starts with the second high half.
    QTest::newRow("two highs then a low: the first is lone")
        << units({high, high, low}) << true << r + units({high, low});
    QTest::newRow("a high, two lows: the second is lone")
        << units({high, low, low}) << true << units({high, low}) + r;
    // The same holds for markup: the ampersand after the lone half still has to be escaped.
    QTest::newRow("lone high before markup") << units({high, u'&'}) << true << r + "&amp;";
    QTest::newRow("markup and controls mixed")
        << units({u'<', 0x01, u'&', 0x00, u'>', 0xFFFF}) << true << "&lt;" + r + "&amp;" + r + "&gt;" + r;
    QTest::newRow("off: controls, noncharacters, lone surrogates kept")
        << units({0x00, 0x1B, 0xFFFE, high, u'<', low, low}) << false
        << units({0x00, 0x1B, 0xFFFE, high, u'<', low, low});
}

void XmlEmitterTest::escape()
{
    QFETCH(QString, input);
    QFETCH(bool, escaping);
    QFETCH(QString, expected);

    QBuffer buffer;
    // escape() is called directly and its result compared, so the buffer only serves to give the
    // emitter a device it can open.
    XmlEmitter emitter(&buffer);
    emitter.escaping = escaping;
    QCOMPARE(emitter.escape(input), expected);
}

void XmlEmitterTest::escapedDocumentParses_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make the generator repeat the same texts on every run, so a failing row can be
    // reproduced by its name.
    for (const quint32 seed : {1u, 2u, 3u, 4u})
        QTest::addRow("seed %u", seed) << seed;
}

// For any text at all, what the writer makes of it with escaping on is a
// well-formed document that gives back the text with exactly the characters
// XML cannot hold replaced, in element content and in attribute values alike.
void XmlEmitterTest::escapedDocumentParses()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    int withReplacement = 0;
    for (int round = 0; round < 500; ++round) {
        const QString text = randomText(random);
        const QString expected = parsedBack(text);
        QBuffer buffer;
        {
            // The inner block destroys the emitter before the buffer is read, so that everything
            // pending has been written by then.
            XmlEmitter emitter(&buffer);
            emitter.breakAfterElement = true;
            emitter.startElement(QStringLiteral("r"), {{QStringLiteral("v"), text}});
            emitter.textElement(QStringLiteral("t"), text);
            emitter.endElement(QStringLiteral("r"));
        }
        // Percent-encoding keeps controls and line ends in the text visible in the failure
        // message.
        const QByteArray where = "text " + text.toUtf8().toPercentEncoding() + " gave\n" + buffer.data();

        QXmlStreamReader reader(buffer.data());
        QVERIFY2(reader.readNextStartElement(), where.constData());
        // The attributes object is a temporary and value() only refers to its data, so the string
        // is copied out before the reader moves on.
        const QString attribute = reader.attributes().value(QLatin1String("v")).toString();
        QVERIFY2(reader.readNextStartElement(), where.constData());
        const QString content = reader.readElementText();
        // The reader reports only errors it has come across, so the rest of the document must be
        // read before hasError() says anything about the end tags. atEnd() also turns true on an
        // error, which ends the loop.
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString() + "\n" + where));
        QCOMPARE(content, withLineEndsNormalised(expected));
        QCOMPARE(attribute, asAttributeValue(expected));

        // Counting on both sides discounts any U+FFFD already in the input. A text of U+FFFD alone
        // gives 1 against 1, so nothing was replaced; U+FFFD followed by U+FFFF gives 2 against 1.
        const bool replaced = expected.count(replacement) > text.count(replacement);
        QCOMPARE(holdsCharacterXmlCannotHold(text), replaced);
        withReplacement += replaced;
    }
    // The generator must reach both kinds of text, or the property says little.
    QVERIFY2(withReplacement > 50 && withReplacement < 450, qPrintable(QString::number(withReplacement)));
}

void XmlEmitterTest::unopenableDevice_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("directoryToMake");

    QTest::newRow("file in a missing directory") << "missing/icondef.xml"
                                                 << "";
    QTest::newRow("path is a directory") << "pack"
                                         << "pack";
    QTest::newRow("path is a directory holding a file") << "pack"
                                                        << "pack/inner";
}

void XmlEmitterTest::unopenableDevice()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, directoryToMake);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    if (!directoryToMake.isEmpty())
        QVERIFY(QDir(directory.path()).mkpath(directoryToMake));
    // Taken after the directories for the row have been made, so a difference later on can only
    // come from the failed attempt to open.
    const QStringList before = treeOf(directory.path());

    QFile file(directory.filePath(relativePath));
    // An optional keeps "nothing was thrown" apart from "an empty message was thrown".
    std::optional<QString> thrown;
    try {
        // The two statements after this one run only if the constructor does not throw, in which
        // case the has_value() check below fails the row.
        XmlEmitter emitter(&file);
        emitter.breakAfterElement = true;
        emitter.textElement(QStringLiteral("t"), QStringLiteral("x"));
    } catch (const QString &message) {
        thrown = message;
    } catch (...) {
        QFAIL("something other than a QString was thrown");
    }
    QVERIFY2(thrown.has_value(), "no exception thrown");
    QCOMPARE(*thrown, openFailure);
    QVERIFY(!file.isOpen());
    QCOMPARE(treeOf(directory.path()), before);
    // The listing compares paths only, so a directory replaced by a file of the same name would
    // pass it; this check tells the two apart.
    if (!directoryToMake.isEmpty())
        QVERIFY(QFileInfo(file.fileName()).isDir());
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it is
// required because a class with Q_OBJECT is defined in this source file and its generated code has
// to be compiled along with it.
QTEST_GUILESS_MAIN(XmlEmitterTest)

#include "tst_xmlemitter.moc"
