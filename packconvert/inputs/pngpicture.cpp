// SPDX-License-Identifier: MIT
#include "inputs/pngpicture.h"

#include "inputs/pictureimage.h"
#include "process/outofmemory.h"

#include <QObject>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

// Most a chunk may declare; the chunks kept are a few hundred bytes, and the
// ones skipped are read through a small buffer, but a valid picture may
// carry a colour profile or metadata of some megabytes.
constexpr png_alloc_size_t maxChunkBytes = 8u << 20;

// Everything a decode touches lives here, made before the decode starts:
// libpng's errors leave by longjmp, past any object made after it.
struct PngRead
{
    explicit PngRead(const QByteArray &bytes) : bytes(bytes) { }

    const QByteArray &bytes;
    qsizetype position = 0;
    // The first error or warning libpng gave, or ours for data that ran out.
    QString complaint;
    std::optional<Failure> refusal;
    QImage image;
    std::vector<png_bytep> rows;
};

PngRead &readOf(png_structp png, bool io)
{
    return *static_cast<PngRead *>(io ? png_get_io_ptr(png) : png_get_error_ptr(png));
}

void complain(PngRead &read, const QString &message)
{
    if (read.complaint.isEmpty())
        read.complaint = message;
}

[[noreturn]] void refuseOnError(png_structp png, png_const_charp message)
{
    complain(readOf(png, false), QString::fromUtf8(message));
    png_longjmp(png, 1);
}

// A warning is damage libpng decoded past: the picture is refused once the
// decode is done.
void refuseOnWarning(png_structp png, png_const_charp message)
{
    complain(readOf(png, false), QString::fromUtf8(message));
}

void readBytes(png_structp png, png_bytep data, size_t length)
{
    PngRead &read = readOf(png, true);
    if (length > size_t(read.bytes.size() - read.position)) {
        complain(read, QObject::tr("the data ends before the picture its header declares"));
        png_error(png, "cut short");
    }
    std::memcpy(data, read.bytes.constData() + read.position, length);
    read.position += qsizetype(length);
}

png_voidp allocate(png_structp, png_alloc_size_t size)
{
    void *const memory = std::malloc(size);
    if (!memory)
        endForWantOfMemory();
    return memory;
}

void release(png_structp, png_voidp memory)
{
    std::free(memory);
}

constexpr bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// 8-bit samples in the order QImage keeps a 32-bit pixel in memory.
void asQuadruplets(png_structp png, bool alpha)
{
    if (littleEndian)
        png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0xFF, littleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    else if (!littleEndian)
        png_set_swap_alpha(png);
}

QImage::Format paletteFormat(png_structp png, png_infop info, int depth, QList<QRgb> &table)
{
    if (depth < 8)
        png_set_packing(png);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    png_bytep alphas = nullptr;
    int alphaEntries = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alphas, &alphaEntries, nullptr);
    for (int k = 0; k < entries; ++k)
        table << qRgba(palette[k].red, palette[k].green, palette[k].blue, k < alphaEntries ? alphas[k] : 255);
    return QImage::Format_Indexed8;
}

// The transformations that turn the stored samples into one of the formats
// a decoded picture may have, and that format.
QImage::Format chosenFormat(png_structp png, png_infop info, QList<QRgb> &table)
{
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool deep = depth == 16;
    if (type == PNG_COLOR_TYPE_PALETTE)
        return paletteFormat(png, info, depth, table);
    if (deep && littleEndian)
        png_set_swap(png);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparentColour)
        png_set_tRNS_to_alpha(png);
    const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0;
    if (gray && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const bool alpha = transparentColour || (type & PNG_COLOR_MASK_ALPHA) != 0;
    if (gray && !alpha)
        return deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    if (gray)
        png_set_gray_to_rgb(png);
    if (deep) {
        if (!alpha)
            png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        return alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    }
    asQuadruplets(png, alpha);
    return alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

void strictSettings(png_structp png)
{
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 0);
    png_set_check_for_invalid_index(png, 1);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped, its CRC
    // still checked.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // The size is judged by the decoded bytes it takes, below.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, maxChunkBytes);
}

// True when the whole picture, to IEND, was decoded into read.image; no
// object may be made in here, as an error leaves by longjmp.
bool decodeInto(png_structp png, png_infop info, PngRead &read, QList<QRgb> &table)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    strictSettings(png);
    png_set_read_fn(png, &read, readBytes);
    png_read_info(png, info);
    const QImage::Format format = chosenFormat(png, info, table);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    read.refusal = decodedSizeRefusal(width, height, format);
    if (read.refusal)
        return false;
    read.image = pictureImage(int(width), int(height), format);
    if (png_get_rowbytes(png, info) > size_t(read.image.bytesPerLine()))
        png_error(png, "the decoded rows are wider than the picture");
    read.image.setColorTable(table);
    read.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        read.rows[y] = read.image.scanLine(int(y));
    png_read_image(png, read.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// libpng checks the indices only of rows it transforms, so those of an
// 8-bit palette are looked at here.
QString indexPastPalette(const QImage &image)
{
    if (image.format() != QImage::Format_Indexed8)
        return QString();
    const int colours = image.colorCount();
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] >= colours)
                return QObject::tr("the palette index %1 is past the %2 colours of PLTE")
                    .arg(row[x])
                    .arg(colours);
        }
    }
    return QString();
}

} // namespace

Result<DecodedPicture> decodePngPicture(const QByteArray &bytes)
{
    PngRead read(bytes);
    QList<QRgb> table;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, refuseOnError, refuseOnWarning,
                                               nullptr, allocate, release);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        endForWantOfMemory();
    const bool whole = decodeInto(png, info, read, table);
    png_destroy_read_struct(&png, &info, nullptr);
    if (read.refusal)
        return *read.refusal;
    if (!whole || !read.complaint.isEmpty())
        return pictureUnreadable(read.complaint.isEmpty() ? QObject::tr("the PNG library refused the picture")
                                                          : read.complaint);
    if (const QString past = indexPastPalette(read.image); !past.isEmpty())
        return pictureUnreadable(past);
    DecodedPicture picture;
    picture.image = std::move(read.image);
    return picture;
}
