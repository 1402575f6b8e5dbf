// SPDX-License-Identifier: MIT
#include "inputs/tiffpicture.h"

#include "inputs/pictureimage.h"
#include "process/outofmemory.h"

#include <QObject>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// Turns the first page of a TIFF held in memory into a DecodedPicture by way of libtiff.
// decodeTiffPicture opens a TIFF handle whose callbacks read from a TiffSource, and
// decodeFirstPage reads the tags into a TiffLayout, refuses sizes and kinds it cannot take, and
// only then makes the image. The layout's format picks the path: BandReader gathers strips or
// tiles into whole rows for RowConverter, or readColours lets libtiff make the colours. The
// TiffSource is shared throughout, and its complaint has to be looked at after libtiff's work, as
// a warning leaves the return value a success.
struct TiffSource
{
    // A reference, not a copy: the caller's array must outlive the TIFF handle.
    const QByteArray &bytes;
    // Read position, moved by reads and seeks; a seek may leave it past the end.
    toff_t at = 0;
    // libtiff's first complaint, error or warning: either refuses the page.
    QString complaint;
};

// The same address must be given to TIFFClientOpenExt and to both handler setters, as a TiffSource
// pointer: this cast cannot tell anything else apart.
TiffSource &sourceOf(thandle_t handle)
{
    return *static_cast<TiffSource *>(handle);
}

// Gives fewer bytes than asked at the end, which libtiff takes as a short read: with 100 bytes and
// the position at 90, a request for 20 yields 10. A negative size counts as 0, since it would
// become a huge number as toff_t.
tmsize_t readTiffBytes(thandle_t handle, void *buffer, tmsize_t size)
{
    TiffSource &source = sourceOf(handle);
    const toff_t length = toff_t(source.bytes.size());
    const toff_t count = source.at < length ? qMin(toff_t(qMax<tmsize_t>(size, 0)), length - source.at) : 0;
    std::memcpy(buffer, source.bytes.constData() + source.at, size_t(count));
    source.at += count;
    return tmsize_t(count);
}

// The picture is opened for reading only, but TIFFClientOpenExt insists on a write callback.
tmsize_t writeNoTiffBytes(thandle_t, void *, tmsize_t)
{
    return 0;
}

toff_t seekTiffBytes(thandle_t handle, toff_t offset, int whence)
{
    TiffSource &source = sourceOf(handle);
    // An offset meant as negative arrives wrapped, as toff_t is unsigned; the addition wraps back,
    // so SEEK_CUR with -4 still moves four bytes back. SEEK_SET starts from 0.
    const toff_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? toff_t(source.bytes.size()) : 0;
    source.at = base + offset;
    return source.at;
}

// The bytes belong to the caller, so there is nothing to release; 0 means success.
int closeTiffBytes(thandle_t)
{
    return 0;
}

toff_t tiffBytesSize(thandle_t handle)
{
    return toff_t(sourceOf(handle).bytes.size());
}

