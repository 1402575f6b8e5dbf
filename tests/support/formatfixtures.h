// SPDX-License-Identifier: MIT
// Smile sheets written in the formats beyond PNG by each format's own
// library, for the unit and end-to-end tests alike: JPEG through libjpeg,
// GIF through giflib, WebP through libwebp (animated ones through its
// muxer) and TIFF through libtiff, each written into memory. Tests that
// include this link the formatfixtures target (tests/CMakeLists.txt). Every
// picture is made here, from pixels the test gives.

#ifndef TESTS_FORMATFIXTURES_H
#define TESTS_FORMATFIXTURES_H

#include "picturesupport.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <cstring>

#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace support {

// Empty when both images have the same format and the same pixels, compared
// at 16 bits a channel; otherwise the first difference.
inline QString exactMismatch(const QImage &actual, const QImage &expected)
{
    if (actual.format() != expected.format())
        return QStringLiteral("format %1, expected %2").arg(int(actual.format())).arg(int(expected.format()));
    return deepPixelMismatch(actual, expected);
}

// The largest difference of any channel (8 bits) between two images of one
// size, for the lossy formats; -1 when the sizes differ.
inline int largestDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return -1;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            largest = qMax(largest, qAbs(qRed(p) - qRed(q)));
            largest = qMax(largest, qAbs(qGreen(p) - qGreen(q)));
            largest = qMax(largest, qAbs(qBlue(p) - qBlue(q)));
            largest = qMax(largest, qAbs(qAlpha(p) - qAlpha(q)));
        }
    }
    return largest;
}

// A sheet of flat 8 x 8 blocks, each of its own colour from the seed: a
// JPEG stores such blocks exactly (no detail for the quantiser to lose).
inline QImage flatBlockSheet(const QSize &size, QImage::Format format, quint32 seed = 1)
{
    QImage sheet(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            quint32 hash =
                (seed * 0x9e3779b9U) ^ (quint32(y / 8) * 0x85ebca6bU) ^ (quint32(x / 8) * 0xc2b2ae35U);
            hash ^= hash >> 15;
            hash *= 0x2c1b3c6dU;
            hash ^= hash >> 12;
            if (format == QImage::Format_Grayscale8)
                sheet.scanLine(y)[x] = uchar(hash & 0xFF);
            else
                sheet.setPixel(x, y,
                               qRgb(int(hash & 0xFF), int((hash >> 8) & 0xFF), int((hash >> 16) & 0xFF)));
        }
    }
    return sheet;
}

// ---------------------------------------------------------------------------
// JPEG, through libjpeg. A grey image (Format_Grayscale8) is written grey;
// any other as colour, in YCbCr or, with storedRgb, in RGB (which with flat
// blocks comes back exactly). Every component at full resolution.

struct JpegWriting
{
    bool progressive = false;
    bool storedRgb = false;
    int quality = 100;
    // The EXIF orientation to write in an APP1 block (0: no block), in the
    // byte order given.
    int orientation = 0;
    bool exifBigEndian = false;
};

