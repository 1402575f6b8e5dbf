// SPDX-License-Identifier: MIT
#include "smilepicture.h"

#include "imageplugins.h"
#include "inputfile.h"
#include "memoryshortage.h"
#include "standarderrorsilenced.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QObject>

namespace {

// Passes a rewindable device through to a decoder and notes whether the
// decoder asked for bytes the data does not have. Every read is served in
// full where the data allows it, so a short read means the end was reached.
class ReadWatch : public QIODevice
{
public:
    explicit ReadWatch(QIODevice &source) : source(source)
    {
        source.seek(0);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return source.size(); }
    bool seek(qint64 position) override { return source.seek(position) && QIODevice::seek(position); }

    // Asked for more at the very end: the decoder wanted data that is missing.
    int readsAtEnd = 0;
    // Given less than asked for: the end came within a read.
    int shortReads = 0;
    // Why a read of the data itself failed (a disk error), which is no end.
    QString readError;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 got = 0;
        while (got < maxSize) {
            const qint64 read = source.read(data + got, maxSize - got);
            if (read < 0)
                readError = source.errorString();
            if (read <= 0)
                break;
            got += read;
        }
        if (got == 0 && maxSize > 0)
            ++readsAtEnd;
        else if (got < maxSize)
            ++shortReads;
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &source;
};

// Skips a run of GIF data sub-blocks; false when the data ends within them.
bool skipGifSubBlocks(QIODevice &device)
{
    for (;;) {
        char length = 0;
        if (!device.getChar(&length))
            return false;
        if (length == 0)
            return true;
        if (device.skip(uchar(length)) != uchar(length))
            return false;
    }
}

qint64 gifColourTableBytes(uchar flags)
{
    return (flags & 0x80) ? 3 * (qint64(2) << (flags & 0x07)) : 0;
}

// Whether the first image of a GIF is there to its last data block. The GIF
// decoder hands out whatever rows it got before the data ended, and reads on
// to the end of the data even for a whole file, so only the file's own
// structure tells a whole image from a cut one.
bool gifFirstImageWhole(QIODevice &device)
{
    device.seek(0);
    const QByteArray screen = device.read(13); // signature and screen descriptor
    if (screen.size() != 13
        || device.skip(gifColourTableBytes(uchar(screen.at(10))))
            != gifColourTableBytes(uchar(screen.at(10))))
        return false;
    for (;;) {
        char introducer = 0;
        if (!device.getChar(&introducer))
            return false;
        if (introducer == 0x21) { // an extension: its label, then sub-blocks
            if (!device.skip(1) || !skipGifSubBlocks(device))
                return false;
        } else if (introducer == 0x2C) { // the image: descriptor, table, code size, data
            const QByteArray descriptor = device.read(9);
            if (descriptor.size() != 9)
                return false;
            const qint64 table = gifColourTableBytes(uchar(descriptor.at(8)));
            return device.skip(table + 1) == table + 1 && skipGifSubBlocks(device);
        } else {
            return false;
        }
    }
}

// Decoders differ in how they meet the end of the data: the BMP reader asks
// for whole rows and takes what it gets, the GIF reader reads on past a
// whole image, the others ask for more only when something is missing.
bool endsBeforeItsData(const QByteArray &format, const ReadWatch &watch, QIODevice &source)
{
    if (format == "gif")
        return !gifFirstImageWhole(source);
    if (format == "bmp" || format == "dib")
        return watch.readsAtEnd > 0 || watch.shortReads > 0;
    return watch.readsAtEnd > 0;
}

QImage decode(QIODevice &rewindable, QString *error)
{
    ReadWatch watch(rewindable);
    QImageReader reader(&watch);
    // Asked before the reading: asked after it, the reader looks at the data
    // once more, from where the decoder stopped.
    const QByteArray format = reader.format();
    const QImage picture = decodedUnlessOutOfMemory([&] { return reader.read(); });
    const bool cutShort = !format.isEmpty() && endsBeforeItsData(format, watch, rewindable);
    if (!watch.readError.isEmpty()) {
        *error = watch.readError;
        return QImage();
    }
    if (cutShort)
        *error = QObject::tr("the data ends before the picture its header declares");
    else if (picture.isNull())
        *error = reader.errorString();
    return cutShort ? QImage() : picture;
}

// The formats built into the image library (PNG, BMP, PPM and kin) are tried
// alone first: asking the format plugins means loading every one of them,
// which costs more than converting a typical pack, and the icons are written
// as PNG, which needs no plugin. Only a picture in none of those formats
// brings the plugins in (JPEG, GIF and whatever else is installed).
QImage decodeRewindable(QIODevice &rewindable, QString *error)
{
    QImage picture = decode(rewindable, error);
    if (picture.isNull()) {
        const ImagePluginsShown everyFormat;
        picture = decode(rewindable, error);
    }
    return picture;
}

// Empty when some format, built in or a plugin, takes the content; looks
// without taking, so a pipe loses nothing.
QString unknownFormat(QIODevice &sequential)
{
    const ImagePluginsShown everyFormat;
    QImageReader probe(&sequential);
    return probe.canRead() ? QString() : probe.errorString();
}

} // namespace

QImage loadSmilePicture(QIODevice &device, QString *error)
{
    const StandardErrorSilenced quiet;
    QString why;
    QImage picture;
    if (!device.isSequential()) {
        picture = decodeRewindable(device, &why);
    } else if (const QString unknown = unknownFormat(device); !unknown.isEmpty()) {
        // Looked at before anything is read: an endless stream of noise is
        // refused at once rather than after the most a picture may have.
        why = unknown;
    } else {
        Result<QByteArray> bytes = readAtMost(device, maxPictureBytes);
        if (!bytes)
            why = bytes.failure().reason;
        QBuffer buffer(bytes ? &*bytes : nullptr);
        if (bytes && buffer.open(QIODevice::ReadOnly))
            picture = decodeRewindable(buffer, &why);
    }
    if (picture.isNull() && error)
        *error = why;
    return picture;
}

QImage loadSmilePicture(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QImage();
    }
    return loadSmilePicture(file, error);
}