// 0 says that nothing was mapped, which keeps libtiff on the read callback.
int mapNoTiffBytes(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapNoTiffBytes(thandle_t, void *, toff_t) { }

// Errors and warnings alike: a warning is libtiff making do with a damaged
// directory (a guessed photometric, strip sizes worked out anew), which
// the picture would carry without a word. libtiff tells its want of memory
// only in words; the C library's allocation that failed says ENOMEM.
int noteTiffComplaint(TIFF *, void *handle, const char *module, const char *format, va_list arguments)
{
    // errno says something of this call only if it was cleared before: the opening, each chunk
    // read and the RGBA reading set it to 0 first. A new libtiff call that allocates much needs
    // the same, or an old ENOMEM would be taken for its own.
    if (errno == ENOMEM)
        endForWantOfMemory();
    TiffSource &source = sourceOf(handle);
    // Later complaints often just follow from the first, so they do not replace it.
    if (source.complaint.isEmpty()) {
        // vsnprintf cuts a longer message to 511 bytes and ends it with a NUL.
        char words[512];
        std::vsnprintf(words, sizeof words, format, arguments);
        // Both places are filled by one arg() call, so a percent sign in the module's name is not
        // taken for a place to fill.
        source.complaint = module
            ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(words))
            : QString::fromLocal8Bit(words);
    }
    // Nonzero tells libtiff the message is dealt with; on 0 it would go on to the global handler
    // as well.
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// Prefers libtiff's own words; the general sentence is for a call that failed without a complaint.
Failure tiffRefusal(const TiffSource &source)
{
    return pictureUnreadable(source.complaint.isEmpty() ? QObject::tr("libtiff cannot read the data")
                                                        : source.complaint);
}

// How a page's samples become pixels.
struct TiffLayout
{
    quint32 width = 0;
    quint32 height = 0;
    int bits = 1;
    int samples = 1;
    // -1 stands for a missing tag, as 0 is a real value (PHOTOMETRIC_MINISWHITE).
    int photometric = -1;
    // Each sample has strips or tiles of its own, instead of lying side by side in the pixel.
    bool separate = false;
    bool alpha = false;
    // The colours are stored multiplied by alpha; RowConverter::straight undoes it.
    bool associated = false;
    // Format_Invalid sends the page to readColours instead of readSamples.
    QImage::Format format = QImage::Format_Invalid;
};

// The format the samples go to as they are; Format_Invalid where libtiff's
// RGBA reading must make the colours.
QImage::Format sampleFormatOf(const TiffLayout &layout, int sampleFormat)
{
    // Signed or floating-point samples are not pixel values as they stand.
    if (sampleFormat != SAMPLEFORMAT_UINT)
        return QImage::Format_Invalid;
    // Extra samples other than the alpha still count here, so RGB is tested for at least three,
    // not exactly three: RGB with one unspecified extra gives 4, and the converter steps over the
    // extra.
    const int colours = layout.samples - (layout.alpha ? 1 : 0);
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        // Black or white for 0 makes no difference here: readSamples settles it in the colour
        // table.
        if (layout.bits == 1 && layout.samples == 1)
            return QImage::Format_Mono;
        if (layout.bits == 8)
            return layout.alpha ? QImage::Format_ARGB32 : QImage::Format_Grayscale8;
        if (layout.bits == 16)
            return layout.alpha ? QImage::Format_RGBA64 : QImage::Format_Grayscale16;
        break;
    case PHOTOMETRIC_PALETTE:
        // Lower depths also go to one byte a pixel, unpacked by RowConverter::indices; a 16-bit
        // palette does not fit Indexed8 and falls through to libtiff's reading.
        if (layout.samples == 1
            && (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8))
            return QImage::Format_Indexed8;
        break;
    case PHOTOMETRIC_RGB:
        if (colours < 3)
            break;
        // ARGB32 is Qt's format with alpha not multiplied in, so associated colours have to be
        // divided back before they are stored.
        if (layout.bits == 8)
            return layout.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        if (layout.bits == 16)
            return layout.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        break;
    default: break;
    }
    return QImage::Format_Invalid;
}

