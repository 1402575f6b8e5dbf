// SPDX-License-Identifier: MIT
#include "xmlemitter.h"

#include "xmltext.h"

#include <QIODevice>
#include <QObject>

#include <new>

XmlEmitter::XmlEmitter(QIODevice *device, std::optional<QStringConverter::Encoding> encoding)
{
    // A device its owner opened already (a file made with care for links)
    // is taken as it is.
    if (!device->isWritable() && !device->open(QIODevice::WriteOnly | QIODevice::Text))
        throw QString(QObject::tr("Can't open file for writing\n"));

    stream.setDevice(device);
    const QStringConverter::Encoding chosen = encoding.value_or(QStringConverter::Utf8);
    stream.setEncoding(chosen);
    stream.setGenerateByteOrderMark(false);
    // A plain line feed, not endLine: the declaration reaches the device with
    // the first flushed line, and the next line still counts as freshly begun.
    // Should memory run out here, the stream must not try to flush when it
    // goes with the constructor: a destructor that throws ends the process.
    try {
        stream << "<?xml version=\"1.0\" encoding=\""
               << escape(QString::fromLatin1(QStringConverter::nameForEncoding(chosen))) << "\"?>\n";
    } catch (const std::bad_alloc &) {
        stream.setStatus(QTextStream::WriteFailed);
        throw;
    }
}

QString XmlEmitter::errorString() const
{
    return stream.device() ? stream.device()->errorString() : QString();
}

XmlEmitter::~XmlEmitter()
{
    // The writer also goes when a run ends for want of memory, and a flush
    // needs memory. A destructor must not throw: a flush that fails gives up
    // what is still buffered, and the stream is marked failed, so that it
    // tries no flush of its own, neither when it goes nor when the device is
    // closed. The document is left unfinished then anyway.
    try {
        if (breakAfterElement && !atLineStart)
            endLine();
        stream.flush();
    } catch (const std::bad_alloc &) {
        stream.setStatus(QTextStream::WriteFailed);
    }
}

namespace {

// Bit n set: the code unit n (below 64) is replaced by escape, either by one of
// the five entities or, for a control XML cannot hold, by U+FFFD.
constexpr quint64 unitsBelow64ToReplace = [] {
    quint64 mask = 0;
    for (int unit = 0; unit < 0x20; ++unit) {
        if (unit != '\t' && unit != '\n' && unit != '\r')
            mask |= quint64(1) << unit;
    }
    for (const char markup : {'&', '<', '>', '"', '\''})
        mask |= quint64(1) << markup;
    return mask;
}();

bool needsReplacing(QStringView text, qsizetype at)
{
    const char16_t unit = text.at(at).unicode();
    if (unit < 64)
        return (unitsBelow64ToReplace >> unit) & 1;
    // '?' up to the surrogates: never markup, always a character XML can hold.
    if (unit < 0xD800)
        return false;
    return isUnitXmlCannotHold(text, at);
}

qsizetype nextToReplace(QStringView text, qsizetype from)
{
    while (from < text.size() && !needsReplacing(text, from))
        ++from;
    return from;
}

// What stands for the unit at `at`, given that it needs replacing.
QStringView replacementAt(QStringView text, qsizetype at)
{
    switch (text.at(at).unicode()) {
    case u'&': return u"&amp;";
    case u'>': return u"&gt;";
    case u'<': return u"&lt;";
    case u'"': return u"&quot;";
    case u'\'': return u"&apos;";
    default: return u"\uFFFD";
    }
}

} // namespace

QString XmlEmitter::escape(const QString &text) const
{
    const QStringView view(text);
    qsizetype at = escaping ? nextToReplace(view, 0) : view.size();
    if (at == view.size())
        return text;
    // One pass: the entities it inserts are never looked at again, while an
    // entity already in the input has its '&' escaped like any other.
    QString result;
    result.reserve(view.size() + 16);
    qsizetype runStart = 0;
    do {
        result.append(view.mid(runStart, at - runStart));
        result.append(replacementAt(view, at));
        runStart = at + 1;
        at = nextToReplace(view, runStart);
    } while (at < view.size());
    result.append(view.mid(runStart));
    return result;
}

QString XmlEmitter::openTag(const QString &name, const AttributeMap &attributes) const
{
    QString tag = QLatin1Char('<') + name;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        tag += QLatin1Char(' ') + it.key() + QLatin1String("=\"") + escape(it.value()) + QLatin1Char('"');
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

void XmlEmitter::textElement(const QString &name, const QString &text, const AttributeMap &attributes)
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
