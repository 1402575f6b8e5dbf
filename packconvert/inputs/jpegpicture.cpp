// SPDX-License-Identifier: MIT
#include "inputs/jpegpicture.h"

#include "inputs/pictureimage.h"
#include "process/outofmemory.h"

#include <QObject>
#include <QtEndian>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// A file of more scans than this is no picture any encoder writes, and each
// scan costs a pass over the whole picture: a few kilobytes of scans could
// keep the decoder busy for hours.
constexpr int maxJpegScans = 1000;

// One decode and everything libjpeg reports through. The first complaint
// ends the decode by a jump back into the step that started it, across
// libjpeg's own frames only; nothing of it reaches standard error.
struct JpegDecode
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    char reason[JMSG_LENGTH_MAX] = {};
    bool tooManyScans = false;
    bool tooLarge = false;
};

JpegDecode &decodeOf(j_common_ptr info)
{
    return *static_cast<JpegDecode *>(info->client_data);
}

[[noreturn]] void refuseAtError(j_common_ptr info)
{
    if (info->err->msg_code == JERR_OUT_OF_MEMORY)
        endForWantOfMemory();
    JpegDecode &decode = decodeOf(info);
    // The library asks for room past its memory bound as "backing store".
    decode.tooLarge = info->err->msg_code == JERR_NO_BACKING_STORE;
    info->err->format_message(info, decode.reason);
    std::longjmp(decode.escape, 1);
}

// Level -1 is a warning of corrupt data, which the library would decode
// past with made-up pixels: here it refuses the picture. The other levels
// are trace messages, which nothing asks for.
void refuseAtWarning(j_common_ptr info, int level)
{
    if (level < 0)
        refuseAtError(info);
}

// Only the library's own error_exit and emit_message print, and neither is
// in use.
void printNothing(j_common_ptr) { }

void boundScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > maxJpegScans) {
        JpegDecode &decode = decodeOf(info);
        decode.tooManyScans = true;
        std::longjmp(decode.escape, 1);
    }
}

struct JpegLayout
{
    QImage::Format format = QImage::Format_Invalid;
    bool inks = false;
};

// Reads as far as the first scan; the layout the pixels come out in.
bool readHeader(JpegDecode &decode, const QByteArray &bytes, JpegLayout &layout)
{
    if (setjmp(decode.escape))
        return false;
    jpeg_create_decompress(&decode.info);
    decode.info.progress = &decode.progress;
    // Past the bound the library refuses rather than ask for more; without
    // it a progressive picture's coefficients could take several times the
    // decoded picture.
    decode.info.mem->max_memory_to_use = long(maxDecodedPictureBytes);
    jpeg_mem_src(&decode.info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&decode.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&decode.info, TRUE);
    switch (decode.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        decode.info.out_color_space = JCS_GRAYSCALE;
        layout.format = QImage::Format_Grayscale8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        // The bytes of QImage's 32-bit pixels, the fourth set to 0xFF.
        decode.info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        layout.format = QImage::Format_RGB32;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        decode.info.out_color_space = JCS_CMYK;
        layout.format = QImage::Format_RGB32;
        layout.inks = true;
        break;
    default: break;
    }
    return true;
}

// Adobe's CMYK, as Adobe writes it: each ink inverted (255 is none). The
// row of four bytes a pixel becomes the row of QRgb in place.
void inksToColours(uchar *row, int width)
{
    auto *pixels = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const uchar *ink = row + 4 * x;
        const int black = ink[3];
        pixels[x] = qRgb(black * ink[0] / 255, black * ink[1] / 255, black * ink[2] / 255);
    }
}

// Every coefficient of every component must have come to its last bit: a
// progressive file whose later scans are missing still ends well, with a
// blurred picture.
bool scansComplete(const jpeg_decompress_struct &info)
{
    if (!info.progressive_mode)
        return true;
    for (int component = 0; component < info.num_components; ++component) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[component][k] != 0)
                return false;
        }
    }
    return true;
}

enum class PixelsRead { Whole, Failed, ScansMissing };

