// SPDX-License-Identifier: MIT
#include "diagnostics.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

namespace {

void writeLine(const QString &line)
{
    const QByteArray bytes = "packconvert: " + line.toLocal8Bit() + '\n';
    // The whole line goes out in one call, by its byte count, so an embedded null character does
    // not cut it short.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void writeWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        writeLine(QStringLiteral("warning: ") + warning);
}

void writeError(const QString &file, const QString &reason)
{
    writeLine(QStringLiteral("error: ") + quotedName(file) + QStringLiteral(": ") + reason);
}

QString quotedName(const QString &name)
{
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    // A name with quotes, backslashes or spaces but no control character comes back unchanged;
    // quotes and backslashes are escaped only within the $'...' form.
    if (std::none_of(name.cbegin(), name.cend(), control))
        return name;
    QString quoted = QStringLiteral("$'");
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'\n': quoted += QLatin1String("\\n"); break;
        case u'\t': quoted += QLatin1String("\\t"); break;
        case u'\r': quoted += QLatin1String("\\r"); break;
        case u'\'':
        case u'\\': quoted += QLatin1Char('\\') + c; break;
        default:
            // Control characters always get two digits: U+0007 before an "a" gives \x07a, whereas
            // an unpadded \x7a would be read back as "z".
            quoted += control(c) ? QStringLiteral("\\x")
                    + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'))
                                 : QString(c);
        }
    }
    return quoted + QLatin1Char('\'');
}
