// SPDX-License-Identifier: MIT
#include "pack/pngencoding.h"

#include "process/outofmemory.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>
#include <cstdlib>
#include <new>

#include <png.h>
#include <zlib.h>

namespace {

// Unfiltered rows at zlib's default level: smaller and cheaper than any
// filter choice on icons, whose rows are short and repeat little.
const int compressionLevel = Z_DEFAULT_COMPRESSION;

// What libpng is told about the picture; everything that needs C++ objects
// is made before libpng may jump out of a call.
struct PngPlan
{
    QImage image;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool packed = false;      // one palette index a byte, written narrower
    bool bgr = false;         // 32-bit pixels in memory order B, G, R
    bool fillerAfter = false; // a padding byte or word after the colour
    bool fillerBefore = false;
    bool alphaFirst = false;
    bool swapped = false; // 16-bit samples in little-endian order
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha; // up to the last entry not opaque
    bool sRgb = false;
    QByteArray iccProfile;
};

// The palette's entries: indices past the colour table cannot be written as
// a palette (a PNG's pixels must index its palette), so such a picture is
// written in full colour instead, as the image library converts it.
bool indicesWithinTable(const QImage &image)
{
    const int colours = image.colorCount();
    if (image.format() == QImage::Format_Mono)
        return colours >= 2 || image.isNull();
    if (colours >= 256)
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        if (std::any_of(row, row + image.width(), [colours](uchar index) { return index >= colours; }))
            return false;
    }
    return true;
}

int paletteDepthFor(int colours)
{
    if (colours <= 2)
        return 1;
    if (colours <= 4)
        return 2;
    return colours <= 16 ? 4 : 8;
}

void planPalette(PngPlan &plan)
{
    const QList<QRgb> table = plan.image.colorTable();
    // Some pictures (a 1-bit BMP declaring three colours, say) carry more
    // palette entries than their pixels can index: no pixel can use the
    // surplus, and libpng refuses a palette longer than the bit depth holds.
    const qsizetype indexable = plan.image.format() == QImage::Format_Mono ? 2 : 256;
    const int used = int(std::min(table.size(), indexable));
    plan.colourType = PNG_COLOR_TYPE_PALETTE;
    plan.bitDepth = plan.image.format() == QImage::Format_Mono ? 1 : paletteDepthFor(used);
    plan.packed = plan.image.format() != QImage::Format_Mono && plan.bitDepth < 8;
    int lastTranslucent = -1;
    for (int i = 0; i < used; ++i) {
        const QRgb colour = table.at(i);
        plan.palette.push_back(
            png_color{png_byte(qRed(colour)), png_byte(qGreen(colour)), png_byte(qBlue(colour))});
        if (qAlpha(colour) != 255)
            lastTranslucent = i;
    }
    for (int i = 0; i <= lastTranslucent; ++i)
        plan.paletteAlpha.push_back(png_byte(qAlpha(table.at(i))));
}

bool deepChannels(const QImage &image)
{
    const QPixelFormat format = image.pixelFormat();
    return format.redSize() > 8 || format.greenSize() > 8 || format.blueSize() > 8 || format.alphaSize() > 8
        || format.typeInterpretation() == QPixelFormat::FloatingPoint;
}

// The format the picture is written from: its own where PNG holds it as it
// is, otherwise the nearest that loses none of its pixels.
QImage::Format writtenFormat(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: return indicesWithinTable(image) ? image.format() : QImage::Format_ARGB32;
    case QImage::Format_MonoLSB: return QImage::Format_Mono;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64: return image.format();
    default: break;
    }
    if (image.hasAlphaChannel())
        return deepChannels(image) ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    return deepChannels(image) ? QImage::Format_RGBX64 : QImage::Format_RGB32;
}

void planTrueColour(PngPlan &plan)
{
    const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (plan.image.format()) {
    case QImage::Format_Grayscale8: plan.colourType = PNG_COLOR_TYPE_GRAY; break;
    case QImage::Format_Grayscale16:
        plan.colourType = PNG_COLOR_TYPE_GRAY;
        plan.bitDepth = 16;
        plan.swapped = littleEndian;
        break;
    case QImage::Format_RGB32:
        // 0xffRRGGBB in a native word.
        plan.colourType = PNG_COLOR_TYPE_RGB;
        plan.bgr = littleEndian;
        plan.fillerAfter = littleEndian;
        plan.fillerBefore = !littleEndian;
        break;
    case QImage::Format_ARGB32:
        plan.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        plan.bgr = littleEndian;
        plan.alphaFirst = !littleEndian;
        break;
    case QImage::Format_RGBX64:
        // Native 16-bit words in the order R, G, B, then alpha or padding.
        plan.colourType = PNG_COLOR_TYPE_RGB;
        plan.bitDepth = 16;
        plan.fillerAfter = true;
        plan.swapped = littleEndian;
        break;
    default:
        plan.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        plan.bitDepth = 16;
        plan.swapped = littleEndian;
        break;
    }
}

