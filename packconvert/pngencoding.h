#ifndef PNGENCODING_H
#define PNGENCODING_H

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <memory>
#include <vector>

class QImage;
class QString;

// Encodes pictures as PNG in memory, byte for byte as QImage::save would
// write them to a file (the image library's encoder, default compression).
class PngEncoder
{
public:
    PngEncoder();

    // Empty when the picture could not be encoded.
    QByteArray encode(const QImage &picture);

private:
    QByteArray encoded;
    QBuffer buffer;
    QImageWriter writer;
};

// Encodes a batch of pictures on all cores at once. Encoding is most of a
// conversion's work and has no effect outside memory, so it can run ahead
// of the writing, which stays in order on the caller's thread.
class PngBatchEncoder
{
public:
    PngBatchEncoder();
    ~PngBatchEncoder();

    // Element i is the PNG of pictures[i], empty when it could not be encoded.
    std::vector<QByteArray> encode(const std::vector<QImage> &pictures);

private:
    std::vector<std::unique_ptr<PngEncoder>> encoders;
};

// Writes the bytes as the whole content of the file. True only when the
// write, the flush and the close all succeeded: a file that reports success
// before its data reached the disk must not count as written.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

#endif // PNGENCODING_H
