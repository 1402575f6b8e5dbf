// SPDX-License-Identifier: MIT
#ifndef XMLEMITTER_H
#define XMLEMITTER_H

#include <QMap>
#include <QString>
#include <QStringConverter>
#include <QTextStream>

#include <optional>

class QIODevice;

// Attributes of one element. QMap keeps its keys sorted by UTF-16 code unit,
// which is exactly the order the attributes are written in.
using AttributeMap = QMap<QString, QString>;

// Writes one XML document front to back onto a device: the declaration on
// construction, then one element, piece of text or line end per call.
// It keeps no element stack; the caller names an element again to close it
// and alone is responsible for balanced nesting.
//
// The device must outlive the writer. The writer opens it write-only in text
// mode unless it is open for writing already, but never closes it: closing is the owner's job, so that the owner can
// check the close.
class XmlEmitter
{
public:
    // Throws the QString "Can't open file for writing\n" when the device cannot
    // be opened; nothing reaches the device then. Without an encoding the
    // document is written in UTF-8, never with a byte-order mark.
    explicit XmlEmitter(QIODevice *device, std::optional<QStringConverter::Encoding> encoding = std::nullopt);
    ~XmlEmitter();

    XmlEmitter(const XmlEmitter &) = delete;
    XmlEmitter &operator=(const XmlEmitter &) = delete;

    void startElement(const QString &name, const AttributeMap &attributes = AttributeMap());
    void endElement(const QString &name);
    void textElement(const QString &name, const QString &text,
                     const AttributeMap &attributes = AttributeMap());
    void emptyElement(const QString &name, const AttributeMap &attributes = AttributeMap());
    void writeText(const QString &text);
    void writeVerbatim(const QString &text);
    void endLine();

    // With escaping on: the text with '&', '>', '<', '"' and '\'' as entities and
    // every character XML cannot hold (see xmltext.h) as U+FFFD, so that what
    // is written is always well-formed. With escaping off: the text unchanged.
    QString escape(const QString &text) const;

    // True once any write to the device has failed. The stream drops
    // everything after a failed write, so the document is then incomplete
    // whatever the device says later (a file's error is cleared by a close
    // whose own flush succeeds).
    bool writeFailed() const { return stream.status() != QTextStream::Ok; }
    // Why, in the device's words, once a write has failed.
    QString errorString() const;

    // Settings of the owner, changed directly between two operations; a change
    // affects only what is written afterwards.
    bool breakAfterElement = false;
    bool escaping = true;

private:
    void writeIndentIfDue();
    QString openTag(const QString &name, const AttributeMap &attributes) const;
    void endLineIfBreaking();

    QTextStream stream;
    QString indent;
    const int indentStep = 4;
    bool atLineStart = true;
};

#endif // XMLEMITTER_H
