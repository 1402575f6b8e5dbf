#include "xmlemitter.h"

#include <QIODevice>
#include <QObject>

XmlEmitter::XmlEmitter(QIODevice *device, std::optional<QStringConverter::Encoding> encoding)
{
    if (!device->open(QIODevice::WriteOnly | QIODevice::Text))
        throw QString(QObject::tr("Can't open file for writing\n"));

    stream.setDevice(device);
    const QStringConverter::Encoding chosen = encoding.value_or(QStringConverter::Utf8);
    stream.setEncoding(chosen);
    stream.setGenerateByteOrderMark(false);
    // A plain line feed, not endLine: the declaration reaches the device with
    // the first flushed line, and the next line still counts as freshly begun.
    stream << "<?xml version=\"1.0\" encoding=\""
           << escape(QString::fromLatin1(QStringConverter::nameForEncoding(chosen)))
           << "\"?>\n";
}

XmlEmitter::~XmlEmitter()
{
    if (breakAfterElement && !atLineStart)
        endLine();
    // The stream's own destructor flushes whatever is still buffered.
}

QString XmlEmitter::escape(const QString &text) const
{
    if (!escaping)
        return text;
    // The ampersand goes first so that the entities made by the later passes
    // are not escaped a second time.
    QString result = text;
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    result.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    result.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return result;
}

QString XmlEmitter::openTag(const QString &name, const AttributeMap &attributes) const
{
    QString tag = QLatin1Char('<') + name;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        tag += QLatin1Char(' ') + it.key() + QLatin1String("=\"") + escape(it.value())
               + QLatin1Char('"');
    tag += QLatin1Char('>');
    return tag;
}

void XmlEmitter::writeIndentIfDue()
{
    if (!atLineStart)
        return;
    stream << indent;
    atLineStart = false;
}

void XmlEmitter::endLineIfBreaking()
{
    if (breakAfterElement)
        endLine();
}

void XmlEmitter::endLine()
{
    stream << Qt::endl;
    atLineStart = true;
}

void XmlEmitter::startElement(const QString &name, const AttributeMap &attributes)
{
    writeIndentIfDue();
    stream << openTag(name, attributes);
    indent += QString(indentStep, QLatin1Char(' '));
    endLineIfBreaking();
}

void XmlEmitter::endElement(const QString &name)
{
    // Shorter than one step means the caller closed more than it opened; the
    // depth then stays at zero rather than going negative.
    indent.remove(0, indentStep);
    writeIndentIfDue();
    stream << openTag(QLatin1Char('/') + name, AttributeMap());
    endLineIfBreaking();
}

void XmlEmitter::textElement(const QString &name, const QString &text,
                             const AttributeMap &attributes)
{
    writeIndentIfDue();
    stream << openTag(name, attributes);
    writeText(text);
    stream << openTag(QLatin1Char('/') + name, AttributeMap());
    endLineIfBreaking();
}

void XmlEmitter::emptyElement(const QString &name, const AttributeMap &attributes)
{
    writeIndentIfDue();
    QString tag = openTag(name, attributes);
    tag.insert(tag.size() - 1, QLatin1Char('/'));
    stream << tag;
    endLineIfBreaking();
}

void XmlEmitter::writeText(const QString &text)
{
    stream << escape(text);
    atLineStart = false;
}

void XmlEmitter::writeVerbatim(const QString &text)
{
    stream << text;
    atLineStart = false;
}
