#ifndef ICONWRITER_H
#define ICONWRITER_H

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QString>

class QImage;

// Saves icons as PNG files. The picture is encoded in memory first and then
// written with checked write, flush and close, because a save straight to a
// file can report success while its data never reached the disk.
class IconWriter
{
public:
    IconWriter();

    // False when the file could not be created or written completely.
    bool save(const QImage &icon, const QString &path);

private:
    bool encode(const QImage &icon);

    QByteArray encoded;
    QBuffer buffer;
    QImageWriter encoder;
};

#endif // ICONWRITER_H
