// SPDX-License-Identifier: MIT
#include "inputs/smilepicture.h"

#include "inputs/builtinpicture.h"
#include "inputs/gifpicture.h"
#include "inputs/inputfile.h"
#include "inputs/jpegpicture.h"
#include "inputs/pngpicture.h"
#include "inputs/tiffpicture.h"
#include "inputs/webppicture.h"

#include <QIODevice>
#include <QObject>
#include <QtEndian>

#include <iterator>

namespace {

using Decoder = Result<DecodedPicture> (*)(const QByteArray &bytes);

bool startsWith(const QByteArray &bytes, const char *start, qsizetype length)
{
    return bytes.startsWith(QByteArray::fromRawData(start, length));
}

bool holdsPng(const QByteArray &bytes)
{
    return startsWith(bytes, "\x89PNG\r\n\x1a\n", 8);
}

bool holdsMng(const QByteArray &bytes)
{
    return startsWith(bytes, "\x8aMNG\r\n\x1a\n", 8) || startsWith(bytes, "\x8bJNG\r\n\x1a\n", 8);
}

bool holdsJpeg(const QByteArray &bytes)
{
    return startsWith(bytes, "\xFF\xD8\xFF", 3);
}

bool holdsGif(const QByteArray &bytes)
{
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

bool holdsTiff(const QByteArray &bytes)
{
    return startsWith(bytes, "II*\0", 4) || startsWith(bytes, "MM\0*", 4) || startsWith(bytes, "II+\0", 4)
        || startsWith(bytes, "MM\0+", 4);
}

bool holdsWebp(const QByteArray &bytes)
{
    return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
}

bool holdsBmp(const QByteArray &bytes)
{
    return bytes.startsWith("BM");
}

bool holdsPnm(const QByteArray &bytes)
{
    return bytes.size() >= 3 && bytes.at(0) == 'P' && bytes.at(1) >= '1' && bytes.at(1) <= '6'
        && (QByteArrayLiteral(" \t\r\n#").contains(bytes.at(2)));
}

bool holdsXpm(const QByteArray &bytes)
{
    return bytes.startsWith("/* XPM */");
}

bool holdsXbm(const QByteArray &bytes)
{
    return bytes.trimmed().startsWith("#define") && bytes.left(1024).contains("_width");
}

// An icon file's header: its kind (1 icons, 2 cursors) and at least one
// image in its directory; a TGA can start with the same four bytes, and
// then counts none.
bool holdsIconsOfKind(const QByteArray &bytes, char kind)
{
    return bytes.size() >= 22 && startsWith(bytes, "\0\0", 2) && bytes.at(2) == kind && bytes.at(3) == 0
        && (bytes.at(4) != 0 || bytes.at(5) != 0);
}

bool holdsIco(const QByteArray &bytes)
{
    return holdsIconsOfKind(bytes, 1);
}

bool holdsCur(const QByteArray &bytes)
{
    return holdsIconsOfKind(bytes, 2);
}

bool holdsIcns(const QByteArray &bytes)
{
    return bytes.startsWith("icns");
}

// WBMP has no signature: type 0, a zero header byte, then width and height
// in 7-bit groups, and exactly the rows they make.
bool holdsWbmp(const QByteArray &bytes)
{
    if (bytes.size() < 4 || bytes.at(0) != 0 || bytes.at(1) != 0)
        return false;
    qsizetype at = 2;
    qint64 sides[2] = {};
    for (qint64 &side : sides) {
        for (int groups = 0;; ++groups) {
            if (at >= bytes.size() || groups == 4)
                return false;
            const uchar byte = uchar(bytes.at(at++));
            side = side << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                break;
        }
    }
    return sides[0] > 0 && sides[1] > 0 && bytes.size() - at == (sides[0] + 7) / 8 * sides[1];
}

// TGA has no signature either; version 2 ends with one, and an older file
// shows itself by a header whose fields hold only the values TGA defines.
bool holdsTgaFooter(const QByteArray &bytes)
{
    return bytes.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18));
}