TiffLayout layoutOf(TIFF *tiff)
{
    TiffLayout layout;
    // TIFFGetField is variadic and writes through the pointer in the tag's own type: these tags
    // are 16 bits wide, so the int fields of the layout cannot be passed directly. Width and
    // height are 32 bits wide and can.
    quint16 bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT,
            photometric = 0;
    quint16 extraCount = 0;
    // Points into libtiff's own memory for the directory: not to be freed, nor kept after the
    // handle is closed.
    quint16 *extras = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
    // Asked without a default, so that a missing tag stays -1 and does not pass for min-is-white.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        layout.photometric = photometric;
    layout.bits = bits;
    layout.samples = samples;
    layout.separate = planar == PLANARCONFIG_SEPARATE;
    if (extraCount > 0 && extras) {
        // Only the first extra sample can be the alpha, because eightBit and sixteenBit look for
        // it directly behind the colours.
        layout.alpha = extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA;
        layout.associated = extras[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // Must come last: the choice reads photometric, bits, samples and alpha set above.
    layout.format = sampleFormatOf(layout, sampleFormat);
    return layout;
}

// One row of samples (contiguous, native byte order) into one row of the
// image.
class RowConverter
{
public:
    // Keeps a reference, so the layout must outlive the converter.
    explicit RowConverter(const TiffLayout &layout) : layout(layout) { }

    void convert(const uchar *samples, uchar *pixels) const
    {
        switch (layout.format) {
        case QImage::Format_Mono: std::memcpy(pixels, samples, (layout.width + 7) / 8); break;
        case QImage::Format_Indexed8: indices(samples, pixels); break;
        case QImage::Format_Grayscale8:
            for (quint32 x = 0; x < layout.width; ++x)
                pixels[x] = uchar(grey(samples[x], 255));
            break;
        case QImage::Format_Grayscale16: {
            const auto *from = reinterpret_cast<const quint16 *>(samples);
            auto *to = reinterpret_cast<quint16 *>(pixels);
            for (quint32 x = 0; x < layout.width; ++x)
                to[x] = quint16(grey(from[x], 65535));
            break;
        }
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32: eightBit(samples, reinterpret_cast<QRgb *>(pixels)); break;
        // RGBA64 and RGBX64 land here; both have pixels of four 16-bit channels.
        default:
            sixteenBit(reinterpret_cast<const quint16 *>(samples), reinterpret_cast<QRgba64 *>(pixels));
            break;
        }
    }

private:
    uint grey(uint value, uint max) const
    {
        // Min-is-white counts downwards: at 8 bits, 200 becomes 55.
        return layout.photometric == PHOTOMETRIC_MINISWHITE ? max - value : value;
    }

    // Associated alpha: the colour was multiplied by it, and is divided back,
    // rounded; where alpha is 0 no colour is left.
    uint straight(uint value, uint alpha, uint max) const
    {
        if (!layout.associated || alpha == max)
            return value;
        // With max 255, value 64 under alpha 128 gives (16320 + 64) / 128 = 128. A value above its
        // alpha would pass max, hence the qMin. At 16 bits the largest sum, 65535 * 65535 + 32767
        // = 4294868992, still fits 32 bits; wider samples would need a wider type.
        return alpha == 0 ? 0 : qMin(max, (value * max + alpha / 2) / alpha);
    }

    void indices(const uchar *samples, uchar *pixels) const
    {
        const int bits = layout.bits;
        if (bits == 8) {
            std::memcpy(pixels, samples, layout.width);
            return;
        }
        const int mask = (1 << bits) - 1;
        for (quint32 x = 0; x < layout.width; ++x) {
            const quint32 bit = x * quint32(bits);
            // The first pixel stands in the highest bits. At 4 bits, pixel 3 starts at bit 12:
            // byte 1, shifted by 8 - 4 - 4 = 0, so its low half. At 2 bits, pixel 5 starts at bit
            // 10: byte 1, shifted by 4.
            pixels[x] = uchar((samples[bit / 8] >> (8 - bits - int(bit % 8))) & mask);
        }
    }

    void eightBit(const uchar *samples, QRgb *pixels) const
    {
        // Steps over every sample of the pixel, so extras that are not used are skipped.
        const int step = layout.samples;
        const bool grey = layout.photometric != PHOTOMETRIC_RGB;
        const int alphaAt = grey ? 1 : 3;
        for (quint32 x = 0; x < layout.width; ++x, samples += step) {
            // Without an alpha sample the pixel is opaque; RGB32 also needs 255 in its top byte.
            const uint alpha = layout.alpha ? samples[alphaAt] : 255;
            if (grey) {
                const uint value = straight(this->grey(samples[0], 255), alpha, 255);
                pixels[x] = qRgba(int(value), int(value), int(value), int(alpha));
            } else {
                pixels[x] =
                    qRgba(int(straight(samples[0], alpha, 255)), int(straight(samples[1], alpha, 255)),
                          int(straight(samples[2], alpha, 255)), int(alpha));
            }
        }
    }

    void sixteenBit(const quint16 *samples, QRgba64 *pixels) const
    {
        const int step = layout.samples;
        const bool grey = layout.photometric != PHOTOMETRIC_RGB;
        const int alphaAt = grey ? 1 : 3;
        for (quint32 x = 0; x < layout.width; ++x, samples += step) {
            // RGBX64 expects full alpha in its unused channel, so 65535 is needed there too.
            const uint alpha = layout.alpha ? samples[alphaAt] : 65535;
            if (grey) {
                const auto value = quint16(straight(this->grey(samples[0], 65535), alpha, 65535));
                pixels[x] = QRgba64::fromRgba64(value, value, value, quint16(alpha));
            } else {
                pixels[x] = QRgba64::fromRgba64(quint16(straight(samples[0], alpha, 65535)),
                                                quint16(straight(samples[1], alpha, 65535)),
                                                quint16(straight(samples[2], alpha, 65535)), quint16(alpha));
            }
        }
    }

    const TiffLayout &layout;
};

// An empty list means the file has no colour map; readSamples refuses the page then.
QList<QRgb> paletteOf(TIFF *tiff, int bits)
{
    quint16 *red = nullptr, *green = nullptr, *blue = nullptr;
    QList<QRgb> colours;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        return colours;
    // libtiff gives 1 << bits entries a channel, each of 16 bits, of which the high byte is kept:
    // 65535 becomes 255, 32768 becomes 128.
    for (int k = 0; k < (1 << bits); ++k)
        colours << qRgb(red[k] >> 8, green[k] >> 8, blue[k] >> 8);
    return colours;
}

// Rows of samples read strip by strip or tile by tile into one band of
// whole rows, contiguous whatever the file's planar layout, and converted
// into the image band by band.
class BandReader
{
public:
    BandReader(TIFF *tiff, TiffSource &source, const TiffLayout &layout, QImage &image)
        : tiff(tiff), source(source), layout(layout), image(image), converter(layout)
    {
        sampleBytes = layout.bits / 8;
        // How often each strip or tile position is read: once a sample when the planes are apart,
        // else once.
        planes = layout.separate ? layout.samples : 1;
        // Whole rows of every sample: a separate plane's rows hold one.
        rowBytes = layout.separate ? size_t(layout.width) * size_t(layout.samples) * size_t(sampleBytes)
                                   : size_t(TIFFScanlineSize64(tiff));
    }

    // Nothing returned means that the whole image was filled.
    std::optional<Failure> readAll() { return TIFFIsTiled(tiff) ? readTiles() : readStrips(); }

private:
    bool readWhole(uint32_t index, tmsize_t expected)
    {
        chunk.resize(size_t(expected));
        // Cleared so that noteTiffComplaint does not take an older ENOMEM for this read's.
        errno = 0;
        const tmsize_t got = TIFFIsTiled(tiff) ? TIFFReadEncodedTile(tiff, index, chunk.data(), expected)
                                               : TIFFReadEncodedStrip(tiff, index, chunk.data(), expected);
        // A full count alone is not enough: a decoder may warn of damage and still fill the
        // buffer.
        return got == expected && source.complaint.isEmpty();
    }

    // count pixels of one plane (or of all, contiguous) into the band's row.
    void place(const uchar *from, quint32 row, quint32 x, quint32 count, int plane)
    {
        uchar *to = band.data() + size_t(row) * rowBytes;
        if (!layout.separate) {
            // Below 8 bits, x must fall on a byte boundary, as whole bytes are copied. For 24-bit
            // pixels, 36 of them at x 64 are 108 bytes copied to offset 192.
            const size_t bitsPerPixel = size_t(layout.bits) * size_t(layout.samples);
            std::memcpy(to + x * bitsPerPixel / 8, from, (count * bitsPerPixel + 7) / 8);
            return;
        }
        // Weaves one plane into the interleaved row. With three 16-bit samples a pixel takes 6
        // bytes, so pixel 2 of plane 1 goes to offset 2 * 6 + 2 = 14.
        const size_t pixelBytes = size_t(layout.samples) * size_t(sampleBytes);
        for (quint32 k = 0; k < count; ++k)
            std::memcpy(to + (x + k) * pixelBytes + size_t(plane) * size_t(sampleBytes),
                        from + size_t(k) * size_t(sampleBytes), size_t(sampleBytes));
    }

    // The samples must be interleaved rows rowBytes apart; top is where the first of them goes in
    // the image.
    void convertRows(const uchar *samples, quint32 top, quint32 rows)
    {
        for (quint32 row = 0; row < rows; ++row)
            converter.convert(samples + size_t(row) * rowBytes, image.scanLine(int(top + row)));
    }

    std::optional<Failure> stripRefusal(uint32_t strip)
    {
        if (!source.complaint.isEmpty())
            return tiffRefusal(source);
        return pictureUnreadable(
            QObject::tr("strip %1 of the TIFF decodes short of its rows").arg(strip + 1));
    }

    std::optional<Failure> readStrips()
    {
        uint32_t rowsPerStrip = layout.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The tag's default is the largest 32-bit number, meaning one strip for all; bounding it
        // by the height keeps the sums below small. The bound needs a height of at least 1, which
        // decodeFirstPage has checked.
        rowsPerStrip = qBound<uint32_t>(1, rowsPerStrip, layout.height);
        // Rounded up for a shorter last strip: 100 rows by 40 make 3 strips, of 40, 40 and 20
        // rows.
        const uint32_t stripsPerPlane = (layout.height + rowsPerStrip - 1) / rowsPerStrip;
        if (layout.separate)
            band.resize(size_t(rowsPerStrip) * rowBytes);
        for (uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
            const quint32 top = strip * rowsPerStrip;
            const quint32 rows = qMin(rowsPerStrip, layout.height - top);
            // Sized for the rows really in this strip, so the short last one is not taken for
            // damage.
            const tmsize_t expected = TIFFVStripSize(tiff, rows);
            for (int plane = 0; plane < planes; ++plane) {
                // Planes follow one another in the strip numbering: with 3 strips a plane, strip 1
                // of plane 2 is number 7.
                if (!readWhole(strip + uint32_t(plane) * stripsPerPlane, expected))
                    return stripRefusal(strip + uint32_t(plane) * stripsPerPlane);
                if (!layout.separate)
                    break;
                const size_t planeRowBytes = size_t(expected) / rows;
                for (quint32 row = 0; row < rows; ++row)
                    place(chunk.data() + row * planeRowBytes, row, 0, layout.width, plane);
            }
            // A strip of one plane holds whole rows already.
            convertRows(layout.separate ? band.data() : chunk.data(), top, rows);
        }
        return std::nullopt;
    }

    std::optional<Failure> readTiles()
    {
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        // Checked before readWhole makes a buffer of that size, as the tile's sides come from the
        // file.
        if (tileWidth == 0 || tileLength == 0 || tileBytes <= 0 || tileBytes > maxDecodedPictureBytes)
            return pictureUnreadable(
                QObject::tr("TIFF tiles of %1 x %2 pixels").arg(tileWidth).arg(tileLength));
        const size_t tileRowBytes = size_t(TIFFTileRowSize(tiff));
        const quint32 bandRows = qMin(tileLength, layout.height);
        band.resize(size_t(bandRows) * rowBytes);
        for (quint32 top = 0; top < layout.height; top += tileLength) {
            const quint32 rows = qMin(tileLength, layout.height - top);
            for (quint32 left = 0; left < layout.width; left += tileWidth) {
                for (int plane = 0; plane < planes; ++plane) {
                    const uint32_t tile = TIFFComputeTile(tiff, left, top, 0, uint16_t(plane));
                    // Tiles at the right and bottom edges are stored at full size with padding, so
                    // the full count is expected of each.
                    if (!readWhole(tile, tileBytes)) {
                        if (!source.complaint.isEmpty())
                            return tiffRefusal(source);
                        return pictureUnreadable(
                            QObject::tr("tile %1 of the TIFF decodes short of its pixels").arg(tile + 1));
                    }
                    // The padding is left out here: in an image 100 wide with tiles of 64, the
                    // second tile gives only 36 pixels a row.
                    for (quint32 row = 0; row < rows; ++row)
                        place(chunk.data() + row * tileRowBytes, row, left,
                              qMin(tileWidth, layout.width - left), plane);
                }
            }
            // Waits for every tile and plane across the band, as a row is not complete before
            // that.
            convertRows(band.data(), top, rows);
        }
        return std::nullopt;
    }

    TIFF *tiff;
    TiffSource &source;
    const TiffLayout &layout;
    QImage &image;
    RowConverter converter;
    int sampleBytes = 1;
    int planes = 1;
    size_t rowBytes = 0;
    // One strip or tile as libtiff decoded it, overwritten by each read.
    std::vector<uchar> chunk;
    // Rows put together from tiles or separate planes; contiguous strips do without it.
    std::vector<uchar> band;
};

std::optional<Failure> readSamples(TIFF *tiff, TiffSource &source, const TiffLayout &layout, QImage &image)
{
    if (layout.format == QImage::Format_Mono) {
        // Format_Mono's bits run as TIFF's do, the first pixel highest.
        const bool whiteIsZero = layout.photometric == PHOTOMETRIC_MINISWHITE;
        // The bits are copied unchanged, so min-is-white is expressed by swapping the two colours.
        image.setColorTable({whiteIsZero ? qRgb(255, 255, 255) : qRgb(0, 0, 0),
                             whiteIsZero ? qRgb(0, 0, 0) : qRgb(255, 255, 255)});
    } else if (layout.format == QImage::Format_Indexed8) {
        const QList<QRgb> palette = paletteOf(tiff, layout.bits);
        if (palette.isEmpty())
            return pictureUnreadable(QObject::tr("a palette TIFF without its colour map"));
        image.setColorTable(palette);
    }
    return BandReader(tiff, source, layout, image).readAll();
}

// Other photometrics (YCbCr, CMYK, CIE L*a*b*, ...) through libtiff's own
// conversion to RGBA, which premultiplies alpha: only pages without it come
// this way. Rows come as the file stores them.
std::optional<Failure> readColours(TIFF *tiff, TiffSource &source, QImage &image)
{
    // libtiff's RGBA functions ask for a message buffer of 1024 bytes.
    char message[1024] = {};
    TIFFRGBAImage reading;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reading, tiff, 1, message))
        return pictureUnreadable(source.complaint.isEmpty() ? QString::fromLocal8Bit(message)
                                                            : source.complaint);
    // Asking for the orientation the page already has keeps libtiff from flipping rows, so both
    // paths give rows in stored order.
    reading.req_orientation = reading.orientation;
    errno = 0;
    // Writes straight into the image: RGB32 has four bytes a pixel and so no padding between rows,
    // as libtiff's raster requires.
    const int read = TIFFRGBAImageGet(&reading, reinterpret_cast<uint32_t *>(image.bits()),
                                      uint32_t(image.width()), uint32_t(image.height()));
    TIFFRGBAImageEnd(&reading);
    if (!read || !source.complaint.isEmpty())
        return tiffRefusal(source);
    // libtiff packs red into the lowest byte and QRgb has blue there, so each pixel is repacked in
    // place, opaque.
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(int(TIFFGetR(row[x])), int(TIFFGetG(row[x])), int(TIFFGetB(row[x])));
    }
    return std::nullopt;
}