PixelsRead readPixels(JpegDecode &decode, QImage &image, bool inks)
{
    if (setjmp(decode.escape))
        return PixelsRead::Failed;
    jpeg_start_decompress(&decode.info);
    // A multi-scan file is read whole by the start, so its scans are known
    // here, before the image library's pool is freed at the finish.
    if (!scansComplete(decode.info))
        return PixelsRead::ScansMissing;
    while (decode.info.output_scanline < decode.info.output_height) {
        JSAMPROW row = image.scanLine(int(decode.info.output_scanline));
        jpeg_read_scanlines(&decode.info, &row, 1);
        if (inks)
            inksToColours(row, image.width());
    }
    jpeg_finish_decompress(&decode.info);
    return PixelsRead::Whole;
}

quint32 exifNumber(const uchar *at, int bytes, bool bigEndian)
{
    if (bytes == 2)
        return bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
    return bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
}

// The orientation tag (0x0112) of the first image directory of an EXIF
// block (its TIFF header on): 1 is the picture as stored; 2 to 8 ask for
// it mirrored or turned. A block too damaged to say asks for nothing.
bool exifAsksTurn(const uchar *tiff, quint32 size)
{
    if (size < 8 || (std::memcmp(tiff, "II*\0", 4) != 0 && std::memcmp(tiff, "MM\0*", 4) != 0))
        return false;
    const bool bigEndian = tiff[0] == 'M';
    const quint32 directory = exifNumber(tiff + 4, 4, bigEndian);
    if (directory > size - 2)
        return false;
    const quint32 entries = exifNumber(tiff + directory, 2, bigEndian);
    for (quint32 k = 0; k < entries && directory + 2 + 12 * (k + 1) <= size; ++k) {
        const uchar *entry = tiff + directory + 2 + 12 * k;
        if (exifNumber(entry, 2, bigEndian) == 0x0112 && exifNumber(entry + 2, 2, bigEndian) == 3) {
            const quint32 orientation = exifNumber(entry + 8, 2, bigEndian);
            return orientation >= 2 && orientation <= 8;
        }
    }
    return false;
}

bool turnAskedIn(const jpeg_decompress_struct &info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exifAsksTurn(marker->data + 6, marker->data_length - 6);
    }
    return false;
}

Failure refusalOf(const JpegDecode &decode)
{
    if (decode.tooManyScans)
        return pictureUnreadable(QObject::tr("the JPEG data holds more than %1 scans").arg(maxJpegScans));
    if (decode.tooLarge)
        return pictureUnreadable(
            QObject::tr("decoding the JPEG data would take more than the %1 MiB a picture may take")
                .arg(maxDecodedPictureBytes >> 20));
    return pictureUnreadable(QString::fromLocal8Bit(decode.reason));
}

Result<DecodedPicture> decodeWith(JpegDecode &decode, const QByteArray &bytes)
{
    JpegLayout layout;
    if (!readHeader(decode, bytes, layout))
        return refusalOf(decode);
    const jpeg_decompress_struct &info = decode.info;
    if (layout.format == QImage::Format_Invalid)
        return pictureUnreadable(
            QObject::tr("a JPEG of %1 colour components in no colour space known").arg(info.num_components));
    if (layout.inks && !info.saw_Adobe_marker)
        return pictureUnreadable(
            QObject::tr("a CMYK JPEG without Adobe's marker, which says which way its inks run"));
    if (const auto refusal = decodedSizeRefusal(info.image_width, info.image_height, layout.format))
        return *refusal;
    DecodedPicture picture;
    picture.turnAsked = turnAskedIn(info);
    picture.image = pictureImage(int(info.image_width), int(info.image_height), layout.format);
    switch (readPixels(decode, picture.image, layout.inks)) {
    case PixelsRead::Whole: return picture;
    case PixelsRead::Failed: return refusalOf(decode);
    case PixelsRead::ScansMissing: break;
    }
    return pictureUnreadable(
        QObject::tr("the JPEG data ends before its last scan: coefficients were never sent"));
}

} // namespace

Result<DecodedPicture> decodeJpegPicture(const QByteArray &bytes)
{
    JpegDecode decode;
    decode.info.err = jpeg_std_error(&decode.errors);
    decode.errors.error_exit = refuseAtError;
    decode.errors.emit_message = refuseAtWarning;
    decode.errors.output_message = printNothing;
    decode.info.client_data = &decode;
    decode.progress.progress_monitor = boundScans;
    Result<DecodedPicture> result = decodeWith(decode, bytes);
    jpeg_destroy_decompress(&decode.info);
    return result;
}
