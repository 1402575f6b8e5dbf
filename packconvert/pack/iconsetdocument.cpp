// SPDX-License-Identifier: MIT
#include "pack/iconsetdocument.h"

#include "xmlemitter.h"

// Lays out the document through emitter calls whose tags stay open across functions: the head
// leaves icondef open, each icon's start and finish add an entry inside it, and the end closes it.
QString iconNumberText(int iconNumber)
{
    // PackDirectory finds an earlier pack's icons by this very form of number, so its iconNumberOf
    // must change along with it.
    return QStringLiteral("%1").arg(iconNumber, 3, 10, QLatin1Char('0'));
}

QString iconFileName(int iconNumber)
{
    return iconNumberText(iconNumber) + QLatin1String(".png");
}

void writeDocumentHead(XmlEmitter &emitter, const QString &packName)
{
    emitter.startElement(QStringLiteral("icondef"));
    emitter.startElement(QStringLiteral("meta"));
    emitter.textElement(QStringLiteral("name"), packName);
    emitter.endElement(QStringLiteral("meta"));
}

void startIconEntry(XmlEmitter &emitter, const QStringList &textCodes)
{
    emitter.startElement(QStringLiteral("icon"));
    for (const QString &code : textCodes)
        emitter.textElement(QStringLiteral("text"), code);
}

void finishIconEntry(XmlEmitter &emitter, int iconNumber)
{
    static const AttributeMap pngObject{{QStringLiteral("mime"), QStringLiteral("image/png")}};
    emitter.textElement(QStringLiteral("object"), iconFileName(iconNumber), pngObject);
    emitter.endElement(QStringLiteral("icon"));
}

void writeDocumentEnd(XmlEmitter &emitter)
{
    emitter.endElement(QStringLiteral("icondef"));
}

QStringList textCodesOfLine(const QString &line)
{
    // Empty pieces are kept so that the first piece stays first: "a TAB b" gives a, b, a, while
    // "TAB b" gives b and an empty code. An empty line gives none.
    const QStringList pieces = line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    QStringList codes;
    for (const QString &piece : pieces) {
        if (!piece.isEmpty())
            codes.append(piece);
    }
    // Packs made so far carry the first code once more at the end, an empty
    // one too; clients reading them may rely on that.
    if (pieces.size() > 1)
        codes.append(pieces.first());
    return codes;
}