PngPlan planFor(const QImage &picture)
{
    PngPlan plan;
    const QImage::Format format = writtenFormat(picture);
    plan.image = format == picture.format() ? picture : picture.convertToFormat(format);
    // The image library says it ran out of memory only by a null picture.
    if (plan.image.isNull())
        endForWantOfMemory();
    if (format == QImage::Format_Mono || format == QImage::Format_Indexed8)
        planPalette(plan);
    else
        planTrueColour(plan);
    const QColorSpace space = picture.colorSpace();
    if (space.isValid()) {
        plan.sRgb = space == QColorSpace(QColorSpace::SRgb);
        if (!plan.sRgb)
            plan.iccProfile = space.iccProfile();
    }
    return plan;
}

// libpng's memory: a shortage ends the run where it is seen, so libpng never
// has to give up for it.
png_voidp allocate(png_structp, png_alloc_size_t size)
{
    void *block = std::malloc(size);
    if (!block)
        endForWantOfMemory();
    return block;
}

void release(png_structp, png_voidp block)
{
    std::free(block);
}

// Any other error is a picture libpng will not write; the caller is told by
// the jump back. Nothing reaches standard error.
[[noreturn]] void refuse(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// A warning concerns something left out (a colour profile libpng finds
// inconsistent, say): the pixels are written all the same.
void passOver(png_structp, png_const_charp) { }

void append(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<QByteArray *>(png_get_io_ptr(png));
    try {
        out->append(reinterpret_cast<const char *>(data), qsizetype(length));
    } catch (const std::bad_alloc &) {
        endForWantOfMemory();
    }
}

void flushNothing(png_structp) { }

void describe(png_structp png, png_infop info, const PngPlan &plan)
{
    const QImage &image = plan.image;
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), plan.bitDepth,
                 plan.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!plan.palette.empty())
        png_set_PLTE(png, info, plan.palette.data(), int(plan.palette.size()));
    if (!plan.paletteAlpha.empty())
        png_set_tRNS(png, info, plan.paletteAlpha.data(), int(plan.paletteAlpha.size()), nullptr);
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    if (plan.sRgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (!plan.iccProfile.isEmpty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(plan.iccProfile.constData()),
                     png_uint_32(plan.iccProfile.size()));
}

void setTransforms(png_structp png, const PngPlan &plan)
{
    if (plan.packed)
        png_set_packing(png);
    if (plan.bgr)
        png_set_bgr(png);
    if (plan.fillerAfter)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    if (plan.fillerBefore)
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    if (plan.alphaFirst)
        png_set_swap_alpha(png);
    if (plan.swapped)
        png_set_swap(png);
}

void writeRows(png_structp png, png_infop info, const PngPlan &plan)
{
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, compressionLevel);
    png_write_info(png, info);
    setTransforms(png, plan);
    // libpng copies each row before it transforms it.
    for (int y = 0; y < plan.image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(plan.image.constScanLine(y)));
    png_write_end(png, info);
}

// False when libpng refused the picture. Only plain data lives in this frame
// and in what it calls while libpng may jump back here.
bool writePng(const PngPlan &plan, QByteArray &out)
{
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, refuse, passOver, nullptr,
                                                allocate, release);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, &out, append, flushNothing);
    describe(png, info, plan);
    writeRows(png, info, plan);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace {

// Icons compress to about a third of their pixels.
qsizetype roomForPngOf(const QImage &picture)
{
    return picture.sizeInBytes() / 2 + 256;
}

void makeRoom(QByteArray &out, qsizetype bytes)
{
    try {
        out.reserve(bytes);
    } catch (const std::bad_alloc &) {
        endForWantOfMemory();
    }
}

} // namespace

QByteArray encodePng(const QImage &picture)
{
    QByteArray out;
    if (picture.isNull())
        return out;
    const PngPlan plan = planFor(picture);
    makeRoom(out, roomForPngOf(plan.image));
    // Every picture given is one libpng takes: a refusal can only be the
    // version of libpng at hand disagreeing with the one built against.
    if (!writePng(plan, out))
        out.clear();
    return out;
}
