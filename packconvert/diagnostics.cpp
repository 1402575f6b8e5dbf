// SPDX-License-Identifier: MIT
#include "diagnostics.h"

#include <QByteArray>

#include <cstdio>

namespace {

void writeLine(const QString &line)
{
    const QByteArray bytes = "packconvert: " + line.toLocal8Bit() + '\n';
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
    writeLine(QStringLiteral("error: ") + file + QStringLiteral(": ") + reason);
}
