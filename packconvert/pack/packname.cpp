// SPDX-License-Identifier: MIT
#include "pack/packname.h"

#include <QByteArray>
#include <QObject>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The bytes up to the LF (not kept), or to the end of input, or the first
// maxPackNameBytes + 1 bytes when no LF comes before them. *complete is false
// in that last case; *readError is the errno of a read that failed, or 0.
QByteArray readLine(int fileDescriptor, bool *complete, int *readError)
{
    QByteArray line;
    char byte = 0;
    *complete = true;
    *readError = 0;
    while (line.size() <= maxPackNameBytes) {
        const ssize_t got = ::read(fileDescriptor, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            *readError = errno;
        if (got != 1 || byte == '\n')
            return line;
        line.append(byte);
    }
    *complete = false;
    return line;
}

} // namespace

PackName readPackName(int fileDescriptor)
{
    bool complete = false;
    int readError = 0;
    QByteArray line = readLine(fileDescriptor, &complete, &readError);
    if (line.endsWith('\r'))
        line.chop(1);
    PackName result;
    // A stream that failed (closed, say) gave no name, not an empty one.
    if (readError != 0) {
        result.problem = QString::fromLocal8Bit(std::strerror(readError));
        return result;
    }
    if (!complete) {
        result.problem = QObject::tr("the name is longer than %1 bytes").arg(maxPackNameBytes);
        return result;
    }
    if (line.contains('\0')) {
        result.problem = QObject::tr("the name holds a NUL byte (is it saved as UTF-16?)");
        return result;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.name = utf8(line);
    if (utf8.hasError()) {
        result.name.clear();
        result.problem = QObject::tr("the name holds bytes that are no UTF-8");
    }
    return result;
}

std::optional<Failure> checkPackName(const PackName &typed)
{
    if (!typed.problem.isEmpty())
        return Failure{Outcome::UnusablePackName, QObject::tr("standard input"), typed.problem};
    if (typed.name.isEmpty())
        return Failure{Outcome::EmptyPackName, QObject::tr("standard input"),
                       QObject::tr("no pack name was typed")};
    return std::nullopt;
}
