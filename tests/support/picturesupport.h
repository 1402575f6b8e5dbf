// SPDX-License-Identifier: MIT
// Smile sheets and icons for the unit and end-to-end tests alike: sheets drawn
// from a fixed seed in any pixel format the tests use, the cell an icon must
// show looked up pixel by pixel, icons compared with their cells, and the few
// pieces of PNG needed to damage or forge a file, with zlib's CRC (every test
// made by add_qt_test links zlib). Every picture is made here.

#ifndef TESTS_PICTURESUPPORT_H
#define TESTS_PICTURESUPPORT_H

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

#include <zlib.h>

namespace support {

// ---------------------------------------------------------------------------
// Smile sheets. Every pixel comes from its coordinates and a seed through a
// mixing function, so that no two cells are alike and an icon cut from the
// wrong place, or shifted by a pixel, cannot pass.

inline quint32 mixed(quint32 value)
{
    value ^= value >> 16;
    value *= 0x85ebca6bU;
    value ^= value >> 13;
    value *= 0xc2b2ae35U;
    value ^= value >> 16;
    return value;
}

// In the palette formats the palette is drawn too, so that a wrong index and
// a wrong colour both show.
inline QImage drawSheet(const QSize &size, QImage::Format format = QImage::Format_ARGB32, quint32 seed = 1)
{
    QImage sheet(size, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int k = 0; k < 256; ++k)
            table << qRgba(k, 255 - k, int(mixed(quint32(k) + seed) & 0xFF), k % 3 == 0 ? 128 : 255);
        sheet.setColorTable(table);
    } else if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        sheet.setColorTable({qRgb(20, 40, 60), qRgb(230, 210, 190)});
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const quint32 hash = mixed(seed * 0x9e3779b9U + quint32(y) * quint32(size.width()) + quint32(x));
            switch (format) {
            case QImage::Format_Indexed8: sheet.setPixel(x, y, hash & 0xFF); break;
            case QImage::Format_Mono:
            case QImage::Format_MonoLSB: sheet.setPixel(x, y, hash & 1); break;
            case QImage::Format_Grayscale8: sheet.scanLine(y)[x] = uchar(hash & 0xFF); break;
            default: {
                const int alpha = sheet.hasAlphaChannel() ? int(64 + (hash >> 24) % 192) : 255;
                sheet.setPixel(
                    x, y, qRgba(int(hash & 0xFF), int((hash >> 8) & 0xFF), int((hash >> 16) & 0xFF), alpha));
                break;
            }
            }
        }
    }
    return sheet;
}

inline QImage noiseSheet(const QSize &size, quint32 seed = 1)
{
    return drawSheet(size, QImage::Format_ARGB32, seed);
}

inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// The picture in a file format the image library writes (BMP, JPEG, ...).
inline QByteArray encodedAs(const QImage &image, const QByteArray &fileFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, fileFormat.constData()) ? bytes : QByteArray();
}

// A GIF of a palette picture (its colours taken opaque), which the image
// library reads but does not write. The codes are stored without compression:
// nine bits each, the table cleared before it would need a tenth. With
// pixels given, the end code comes after that many, the rest of the blocks
// as they would be.
inline QByteArray gifOf(const QImage &indexed, qsizetype pixels = -1)
{
    const auto littleEndian16 = [](QByteArray &bytes, int value) {
        bytes.append(char(value & 0xFF));
        bytes.append(char((value >> 8) & 0xFF));
    };
    QByteArray gif("GIF89a");
    littleEndian16(gif, indexed.width());
    littleEndian16(gif, indexed.height());
    gif.append(char(0xF7)).append('\0').append('\0'); // a table of 256 colours
    for (int k = 0; k < 256; ++k) {
        const QRgb colour = k < indexed.colorCount() ? indexed.color(k) : 0;
        gif.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    gif.append(char(0x2C));
    littleEndian16(gif, 0);
    littleEndian16(gif, 0);
    littleEndian16(gif, indexed.width());
    littleEndian16(gif, indexed.height());
    gif.append('\0').append(char(8)); // no own table; 8-bit codes
    QByteArray codes;
    quint32 pending = 0;
    int pendingBits = 0;
    const auto put = [&](int code) {
        pending |= quint32(code) << pendingBits;
        for (pendingBits += 9; pendingBits >= 8; pendingBits -= 8, pending >>= 8)
            codes.append(char(pending & 0xFF));
    };
    const int clear = 256;
    int written = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width() && written != pixels; ++x, ++written) {
            if (written % 254 == 0)
                put(clear);
            put(indexed.pixelIndex(x, y));
        }
    }
    put(clear + 1); // the end of the data
    if (pendingBits > 0)
        codes.append(char(pending & 0xFF));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    return gif.append('\0').append(char(0x3B));
}

