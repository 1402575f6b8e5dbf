// SPDX-License-Identifier: MIT
#ifndef PNGENCODING_H
#define PNGENCODING_H

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Encodes pictures as PNG in memory, byte for byte as QImage::save would
// write them to a file (the image library's encoder, default compression).
class PngEncoder
{
public:
    PngEncoder();

    // Empty for a null picture. The image library reports memory running
    // out only as a failed write; the run then ends for want of memory.
    QByteArray encode(const QImage &picture);

private:
    QByteArray encoded;
    QBuffer buffer;
    QImageWriter writer;
};

// Encodes batches of pictures on all cores. Encoding is most of a
// conversion's work and has no effect outside memory, so it runs ahead of the
// writing: helper threads work on one batch while the caller writes out the
// batch before. The caller encodes only when no helper could be started.
// There is one batch in progress at most: handing over the next one is the
// only way to get the current one back.
class PngBatchEncoder
{
public:
    PngBatchEncoder();
    // A batch still in progress is abandoned: its helpers stop after the
    // picture at hand.
    ~PngBatchEncoder();

    PngBatchEncoder(const PngBatchEncoder &) = delete;
    PngBatchEncoder &operator=(const PngBatchEncoder &) = delete;

    // Finishes the batch in progress (encoding what no helper has taken yet),
    // returns its PNGs in picture order, empty ones for null pictures, and
    // starts on the next batch. The first call returns nothing.
    std::vector<QByteArray> exchange(std::vector<QImage> next);

private:
    void start(std::vector<QImage> batch);
    std::vector<QByteArray> finish();
    void encodeUntilDone();
    void waitForHelpers();

    std::vector<QImage> pictures;
    std::vector<QByteArray> encoded;
    std::atomic<size_t> nextPicture{0};
    std::vector<std::thread> helpers;
    // Helpers that have left the process's files behind, of those started.
    std::mutex settling;
    std::condition_variable settled;
    size_t helpersSettled = 0;
};

#endif // PNGENCODING_H