Result<DecodedPicture> decodeFirstPage(TIFF *tiff, TiffSource &source)
{
    const TiffLayout layout = layoutOf(tiff);
    if (!source.complaint.isEmpty())
        return tiffRefusal(source);
    if (layout.width == 0 || layout.height == 0)
        return pictureUnreadable(
            QObject::tr("the TIFF's page is %1 x %2 pixels").arg(layout.width).arg(layout.height));
    if (layout.format == QImage::Format_Invalid && layout.alpha)
        return pictureUnreadable(
            QObject::tr("a TIFF of photometric %1 with alpha: libtiff's colours would premultiply it")
                .arg(layout.photometric));
    // libtiff's own colours need 32-bit pixels, so that path gets RGB32; readColours relies on it.
    const QImage::Format format =
        layout.format == QImage::Format_Invalid ? QImage::Format_RGB32 : layout.format;
    // Must stand before pictureImage, which makes the image at the size the file claims.
    if (const auto refusal = decodedSizeRefusal(layout.width, layout.height, format))
        return *refusal;
    DecodedPicture picture;
    picture.image = pictureImage(int(layout.width), int(layout.height), format);
    const auto refusal = layout.format == QImage::Format_Invalid
        ? readColours(tiff, source, picture.image)
        : readSamples(tiff, source, layout, picture.image);
    if (refusal)
        return *refusal;
    quint16 orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // The pixels are not turned here; the wish is only passed on.
    picture.turnAsked = orientation != ORIENTATION_TOPLEFT;
    // The later pages are counted, not decoded: only the first is converted.
    picture.frames = int(qMin<tdir_t>(TIFFNumberOfDirectories(tiff), tdir_t(INT_MAX)));
    // Counting the pages walks the later directories and may bring up a new complaint, which
    // refuses the picture even though its first page is decoded.
    if (!source.complaint.isEmpty())
        return tiffRefusal(source);
    return picture;
}

} // namespace

Result<DecodedPicture> decodeTiffPicture(const QByteArray &bytes)
{
    // Declared before the handle so that it is destroyed after it: closing the TIFF still goes
    // through the callbacks.
    TiffSource source{bytes, 0, QString()};
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions *)> options(TIFFOpenOptionsAlloc(),
                                                                                TIFFOpenOptionsFree);
    if (!options)
        endForWantOfMemory();
    // Set on the options rather than on the finished handle, so that complaints made while opening
    // are caught too.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), noteTiffComplaint, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), noteTiffComplaint, &source);
    // Bounds each single allocation of libtiff's, so that a size claimed by a damaged tag cannot
    // ask for more than a decoded picture may take.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(maxDecodedPictureBytes));
    errno = 0;
    // "m": no memory mapping; the bytes are read through the source.
    const std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFClientOpenExt("picture", "rm", &source, readTiffBytes, writeNoTiffBytes, seekTiffBytes,
                          closeTiffBytes, tiffBytesSize, mapNoTiffBytes, unmapNoTiffBytes, options.get()));
    if (!tiff)
        return tiffRefusal(source);
    return decodeFirstPage(tiff.get(), source);
}
