// SPDX-License-Identifier: MIT
#include "inputs/webppicture.h"

#include "inputs/pictureimage.h"
#include "process/outofmemory.h"

#include <QObject>

#include <cerrno>

#include <webp/decode.h>
#include <webp/demux.h>

namespace {

Failure statusRefusal(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: endForWantOfMemory();
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return pictureUnreadable(QObject::tr("the WebP data ends before the picture its header declares"));
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return pictureUnreadable(QObject::tr("the WebP data uses a feature libwebp does not decode"));
    case VP8_STATUS_BITSTREAM_ERROR:
        return pictureUnreadable(QObject::tr("the WebP data is damaged (libwebp: bitstream error)"));
    default:
        return pictureUnreadable(QObject::tr("libwebp cannot decode the data (status %1)").arg(int(status)));
    }
}

const uint8_t *dataOf(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// libwebp's hint of alpha is the file's word, but the pixels are what
// counts: a picture is opaque when every pixel is.
QImage withAlphaAsUsed(QImage image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return image;
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

Result<DecodedPicture> decodeStill(const QByteArray &bytes, const WebPBitstreamFeatures &features)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return statusRefusal(VP8_STATUS_INVALID_PARAM);
    DecodedPicture picture;
    picture.image = pictureImage(features.width, features.height, QImage::Format_ARGB32);
    // The bytes of QImage's 32-bit pixels, alpha straight.
    config.output.colorspace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.image.bits();
    config.output.u.RGBA.stride = int(picture.image.bytesPerLine());
    config.output.u.RGBA.size = size_t(picture.image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(dataOf(bytes), size_t(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return statusRefusal(status);
    picture.image = withAlphaAsUsed(std::move(picture.image));
    return picture;
}

// The animation's container read whole by the demuxer first: its verdict
// says what is wrong with it, so that a failure of the animation decoder
// after it is known to be the frames' or memory's. Each frame is composed
// on the whole canvas, so each costs the canvas.
std::optional<Failure> containerRefusal(const WebPData &data)
{
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxer *demuxer = WebPDemuxPartial(&data, &state);
    int frames = 0;
    qint64 canvasBytes = 0;
    if (state == WEBP_DEMUX_DONE) {
        frames = int(WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT));
        canvasBytes = qint64(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH))
            * qint64(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT)) * 4;
    }
    WebPDemuxDelete(demuxer);
    switch (state) {
    case WEBP_DEMUX_DONE: return decodedFramesRefusal(frames, frames * canvasBytes);
    case WEBP_DEMUX_PARSING_HEADER:
    case WEBP_DEMUX_PARSED_HEADER: return statusRefusal(VP8_STATUS_NOT_ENOUGH_DATA);
    case WEBP_DEMUX_PARSE_ERROR: break;
    }
    return pictureUnreadable(QObject::tr("the WebP animation's chunks are damaged"));
}

void copyCanvas(const uint8_t *canvas, QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t *from = canvas + size_t(y) * size_t(image.width()) * 4;
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x, from += 4)
            row[x] = qRgba(from[0], from[1], from[2], from[3]);
    }
}

Result<DecodedPicture> decodeFrames(WebPAnimDecoder *decoder, int width, int height)
{
    DecodedPicture picture;
    picture.frames = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t *canvas = nullptr;
        int timestamp = 0;
        errno = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
            // libwebp's frame decoder tells no status here; its allocations
            // are the C library's, which say ENOMEM when they fail.
            if (errno == ENOMEM)
                endForWantOfMemory();
            return pictureUnreadable(
                QObject::tr("frame %1 of the WebP animation is damaged").arg(picture.frames + 1));
        }
        if (++picture.frames == 1) {
            picture.image = pictureImage(width, height, QImage::Format_ARGB32);
            copyCanvas(canvas, picture.image);
        }
    }
    return picture;
}

Result<DecodedPicture> decodeAnimation(const QByteArray &bytes)
{
    const WebPData data{dataOf(bytes), size_t(bytes.size())};
    if (const auto refusal = containerRefusal(data))
        return *refusal;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return statusRefusal(VP8_STATUS_INVALID_PARAM);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    // The container is whole, so what is left to fail is the canvas's
    // allocation.
    if (!decoder)
        endForWantOfMemory();
    WebPAnimInfo info;
    Result<DecodedPicture> result = WebPAnimDecoderGetInfo(decoder, &info)
        ? decodeFrames(decoder, int(info.canvas_width), int(info.canvas_height))
        : Result<DecodedPicture>(statusRefusal(VP8_STATUS_INVALID_PARAM));
    WebPAnimDecoderDelete(decoder);
    return result;
}

} // namespace

Result<DecodedPicture> decodeWebpPicture(const QByteArray &bytes)
{
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(dataOf(bytes), size_t(bytes.size()), &features);
    if (status != VP8_STATUS_OK)
        return statusRefusal(status);
    // An animation is decoded on two canvases of libwebp's own, besides the
    // picture: each of the three is counted.
    if (const auto refusal =
            decodedSizeRefusal(features.width, features.height, features.has_animation ? 12 : 4))
        return *refusal;
    return features.has_animation ? decodeAnimation(bytes) : decodeStill(bytes, features);
}
