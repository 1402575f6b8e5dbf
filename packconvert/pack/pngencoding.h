// SPDX-License-Identifier: MIT
#ifndef PNGENCODING_H
#define PNGENCODING_H

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <pthread.h>

// Encodes a picture as PNG in memory, pixel for pixel as it holds them: 1-bit
// and 8-bit palettes (alpha in the colour table kept), grey of 8 and 16 bits,
// RGB and straight RGBA of 8 and 16 bits a channel. Any other pixel format is
// first converted to the nearest of those that loses nothing. Rows are not
// filtered: icons compress better and far faster so. Its resolution and
// colour space go along; its text does not. Empty for a null picture; memory
// running out ends the run.
QByteArray encodePng(const QImage &picture);

// Encodes batches of pictures on helper threads, one per processor the run
// may use (none when it may use one only: then the caller encodes). Encoding
// runs ahead of the writing: the helpers work on one batch while the caller
// writes out the batch before. The helpers are kept for the whole run.
class PngBatchEncoder
{
public:
    PngBatchEncoder();
    // A batch still in progress is abandoned: the helpers stop after the
    // picture at hand.
    ~PngBatchEncoder();

    PngBatchEncoder(const PngBatchEncoder &) = delete;
    PngBatchEncoder &operator=(const PngBatchEncoder &) = delete;

    // Finishes the batch in progress (encoding what no helper has taken yet),
    // returns its PNGs in picture order, empty ones for null pictures, and
    // starts on the next batch. The first call returns nothing.
    std::vector<QByteArray> exchange(std::vector<QImage> next);

    // How many helpers work beside the caller.
    size_t helperCount() const { return helpers.size(); }

private:
    static void *helperMain(void *encoder);
    void serve();
    void encodeUntilDone();

    std::vector<QImage> pictures;
    std::vector<QByteArray> encoded;
    std::atomic<size_t> nextPicture{0};
    std::vector<pthread_t> helpers;
    std::mutex lock;
    std::condition_variable batchPosted;
    std::condition_variable helperIdle;
    // Counts batches handed over, so that a helper takes each one once.
    quint64 batchNumber = 0;
    size_t helpersAtWork = 0;
    bool stopping = false;
};

#endif // PNGENCODING_H