// Cell number index (from 0) of a sheet of 16 cells to a row, as ARGB32. It
// is looked up pixel by pixel rather than cut with QImage::copy, which is
// what the converter itself cuts with.
inline QImage cellOf(const QImage &sheet, int index)
{
    const int side = sheet.width() / 16;
    const int left = (index % 16) * side;
    const int top = (index / 16) * side;
    QImage cell(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            cell.setPixel(x, y, sheet.pixel(left + x, top + y));
    }
    return cell;
}

inline int cellCountOf(const QSize &size)
{
    const int side = size.width() / 16;
    return side > 0 ? 16 * (size.height() / side) : 0;
}

// A check of the fixture itself: every whole cell of the sheet differs, so
// that an icon cut from the wrong cell cannot pass.
inline bool cellsAllDiffer(const QImage &sheet)
{
    QSet<QByteArray> seen;
    for (int k = 0; k < cellCountOf(sheet.size()); ++k) {
        const QImage cell = cellOf(sheet, k);
        const QByteArray bytes(reinterpret_cast<const char *>(cell.constBits()), cell.sizeInBytes());
        if (seen.contains(bytes))
            return false;
        seen.insert(bytes);
    }
    return true;
}

// Empty when both hold the same pixels compared at 16 bits a channel,
// straight alpha, whatever their formats: exact for every format a decoder
// gives; otherwise the first difference.
inline QString deepPixelMismatch(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgba64 a = actual.pixelColor(x, y).rgba64();
            const QRgba64 e = expected.pixelColor(x, y).rgba64();
            if (quint64(a) != quint64(e))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(quint64(a), 16, 16, QLatin1Char('0'))
                    .arg(quint64(e), 16, 16, QLatin1Char('0'));
        }
    }
    return {};
}

// Empty when both hold the same pixels; compared as 32-bit ARGB.
inline QString pixelMismatch(const QImage &actual, const QImage &expected)
{
    return deepPixelMismatch(actual.convertToFormat(QImage::Format_ARGB32),
                             expected.convertToFormat(QImage::Format_ARGB32));
}

inline QString iconName(int number)
{
    return QString::asprintf("%03d.png", number);
}

inline const QByteArray &pngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

// Empty when the file is a PNG showing exactly that cell of the sheet.
inline QString iconMismatch(const QString &path, const QImage &sheet, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no icon ") + path;
    const QByteArray bytes = file.readAll();
    QImage icon;
    if (!bytes.startsWith(pngSignature()) || !icon.loadFromData(bytes, "PNG"))
        return QStringLiteral("no readable PNG icon ") + path;
    const QString mismatch = pixelMismatch(icon, cellOf(sheet, index));
    return mismatch.isEmpty() ? QString() : path + QStringLiteral(": ") + mismatch;
}

// Empty when icons 001.png ... of the pack hold the first count cells.
inline QString iconsMismatch(const QString &packPath, const QImage &sheet, int count)
{
    for (int k = 0; k < count; ++k) {
        const QString mismatch = iconMismatch(packPath + QLatin1Char('/') + iconName(k + 1), sheet, k);
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return {};
}

// Saves the sheet in a file format and makes sure the file gives back exactly
// the pixels drawn, so that icons can be compared with the drawing; empty
// when that worked.
inline QString saveSheet(const QImage &sheet, const QString &path, const QByteArray &fileFormat = "png")
{
    QImageWriter writer(path, fileFormat);
    if (!writer.write(sheet))
        return QStringLiteral("cannot save sheet %1: %2").arg(path, writer.errorString());
    QImageReader reader(path, fileFormat);
    const QImage back = reader.read();
    const QString mismatch = back.isNull() ? QStringLiteral("unreadable") : pixelMismatch(back, sheet);
    return mismatch.isEmpty()
        ? QString()
        : QStringLiteral("sheet %1 does not read back as drawn: %2").arg(path, mismatch);
}

// ---------------------------------------------------------------------------
// PNG pieces: enough to damage a file in a chosen place or to forge a header.

// PNG's chunk CRC is zlib's CRC-32.
inline quint32 crc32(const QByteArray &bytes)
{
    return quint32(::crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData()), size_t(bytes.size())));
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

