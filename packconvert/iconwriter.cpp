/*
 * Encodes each icon into one reused memory buffer before opening the target, so a failed encoding
 * leaves an existing file untouched.
 */
#include "iconwriter.h"

#include <QFile>
#include <QImage>

IconWriter::IconWriter()
    : buffer(&encoded), encoder(&buffer, QByteArrayLiteral("png"))
{
}

bool IconWriter::encode(const QImage &icon)
{
    encoded.clear();
    buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const bool written = encoder.write(icon);
    buffer.close();
    return written;
}

bool IconWriter::save(const QImage &icon, const QString &path)
{
    if (!encode(icon))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile buffers what it is given, so a full disk may show only at the flush.
    const bool written = file.write(encoded) == encoded.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