// An APP1 block's content: "Exif", then a TIFF header and one directory
// that holds the orientation alone.
inline QByteArray exifWithOrientation(int orientation, bool bigEndian)
{
    QByteArray tiff(bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
    const auto put16 = [&](int value) {
        char bytes[2];
        bigEndian ? qToBigEndian<quint16>(quint16(value), bytes)
                  : qToLittleEndian<quint16>(quint16(value), bytes);
        tiff.append(bytes, 2);
    };
    const auto put32 = [&](quint32 value) {
        char bytes[4];
        bigEndian ? qToBigEndian<quint32>(value, bytes) : qToLittleEndian<quint32>(value, bytes);
        tiff.append(bytes, 4);
    };
    put32(8);           // the first directory right after the header
    put16(1);           // one entry
    put16(0x0112);      // orientation
    put16(3);           // SHORT
    put32(1);           // one value
    put16(orientation); // held in the entry itself
    put16(0);
    put32(0); // no next directory
    return QByteArray("Exif\0\0", 6) + tiff;
}

inline QByteArray jpegOf(const QImage &image, const JpegWriting &writing = {})
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage source = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(source.width());
    info.image_height = JDIMENSION(source.height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    if (writing.storedRgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    for (int k = 0; k < info.num_components; ++k) {
        info.comp_info[k].h_samp_factor = 1;
        info.comp_info[k].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, writing.quality, TRUE);
    if (writing.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (writing.orientation != 0) {
        const QByteArray exif = exifWithOrientation(writing.orientation, writing.exifBigEndian);
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()),
                          unsigned(exif.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar *>(source.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

// An Adobe CMYK JPEG of the inks given, four bytes a pixel, each inverted
// as Adobe writes them (255: no ink), stored as YCCK.
inline QByteArray jpegOfInks(const QByteArray &inks, int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int k = 0; k < info.num_components; ++k) {
        info.comp_info[k].h_samp_factor = 1;
        info.comp_info[k].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(inks.constData())
                                                  + 4 * width * int(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

// Where each marker of the given kind (0xDA: start of scan) begins.
inline QList<qsizetype> jpegMarkers(const QByteArray &jpeg, uchar kind)
{
    QList<qsizetype> places;
    for (qsizetype at = 0; at + 1 < jpeg.size(); ++at) {
        if (uchar(jpeg.at(at)) == 0xFF && uchar(jpeg.at(at + 1)) == kind)
            places << at;
    }
    return places;
}

// The JPEG with its frame header claiming another size.
inline QByteArray jpegClaimingSize(QByteArray jpeg, int width, int height)
{
    const qsizetype frame = jpegMarkers(jpeg, 0xC0).value(0, jpegMarkers(jpeg, 0xC2).value(0, -1));
    qToBigEndian<quint16>(quint16(height), jpeg.data() + frame + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + frame + 7);
    return jpeg;
}

// ---------------------------------------------------------------------------
// GIF, through giflib's writing side. Each frame is an Indexed8 image placed
// on the screen; its colour table is the file's global one or, with
// ownTable, its own (written from the image's colour table, alpha left out).

struct GifFrameWriting
{
    QImage indexed;
    QPoint at;
    bool ownTable = false;
    bool interlaced = false;
    int transparent = -1;
};

struct GifWriting
{
    QSize screen;
    QList<QRgb> table;
    QList<GifFrameWriting> frames;
};

inline int appendGifBytes(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// giflib takes tables of a power of two colours; the rest is black.
inline ColorMapObject *gifTableOf(const QList<QRgb> &table)
{
    int count = 2;
    while (count < table.size())
        count *= 2;
    std::vector<GifColorType> colours(size_t(count), GifColorType{0, 0, 0});
    for (int k = 0; k < table.size(); ++k)
        colours[size_t(k)] = GifColorType{GifByteType(qRed(table.at(k))), GifByteType(qGreen(table.at(k))),
                                          GifByteType(qBlue(table.at(k)))};
    return GifMakeMapObject(count, colours.data());
}

// The rows of a frame in the order the file holds them.
inline QList<int> gifRowOrder(int height, bool interlaced)
{
    QList<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows << y;
        return rows;
    }
    const int first[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = first[pass]; y < height; y += step[pass])
            rows << y;
    }
    return rows;
}

inline QByteArray gifWritten(const GifWriting &writing)
{
    QByteArray bytes;
    int error = 0;
    GifFileType *gif = EGifOpen(&bytes, appendGifBytes, &error);
    EGifSetGifVersion(gif, true);
    ColorMapObject *global = writing.table.isEmpty() ? nullptr : gifTableOf(writing.table);
    EGifPutScreenDesc(gif, writing.screen.width(), writing.screen.height(), 8, 0, global);
    GifFreeMapObject(global);
    for (const GifFrameWriting &frame : writing.frames) {
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
            GifByteType extension[4];
            const size_t length = EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        }
        ColorMapObject *own = frame.ownTable ? gifTableOf(frame.indexed.colorTable()) : nullptr;
        EGifPutImageDesc(gif, frame.at.x(), frame.at.y(), frame.indexed.width(), frame.indexed.height(),
                         frame.interlaced, own);
        GifFreeMapObject(own);
        for (const int y : gifRowOrder(frame.indexed.height(), frame.interlaced))
            EGifPutLine(gif, const_cast<GifPixelType *>(frame.indexed.constScanLine(y)),
                        frame.indexed.width());
        // giflib keeps its copy of a frame's own table past the frame, and
        // loses it when the next frame brings one; it is freed here.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    EGifCloseFile(gif, &error);
    return bytes;
}

// An indexed image of the seed's pixels whose table of the given size holds
// opaque colours only, as a GIF's does.
inline QImage gifFrameImage(const QSize &size, int colours, quint32 seed = 1)
{
    QImage image(size, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int k = 0; k < colours; ++k) {
        const quint32 hash = (seed + 1) * 0x9e3779b9U * quint32(k + 1);
        table << qRgb(int(hash >> 24), int((hash >> 16) & 0xFF), int((hash >> 8) & 0xFF));
    }
    image.setColorTable(table);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, uint((quint32(x) * 7 + quint32(y) * 13 + seed) % quint32(colours)));
    }
    return image;
}

// The GIF with its screen descriptor claiming another size.
inline QByteArray gifClaimingScreen(QByteArray gif, int width, int height)
{
    qToLittleEndian<quint16>(quint16(width), gif.data() + 6);
    qToLittleEndian<quint16>(quint16(height), gif.data() + 8);
    return gif;
}

// A GIF of one global table of 256 colours (as picturesupport's gifOf
// writes) cut down to its first entries: the pixel codes stay 8 bits wide,
// so pixels may name colours past its end.
inline QByteArray gifWithTableCut(const QByteArray &gif, int sizeBits)
{
    QByteArray cut = gif.left(13);
    cut[10] = char((uchar(cut.at(10)) & 0xF8) | (sizeBits - 1));
    return cut + gif.mid(13, 3 << sizeBits) + gif.mid(13 + 768);
}

// ---------------------------------------------------------------------------
// WebP, through libwebp's encoder: lossless keeps every pixel (also the
// colour under a transparent one), lossy is near. Animations are put
// together by libwebp's muxer, each frame a still at its place, not blended,
// so that the first frame on its canvas is exactly its pixels.

inline QByteArray webpOf(const QImage &image, bool lossless, int quality = 90)
{
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    config.quality = float(quality);
    config.exact = 1;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = lossless ? 1 : 0;
    picture.width = source.width();
    picture.height = source.height();
    WebPPictureImportRGBA(&picture, source.constBits(), int(source.bytesPerLine()));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    WebPEncode(&config, &picture);
    const QByteArray webp(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return webp;
}

struct WebpFrame
{
    QImage image;
    QPoint at; // even coordinates: WebP stores offsets halved
};

inline QByteArray webpAnimationOf(const QSize &canvas, const QList<WebpFrame> &frames)
{
    WebPMux *mux = WebPMuxNew();
    for (const WebpFrame &frame : frames) {
        const QByteArray still = webpOf(frame.image, true);
        WebPMuxFrameInfo info;
        std::memset(&info, 0, sizeof info);
        info.bitstream.bytes = reinterpret_cast<const uint8_t *>(still.constData());
        info.bitstream.size = size_t(still.size());
        info.x_offset = frame.at.x();
        info.y_offset = frame.at.y();
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPMuxSetCanvasSize(mux, canvas.width(), canvas.height());
    WebPMuxAnimParams params{0, 0};
    WebPMuxSetAnimationParams(mux, &params);
    WebPData assembled;
    WebPDataInit(&assembled);
    WebPMuxAssemble(mux, &assembled);
    const QByteArray webp(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return webp;
}

// The WebP's extended header (VP8X) claiming another canvas.
inline QByteArray webpClaimingCanvas(QByteArray webp, int width, int height)
{
    for (int k = 0; k < 3; ++k) {
        webp[24 + k] = char(((width - 1) >> (8 * k)) & 0xFF);
        webp[27 + k] = char(((height - 1) >> (8 * k)) & 0xFF);
    }
    return webp;
}

// Where the chunk of the given name begins in a WebP file, -1 if nowhere.
inline qsizetype webpChunk(const QByteArray &webp, const QByteArray &name)
{
    return webp.indexOf(name, 12);
}

// ---------------------------------------------------------------------------
// TIFF, through libtiff writing into memory. The samples are given as rows
// of contiguous samples (16-bit ones in the machine's order; 1, 2 and 4-bit
// ones packed, the first pixel highest), and written in strips or tiles, in
// one plane or one plane a sample, with the compression given.

struct TiffWriting
{
    int bits = 8;
    int samples = 3;
    int photometric = PHOTOMETRIC_RGB;
    int extra = -1; // EXTRASAMPLE_* of the last sample, -1 for none
    int compression = COMPRESSION_NONE;
    bool separate = false;
    int tile = 0;         // tiles of this side; 0: strips
    int rowsPerStrip = 0; // 0: one strip
    int orientation = ORIENTATION_TOPLEFT;
    int pages = 1;          // the later pages copies of the first
    bool bigEndian = false; // Motorola's byte order, not Intel's
    QList<QRgb> palette = {};
};

struct TiffMemory
{
    QByteArray bytes;
    toff_t at = 0;
};

inline tmsize_t tiffMemoryRead(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *memory = static_cast<TiffMemory *>(handle);
    const tmsize_t count =
        qMax<tmsize_t>(0, qMin<tmsize_t>(size, tmsize_t(memory->bytes.size()) - tmsize_t(memory->at)));
    std::memcpy(buffer, memory->bytes.constData() + memory->at, size_t(count));
    memory->at += toff_t(count);
    return count;
}

inline tmsize_t tiffMemoryWrite(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *memory = static_cast<TiffMemory *>(handle);
    if (qsizetype(memory->at) + size > memory->bytes.size())
        memory->bytes.resize(qsizetype(memory->at) + size);
    std::memcpy(memory->bytes.data() + memory->at, buffer, size_t(size));
    memory->at += toff_t(size);
    return size;
}

inline toff_t tiffMemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto *memory = static_cast<TiffMemory *>(handle);
    memory->at = (whence == SEEK_CUR       ? memory->at
                      : whence == SEEK_END ? toff_t(memory->bytes.size())
                                           : 0)
        + offset;
    return memory->at;
}

inline int tiffMemoryClose(thandle_t)
{
    return 0;
}

inline toff_t tiffMemorySize(thandle_t handle)
{
    return toff_t(static_cast<TiffMemory *>(handle)->bytes.size());
}

inline int tiffMemoryMap(thandle_t, void **, toff_t *)
{
    return 0;
}

inline void tiffMemoryUnmap(thandle_t, void *, toff_t) { }

// One sample plane (or all of them, contiguous) of the rows top to
// top + rows and columns left to left + columns, padded to width columns
// and rows rows as a tile is.
inline QByteArray tiffBlock(const QByteArray &samples, int width, const TiffWriting &writing, int plane,
                            int left, int top, int columns, int rows, int paddedColumns, int paddedRows)
{
    const int rowBytes = (width * writing.samples * writing.bits + 7) / 8;
    const int sampleBytes = writing.bits / 8;
    const int perPixel = writing.separate ? 1 : writing.samples;
    const int blockRowBytes = (paddedColumns * perPixel * writing.bits + 7) / 8;
    QByteArray block(qsizetype(blockRowBytes) * paddedRows, '\0');
    for (int y = 0; y < rows; ++y) {
        const char *from = samples.constData() + qsizetype(top + y) * rowBytes;
        char *to = block.data() + qsizetype(y) * blockRowBytes;
        if (!writing.separate) {
            std::memcpy(to, from + left * writing.samples * writing.bits / 8,
                        size_t((columns * writing.samples * writing.bits + 7) / 8));
            continue;
        }
        for (int x = 0; x < columns; ++x)
            std::memcpy(to + x * sampleBytes, from + ((left + x) * writing.samples + plane) * sampleBytes,
                        size_t(sampleBytes));
    }
    return block;
}

inline QByteArray tiffOf(const QByteArray &samples, int width, int height, const TiffWriting &writing)
{
    TiffMemory memory;
    TIFF *tiff =
        TIFFClientOpen("fixture", writing.bigEndian ? "wb" : "wl", &memory, tiffMemoryRead, tiffMemoryWrite,
                       tiffMemorySeek, tiffMemoryClose, tiffMemorySize, tiffMemoryMap, tiffMemoryUnmap);
    for (int page = 0; page < writing.pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(writing.bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(writing.samples));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(writing.photometric));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                     uint16_t(writing.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(writing.compression));
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(writing.orientation));
        if (writing.extra >= 0) {
            const uint16_t extra = uint16_t(writing.extra);
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
        }
        if (writing.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tiff, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
        std::vector<uint16_t> red, green, blue;
        if (!writing.palette.isEmpty()) {
            for (int k = 0; k < (1 << writing.bits); ++k) {
                const QRgb colour = writing.palette.value(k);
                red.push_back(uint16_t(qRed(colour) * 257));
                green.push_back(uint16_t(qGreen(colour) * 257));
                blue.push_back(uint16_t(qBlue(colour) * 257));
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        const int planes = writing.separate ? writing.samples : 1;
        if (writing.tile > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(writing.tile));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(writing.tile));
            for (int plane = 0; plane < planes; ++plane) {
                for (int top = 0; top < height; top += writing.tile) {
                    for (int left = 0; left < width; left += writing.tile) {
                        QByteArray block = tiffBlock(
                            samples, width, writing, plane, left, top, qMin(writing.tile, width - left),
                            qMin(writing.tile, height - top), writing.tile, writing.tile);
                        TIFFWriteEncodedTile(
                            tiff, TIFFComputeTile(tiff, uint32_t(left), uint32_t(top), 0, uint16_t(plane)),
                            block.data(), tmsize_t(block.size()));
                    }
                }
            }
        } else {
            const int rowsPerStrip = writing.rowsPerStrip > 0 ? writing.rowsPerStrip : height;
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
            const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
            for (int plane = 0; plane < planes; ++plane) {
                for (int strip = 0; strip < strips; ++strip) {
                    const int rows = qMin(rowsPerStrip, height - strip * rowsPerStrip);
                    QByteArray block = tiffBlock(samples, width, writing, plane, 0, strip * rowsPerStrip,
                                                 width, rows, width, rows);
                    TIFFWriteEncodedStrip(tiff, uint32_t(strip + plane * strips), block.data(),
                                          tmsize_t(block.size()));
                }
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return memory.bytes;
}

// The TIFF (little-endian, as libtiff writes on this machine's kind) with
// the first directory's entry for tag holding value in place of its own:
// an entry of one SHORT or LONG, held in the entry itself.
inline QByteArray tiffWithTag(QByteArray tiff, quint16 tag, quint32 value)
{
    // Byte by byte, through at(): no pointer into the array to reason about.
    const auto number = [&](qsizetype at, int bytes) {
        quint32 read = 0;
        for (int k = bytes - 1; k >= 0; --k)
            read = (read << 8) | uchar(tiff.at(at + k));
        return read;
    };
    const auto put = [&](qsizetype at, int bytes, quint32 written) {
        for (int k = 0; k < bytes; ++k)
            tiff[at + k] = char((written >> (8 * k)) & 0xFF);
    };
    const qsizetype directory = number(4, 4);
    const quint32 entries = number(directory, 2);
    for (quint32 k = 0; k < entries; ++k) {
        const qsizetype entry = directory + 2 + 12 * qsizetype(k);
        if (number(entry, 2) == tag)
            put(entry + 8, number(entry + 2, 2) == TIFF_SHORT ? 2 : 4, value);
    }
    return tiff;
}

// Samples of the seed, each byte from its place.
inline QByteArray tiffSamples(int width, int height, const TiffWriting &writing, quint32 seed = 1)
{
    const int rowBytes = (width * writing.samples * writing.bits + 7) / 8;
    QByteArray samples(qsizetype(rowBytes) * height, '\0');
    for (qsizetype k = 0; k < samples.size(); ++k) {
        quint32 hash = (seed * 0x9e3779b9U) ^ (quint32(k) * 0x85ebca6bU);
        hash ^= hash >> 13;
        hash *= 0xc2b2ae35U;
        samples[k] = char(hash >> 24);
    }
    return samples;
}

} // namespace support

#endif // TESTS_FORMATFIXTURES_H