bool holdsTga(const QByteArray &bytes)
{
    if (bytes.size() < 18)
        return false;
    const auto at = [&](int offset) { return uchar(bytes.at(offset)); };
    const bool mapType = at(1) <= 1;
    const bool imageType = QByteArrayLiteral("\x01\x02\x03\x09\x0a\x0b").contains(char(at(2)));
    const bool depth = QByteArrayLiteral("\x08\x0f\x10\x18\x20").contains(char(at(16)));
    const bool sized = (at(12) | at(13)) != 0 && (at(14) | at(15)) != 0;
    return mapType && imageType && depth && sized;
}

// What a row of the table says of a format refused whole.
QString notTaken(const char *format, const char *why)
{
    return QObject::tr("%1 pictures are not taken (%2): convert the sheet to PNG")
        .arg(QLatin1String(format), QObject::tr(why));
}

// One row a format: how its content starts, and the library that decodes it
// and vouches for it being whole; or, for a format refused whole, why.
struct PictureFormat
{
    const char *name;
    bool (*holds)(const QByteArray &bytes);
    Decoder decode; // none: refused whole
    const char *why;
};

// Tried in this order: the formats with a signature first, the two without
// one last.
const PictureFormat takenFormats[] = {
    {"PNG", holdsPng, decodePngPicture, nullptr},
    {"MNG", holdsMng, nullptr, QT_TR_NOOP("no library here decodes and vouches for one")},
    {"JPEG", holdsJpeg, decodeJpegPicture, nullptr},
    {"GIF", holdsGif, decodeGifPicture, nullptr},
    {"TIFF", holdsTiff, decodeTiffPicture, nullptr},
    {"WebP", holdsWebp, decodeWebpPicture, nullptr},
    {"BMP", holdsBmp, decodeBmpPicture, nullptr},
    {"PNM", holdsPnm, decodePnmPicture, nullptr},
    {"XPM", holdsXpm, decodeXpmPicture, nullptr},
    {"XBM", holdsXbm, nullptr, QT_TR_NOOP("its reader fills a picture cut short without a word")},
    {"TGA", holdsTgaFooter, nullptr, QT_TR_NOOP("its reader hands out a picture cut short without a word")},
    {"ICO", holdsIco, nullptr, QT_TR_NOOP("an icon file holds icons, not a sheet")},
    {"CUR", holdsCur, nullptr, QT_TR_NOOP("a cursor file holds cursors, not a sheet")},
    {"ICNS", holdsIcns, nullptr, QT_TR_NOOP("an icon file holds icons, not a sheet")},
    {"WBMP", holdsWbmp, nullptr, QT_TR_NOOP("nothing in the format tells a cut picture")},
    {"TGA", holdsTga, nullptr, QT_TR_NOOP("its reader hands out a picture cut short without a word")},
};

Reasoned<QByteArray> wholeFile(QIODevice &device)
{
    // Refused at once, as the size says: a sparse file can claim gigabytes
    // and take no time to make.
    if (!device.isSequential() && device.size() - device.pos() > maxPictureBytes)
        return sizeBoundReason(maxPictureBytes);
    return readAtMost(device, maxPictureBytes);
}

} // namespace

Result<DecodedPicture> decodeSmilePicture(const QByteArray &bytes)
{
    const auto format = std::find_if(std::begin(takenFormats), std::end(takenFormats),
                                     [&](const PictureFormat &row) { return row.holds(bytes); });
    if (format == std::end(takenFormats))
        return pictureUnreadable(QObject::tr("Unsupported image format"));
    if (!format->decode)
        return pictureUnreadable(notTaken(format->name, format->why));
    return format->decode(bytes);
}

bool startsLikePicture(const QByteArray &firstBytes)
{
    if (holdsPng(firstBytes) || holdsGif(firstBytes) || holdsJpeg(firstBytes) || holdsTiff(firstBytes)
        || holdsWebp(firstBytes))
        return true;
    if (firstBytes.size() < 18 || !holdsBmp(firstBytes))
        return false;
    const quint32 infoSize = qFromLittleEndian<quint32>(firstBytes.constData() + 14);
    return infoSize == 12 || infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56
        || infoSize == 64 || infoSize == 108 || infoSize == 124;
}

Result<DecodedPicture> loadSmilePicture(QIODevice &device)
{
    Reasoned<QByteArray> bytes = wholeFile(device);
    if (!bytes)
        return pictureUnreadable(bytes.failure().text);
    return decodeSmilePicture(*bytes);
}
