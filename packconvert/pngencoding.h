#ifndef PNGENCODING_H
#define PNGENCODING_H

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

// Encodes batches of pictures on all cores. Encoding is most of a
// conversion's work and has no effect outside memory, so it runs ahead of the
// writing: helper threads start on a batch at once, the caller goes on with
// other work (writing out the batch before) and then joins in with finish().
class PngBatchEncoder
{
public:
    PngBatchEncoder();
    // A batch still in progress is abandoned: its helpers stop after the
    // picture at hand.
    ~PngBatchEncoder();

    PngBatchEncoder(const PngBatchEncoder &) = delete;
    PngBatchEncoder &operator=(const PngBatchEncoder &) = delete;

    // Begins a batch; the previous one must have been finished.
    void start(std::vector<QImage> batch);
    // Encodes what no helper has taken yet, waits for the helpers and returns
    // the batch's PNGs in picture order; empty ones could not be encoded.
    std::vector<QByteArray> finish();

    std::vector<QByteArray> encode(std::vector<QImage> batch);

private:
    void encodeUntilDone(PngEncoder &encoder);
    void joinHelpers();

    std::vector<std::unique_ptr<PngEncoder>> encoders;
    std::vector<QImage> pictures;
    std::vector<QByteArray> encoded;
    std::atomic<size_t> nextPicture{0};
    std::vector<std::thread> helpers;
};

// Writes the bytes as the whole content of the file. True only when the
// write, the flush and the close all succeeded: a file that reports success
// before its data reached the disk must not count as written.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

#endif // PNGENCODING_H