inline quint32 readBigEndian32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

struct PngChunkPlace
{
    QByteArray type;
    qsizetype start = 0; // of the length field
    qsizetype dataStart = 0;
    qsizetype length = 0;
    qsizetype crcStart() const { return dataStart + length; }
};

// The chunks of a well-formed PNG file in order; empty when it is not one.
inline QList<PngChunkPlace> pngChunks(const QByteArray &png)
{
    QList<PngChunkPlace> chunks;
    if (!png.startsWith(pngSignature()))
        return {};
    qsizetype at = pngSignature().size();
    while (at + 12 <= png.size()) {
        PngChunkPlace chunk;
        chunk.start = at;
        chunk.length = readBigEndian32(png, at);
        chunk.type = png.mid(at + 4, 4);
        chunk.dataStart = at + 8;
        if (chunk.crcStart() + 4 > png.size())
            return {};
        chunks << chunk;
        at = chunk.crcStart() + 4;
    }
    return at == png.size() ? chunks : QList<PngChunkPlace>{};
}

inline std::optional<PngChunkPlace> firstChunk(const QByteArray &png, const QByteArray &type)
{
    for (const PngChunkPlace &chunk : pngChunks(png)) {
        if (chunk.type == type)
            return chunk;
    }
    return std::nullopt;
}

inline QByteArray flippedAt(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes.at(at) ^ 0x01);
    return bytes;
}

// A PNG made chunk by chunk: the IHDR of these fields, the chunks given
// (PLTE, tRNS, sPLT, ...), then the rows, each with its filter byte 0
// before it, deflated into one IDAT, and IEND.
struct PngLayout
{
    int width = 0;
    int height = 0;
    int depth = 8;
    int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    QByteArray beforeData;
    QList<QByteArray> rows; // without their filter bytes
};

inline QByteArray pngMadeOf(const PngLayout &layout)
{
    QByteArray header = bigEndian32(quint32(layout.width)) + bigEndian32(quint32(layout.height));
    header += char(layout.depth);
    header += char(layout.colourType);
    header += QByteArray(3, '\0');
    QByteArray raw;
    for (const QByteArray &row : layout.rows)
        raw += '\0' + row;
    return pngSignature() + pngChunk("IHDR", header) + layout.beforeData
        + pngChunk("IDAT", qCompress(raw, 9).mid(4)) + pngChunk("IEND", {});
}

inline QByteArray bigEndian16(int value)
{
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

inline QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int k = 0; k < bytes; ++k)
        out += char((value >> (8 * k)) & 0xFF);
    return out;
}

// A BMP of 16-bit pixels with bit fields (5-6-5 red, green, blue), bottom
// row first, as the given values; width and height as the header says
// (pixels may be fewer, to forge a header).
inline QByteArray bmp565Of(int width, int height, const QList<quint16> &pixels)
{
    const int rowBytes = (width * 16 + 31) / 32 * 4;
    QByteArray data;
    for (int y = height - 1; y >= 0 && !pixels.isEmpty(); --y) {
        QByteArray row;
        for (int x = 0; x < width; ++x)
            row += littleEndian(pixels.value(y * width + x), 2);
        data += row.leftJustified(rowBytes, '\0');
    }
    const quint32 start = 14 + 40 + 12;
    QByteArray bmp =
        "BM" + littleEndian(start + quint32(data.size()), 4) + littleEndian(0, 4) + littleEndian(start, 4);
    bmp += littleEndian(40, 4) + littleEndian(quint32(width), 4) + littleEndian(quint32(height), 4)
        + littleEndian(1, 2) + littleEndian(16, 2) + littleEndian(3, 4)
        + littleEndian(quint32(data.size()), 4) + littleEndian(2835, 4) + littleEndian(2835, 4)
        + littleEndian(0, 4) + littleEndian(0, 4);
    bmp += littleEndian(0xF800, 4) + littleEndian(0x07E0, 4) + littleEndian(0x001F, 4);
    return bmp + data;
}

} // namespace support

#endif // TESTS_PICTURESUPPORT_H
