// SPDX-License-Identifier: MIT
#include "pack/packname.h"

#include <QByteArray>
#include <QObject>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

namespace {

// The bytes up to the LF (not kept), or to the end of input, or the first
// maxPackNameBytes + 1 bytes when no LF comes before them. *complete is false
// in that last case; *readError is the errno of a read that failed, or 0.
QByteArray readLine(const ByteReader &readByte, bool *complete, int *readError)
{
    QByteArray line;
    char byte = 0;
    *complete = true;
    *readError = 0;
    while (line.size() <= maxPackNameBytes) {
        const ssize_t got = readByte(&byte);
        if (got < 0)
            *readError = errno;
        if (got != 1 || byte == '\n')
            return line;
        line.append(byte);
    }
    *complete = false;
    return line;
}

Failure unusable(const QString &reason)
{
    return Failure{Outcome::UnusablePackName, QObject::tr("standard input"), reason};
}

// The last component of a path, trailing slashes left out: "a/b/" gives
// "b", and a name of slashes only gives nothing.
QString lastComponent(const QString &name)
{
    qsizetype end = name.size();
    while (end > 0 && name.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype start = name.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return name.mid(start, end - start);
}

// Why the name stands for a directory that is there already and holds other
// things: empty when it names one of its own.
QString ownDirectoryProblem(const QString &name)
{
    const QString last = lastComponent(name);
    if (last.isEmpty())
        return QObject::tr("the name is the root directory, not a directory of its own: the pack's files "
                           "would be written among the files there");
    if (last == QLatin1String("."))
        return QObject::tr("the name ends in \".\", the directory it stands in, not a directory of its own: "
                           "the pack's files would be written among the files there");
    if (last == QLatin1String(".."))
        return QObject::tr("the name ends in \"..\", the directory above, not a directory of its own: the "
                           "pack's files would be written among the files there");
    return {};
}

} // namespace

Result<QString> readPackName(const ByteReader &readByte)
{
    bool complete = false;
    int readError = 0;
    QByteArray line = readLine(readByte, &complete, &readError);
    if (line.endsWith('\r'))
        line.chop(1);
    if (readError != 0)
        return unusable(QString::fromLocal8Bit(std::strerror(readError)));
    if (!complete)
        return unusable(QObject::tr("the name is longer than %1 bytes").arg(maxPackNameBytes));
    if (line.contains('\0'))
        return unusable(QObject::tr("the name holds a NUL byte (is it saved as UTF-16?)"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(line);
    if (utf8.hasError())
        return unusable(QObject::tr("the name holds bytes that are no UTF-8"));
    return name;
}

std::optional<Failure> checkPackName(const QString &name)
{
    if (name.isEmpty())
        return Failure{Outcome::EmptyPackName, QObject::tr("standard input"),
                       QObject::tr("no pack name was typed")};
    if (const QString problem = ownDirectoryProblem(name); !problem.isEmpty())
        return Failure{Outcome::UnusablePackName, name, problem};
    return std::nullopt;
}

bool hasBlankAtEnd(const QString &name)
{
    return !name.isEmpty() && (name.front().isSpace() || name.back().isSpace());
}

bool startsWithTilde(const QString &name)
{
    return name.startsWith(QLatin1Char('~'));
}
