// SPDX-License-Identifier: MIT
// Smile lists and icon set documents for the unit and end-to-end tests alike:
// lists in the encodings users save them in, the documents a conversion must
// write (with the name and every code given already escaped), and documents
// read back into their names and codes.

#ifndef TESTS_DOCUMENTSUPPORT_H
#define TESTS_DOCUMENTSUPPORT_H

#include "picturesupport.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstring>
#include <utility>

namespace support {

// ---------------------------------------------------------------------------
// Lists.

// The list of the manual's worked example, and the codes it makes as they
// stand in the document with and without escaping.
inline const QByteArray workedExampleList = ":-)\t:)\n:-(\n<3\n";

inline QList<QByteArrayList> workedExampleCodes(bool escaping = true)
{
    return {{":-)", ":)", ":-)"}, {":-("}, {escaping ? "&lt;3" : "<3"}};
}

// Lines "s1", "s2", ... and the codes they make.
inline QByteArray numberedList(int count)
{
    QByteArray list;
    for (int k = 1; k <= count; ++k)
        list += "s" + QByteArray::number(k) + "\n";
    return list;
}

inline QList<QByteArrayList> numberedCodes(int count)
{
    QList<QByteArrayList> codes;
    for (int k = 1; k <= count; ++k)
        codes << QByteArrayList{"s" + QByteArray::number(k)};
    return codes;
}

inline QList<QStringList> asStrings(const QList<QByteArrayList> &codes)
{
    QList<QStringList> strings;
    for (const QByteArrayList &icon : codes) {
        QStringList texts;
        for (const QByteArray &text : icon)
            texts << QString::fromUtf8(text);
        strings << texts;
    }
    return strings;
}

// Each with its byte-order mark, as the text editors that offer them write.
inline QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

inline QByteArray utf32(const QList<char32_t> &values, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE\0\0", 4) : QByteArray("\0\0\xFE\xFF", 4);
    for (const char32_t value : values) {
        for (int i = 0; i < 4; ++i)
            bytes += char((value >> (littleEndian ? 8 * i : 24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

inline QByteArray utf32(const QString &text, bool littleEndian)
{
    QList<char32_t> values;
    for (const uint value : text.toUcs4())
        values << char32_t(value);
    return utf32(values, littleEndian);
}

// A device that hands out a list, then fails every read past a given offset,
// as a disk does whose sector went bad.
class FailingListDevice : public QIODevice
{
public:
    FailingListDevice(QByteArray content, qint64 failAt) : content(std::move(content)), failAt(failAt)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (position >= failAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 count = qMin(maxSize, qMin(failAt, qint64(content.size())) - position);
        memcpy(data, content.constData() + position, size_t(count));
        position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray content;
    qint64 failAt;
    qint64 position = 0;
};

// ---------------------------------------------------------------------------
// Expected documents, with the name and every code already escaped.

inline QByteArray escaped(QByteArray text)
{
    return text.replace('&', "&amp;")
        .replace('>', "&gt;")
        .replace('<', "&lt;")
        .replace('"', "&quot;")
        .replace('\'', "&apos;");
}

inline QByteArray documentHead(const QByteArray &name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<icondef>\n"
           "    <meta>\n"
           "        <name>"
        + name
        + "</name>\n"
          "    </meta>\n";
}

// An icon entry up to its last text line, as a run that failed on the
// icon's file leaves it, and the rest of it.
inline QByteArray iconEntryStart(const QByteArrayList &texts)
{
    QByteArray entry = "    <icon>\n";
    for (const QByteArray &text : texts)
        entry += "        <text>" + text + "</text>\n";
    return entry;
}

inline QByteArray iconEntryEnd(int number)
{
    return "        <object mime=\"image/png\">" + iconName(number).toUtf8()
        + "</object>\n"
          "    </icon>\n";
}

inline QByteArray iconEntry(const QByteArrayList &texts, int number)
{
    return iconEntryStart(texts) + iconEntryEnd(number);
}

inline QByteArray documentOf(const QByteArray &name, const QList<QByteArrayList> &icons)
{
    QByteArray document = documentHead(name);
    for (int k = 0; k < icons.size(); ++k)
        document += iconEntry(icons.at(k), k + 1);
    return document + "</icondef>\n";
}

// ---------------------------------------------------------------------------
// Documents read back.

struct IconEntry
{
    QStringList texts;
    QString object;
    QString mime;
};

struct IconDocument
{
    QString name;
    QList<IconEntry> icons;
    QString error; // empty when well-formed and laid out as an icon set
};

inline IconDocument parseIconDocument(const QByteArray &bytes)
{
    IconDocument document;
    QXmlStreamReader reader(bytes);
    const auto fail = [&](const QString &what) {
        if (document.error.isEmpty())
            document.error = QStringLiteral("%1 at line %2, column %3")
                                 .arg(what)
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber());
    };
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("icondef"))
        fail(QStringLiteral("no icondef root"));
    while (document.error.isEmpty() && reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("meta")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("name"))
                    document.name = reader.readElementText();
                else
                    fail(QStringLiteral("unexpected element in meta"));
            }
        } else if (reader.name() == QLatin1String("icon")) {
            IconEntry icon;
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("text") && icon.object.isEmpty()) {
                    icon.texts << reader.readElementText();
                } else if (reader.name() == QLatin1String("object")) {
                    icon.mime = reader.attributes().value(QLatin1String("mime")).toString();
                    icon.object = reader.readElementText();
                } else {
                    fail(QStringLiteral("unexpected element in icon"));
                }
            }
            document.icons << icon;
        } else {
            fail(QStringLiteral("unexpected element in icondef"));
        }
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        fail(reader.errorString());
    return document;
}

// Empty when the entries hold exactly the expected codes, numbered from 001.
inline QString entriesMismatch(const IconDocument &document, const QList<QStringList> &expected)
{
    if (document.icons.size() != expected.size())
        return QStringLiteral("%1 icon entries, expected %2").arg(document.icons.size()).arg(expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        const IconEntry &icon = document.icons.at(k);
        if (icon.object != iconName(k + 1) || icon.mime != QLatin1String("image/png"))
            return QStringLiteral("entry %1 names object %2 of type %3")
                .arg(k + 1)
                .arg(icon.object, icon.mime);
        if (icon.texts != expected.at(k))
            return QStringLiteral("entry %1 holds the codes [%2], expected [%3]")
                .arg(k + 1)
                .arg(icon.texts.join(QLatin1String("|")), expected.at(k).join(QLatin1String("|")));
    }
    return {};
}

} // namespace support

#endif // TESTS_DOCUMENTSUPPORT_H
