// SPDX-License-Identifier: MIT
#include "inputs/builtinpicture.h"

#include "process/outofmemory.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QLoggingCategory>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <cerrno>

namespace {

QString cutShort()
{
    return QObject::tr("the data ends before the picture its header declares");
}

// What a reader says while it reads: the image library's readers warn
// through Qt's logging of damage they decode past. Heard here for the one
// call, whatever handler and filter the rest of the run has set, and never
// shown; the first warning is kept.
QString heardComplaint;

void warningsOn(QLoggingCategory *category)
{
    category->setEnabled(QtDebugMsg, false);
    category->setEnabled(QtInfoMsg, false);
    category->setEnabled(QtWarningMsg, true);
    category->setEnabled(QtCriticalMsg, true);
}

void keepFirstWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (heardComplaint.isEmpty())
        heardComplaint = message;
}

// The readers' formats that are no decoded picture's, none of which holds
// more than those, are converted exactly.
QImage inDecodedFormat(const QImage &image)
{
    if (isDecodedPictureFormat(image.format()))
        return image;
    if (image.format() == QImage::Format_MonoLSB)
        return image.convertToFormat(QImage::Format_Mono);
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The built-in reader of this format alone; refused from the header's size
// before any pixel takes memory, counted at the bytes a pixel takes decoded.
Result<QImage> readByQt(const QByteArray &bytes, const char *format, int bytesPerPixel)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(int(maxDecodedPictureBytes >> 20));
    heardComplaint.clear();
    const QtMessageHandler handler = qInstallMessageHandler(keepFirstWarning);
    const QLoggingCategory::CategoryFilter filter = QLoggingCategory::installFilter(warningsOn);
    const QSize size = reader.size();
    const std::optional<Failure> refusal = decodedSizeRefusal(size.width(), size.height(), bytesPerPixel);
    QImage image;
    bool outOfMemory = false;
    if (!refusal) {
        // A failed allocation leaves ENOMEM and a null picture, as for a
        // broken file.
        errno = 0;
        image = reader.read();
        outOfMemory = image.isNull() && errno == ENOMEM;
    }
    QLoggingCategory::installFilter(filter);
    qInstallMessageHandler(handler);
    if (outOfMemory)
        endForWantOfMemory();
    if (refusal)
        return *refusal;
    if (!heardComplaint.isEmpty())
        return pictureUnreadable(heardComplaint);
    if (image.isNull())
        return pictureUnreadable(reader.errorString());
    return inDecodedFormat(image);
}

DecodedPicture decoded(const QImage &image)
{
    DecodedPicture picture;
    picture.image = image;
    return picture;
}

// --- BMP -------------------------------------------------------------------

struct BmpHeader
{
    bool core = false; // the old header: 16-bit sizes, no compression
    quint32 dataStart = 0;
    quint32 compression = 0;
    int bits = 0;
    quint32 masks[4] = {}; // red, green, blue, alpha
    qint64 width = 0;
    qint64 height = 0;
};

std::optional<BmpHeader> bmpHeaderOf(const QByteArray &bytes)
{
    if (bytes.size() < 26)
        return std::nullopt;
    const auto at32 = [&](int offset) {
        return offset + 4 <= bytes.size() ? qFromLittleEndian<quint32>(bytes.constData() + offset) : 0u;
    };
    BmpHeader header;
    const quint32 headerSize = at32(14);
    header.core = headerSize == 12;
    header.dataStart = at32(10);
    if (!header.core && bytes.size() < 34)
        return std::nullopt;
    header.bits = qFromLittleEndian<quint16>(bytes.constData() + (header.core ? 24 : 28));
    if (header.core) {
        header.width = qFromLittleEndian<quint16>(bytes.constData() + 18);
        header.height = qFromLittleEndian<quint16>(bytes.constData() + 20);
    } else {
        // A negative height: the rows run top down.
        header.width = qFromLittleEndian<qint32>(bytes.constData() + 18);
        header.height = qAbs(qint64(qFromLittleEndian<qint32>(bytes.constData() + 22)));
    }
    header.compression = header.core ? 0 : at32(30);
    if (header.bits == 16 && header.compression == 0) {
        header.masks[0] = 0x7C00;
        header.masks[1] = 0x03E0;
        header.masks[2] = 0x001F;
    } else if (header.compression == 3 || header.compression == 6) {
        for (int k = 0; k < 3; ++k)
            header.masks[k] = at32(54 + 4 * k);
        if (header.compression == 6 || headerSize >= 56)
            header.masks[3] = at32(66);
    }
    return header;
}

// The BMP reader hands out the rows it got when the data ends early, so the
// rows the header declares must be there.
QString rowsMissing(const QByteArray &bytes, const BmpHeader &header, const QImage &picture)
{
    const qint64 rowBytes = (picture.width() * qint64(header.bits) + 31) / 32 * 4;
    return bytes.size() >= header.dataStart + rowBytes * picture.height() ? QString() : cutShort();
}

// The reader scales a channel of n < 8 bits by 2^(8-n), so 31 of 5 bits
// becomes 248; the full range makes it 255.
QList<uchar> widening(quint32 mask)
{
    QList<uchar> table(256);
    const int bits = qPopulationCount(mask);
    for (int value = 0; value < 256; ++value) {
        if (bits == 0 || bits >= 8) {
            table[value] = uchar(value);
            continue;
        }
        const int stored = value >> (8 - bits);
        const int top = (1 << bits) - 1;
        table[value] = uchar((stored * 255 * 2 + top) / (2 * top));
    }
    return table;
}

void widenShortChannels(QImage &picture, const BmpHeader &header)
{
    const bool shortChannel = std::any_of(std::begin(header.masks), std::end(header.masks), [](quint32 mask) {
        return mask != 0 && qPopulationCount(mask) < 8;
    });
    if (!shortChannel
        || (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32))
        return;
    const QList<uchar> red = widening(header.masks[0]);
    const QList<uchar> green = widening(header.masks[1]);
    const QList<uchar> blue = widening(header.masks[2]);
    const QList<uchar> alpha = widening(header.masks[3]);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = row[x];
            row[x] = qRgba(red[qRed(pixel)], green[qGreen(pixel)], blue[qBlue(pixel)], alpha[qAlpha(pixel)]);
        }
    }
}

// --- PBM, PGM, PPM -----------------------------------------------------------

// Reads the header's numbers and, for a plain file, the samples.
class PnmCursor
{
public:
    explicit PnmCursor(const QByteArray &bytes) : bytes(bytes) { }

    // The next number, or -1 where none is.
    qint64 number()
    {
        skipSpaceAndComments();
        qint64 value = -1;
        while (at < bytes.size() && bytes.at(at) >= '0' && bytes.at(at) <= '9') {
            value = qMin<qint64>(qMax<qint64>(value, 0) * 10 + (bytes.at(at) - '0'), qint64(1) << 40);
            ++at;
        }
        return value;
    }
    qsizetype position() const { return at; }

private:
    void skipSpaceAndComments()
    {
        while (at < bytes.size()) {
            const char c = bytes.at(at);
            if (c == '#') {
                while (at < bytes.size() && bytes.at(at) != '\n')
                    ++at;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                ++at;
            } else {
                return;
            }
        }
    }

    const QByteArray &bytes;
    qsizetype at = 2;
};

QString sampleAboveMaximum(qint64 sample, qint64 maximum)
{
    return QObject::tr("a sample of %1 is above the picture's maximum of %2").arg(sample).arg(maximum);
}

// The reader scales what is above the maximum as if it were not; the format
// says no sample is.
QString samplesPastMaximum(const QByteArray &bytes)
{
    const char kind = bytes.at(1);
    if (kind == '1' || kind == '4')
        return QString();
    PnmCursor cursor(bytes);
    const qint64 width = cursor.number();
    const qint64 height = cursor.number();
    const qint64 maximum = cursor.number();
    if (width <= 0 || height <= 0 || maximum <= 0)
        return QString(); // the reader says what is wrong
    // Each number is at most 2^40, so their product can pass 64 bits; more
    // samples than bytes cannot be there anyway, and the size is judged on
    // its own.
    if (height > bytes.size() / width)
        return QString();
    const qint64 samples = width * height * (kind == '3' || kind == '6' ? 3 : 1);
    if (kind == '2' || kind == '3') {
        for (qint64 k = 0; k < samples; ++k) {
            const qint64 sample = cursor.number();
            if (sample < 0)
                return QString();
            if (sample > maximum)
                return sampleAboveMaximum(sample, maximum);
        }
        return QString();
    }
    const int sampleBytes = maximum > 255 ? 2 : 1;
    if (maximum == 255 || maximum >= 65535)
        return QString();
    const qsizetype start = cursor.position() + 1;
    const qint64 there = qMin(samples, qint64(qMax<qsizetype>(bytes.size() - start, 0)) / sampleBytes);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData() + start);
    for (qint64 k = 0; k < there; ++k) {
        const qint64 sample = sampleBytes == 1 ? data[k] : qFromBigEndian<quint16>(data + 2 * k);
        if (sample > maximum)
            return sampleAboveMaximum(sample, maximum);
    }
    return QString();
}

// --- XPM -------------------------------------------------------------------

// The C strings of an XPM, comments left out.
QList<QByteArray> xpmStrings(const QByteArray &bytes)
{
    QList<QByteArray> strings;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (bytes.at(at) == '/' && bytes.mid(at, 2) == "/*") {
            const qsizetype end = bytes.indexOf("*/", at + 2);
            at = end < 0 ? bytes.size() : end + 2;
        } else if (bytes.at(at) == '"') {
            const qsizetype end = bytes.indexOf('"', at + 1);
            if (end < 0)
                break;
            strings << bytes.mid(at + 1, end - at - 1);
            at = end + 1;
        } else {
            ++at;
        }
    }
    return strings;
}

bool namesColour(const QByteArray &value)
{
    static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{3}){1,4}$"));
    static const QRegularExpression gray(QStringLiteral("^gr[ae]y[0-9]{1,3}$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(value);
    QString joined = text;
    joined.remove(QLatin1Char(' '));
    return text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 || hex.match(text).hasMatch()
        || gray.match(joined).hasMatch() || QColor::isValidColorName(joined);
}

// A colour line: its key, then pairs of a context and a colour (a colour
// name may hold spaces); the symbolic name ("s") may be anything.
QString badColourLine(const QByteArray &line, int keyLength)
{
    const QByteArray key = line.left(keyLength);
    const QList<QByteArray> words = line.mid(keyLength).simplified().split(' ');
    static const QList<QByteArray> contexts{"c", "m", "g", "g4", "s"};
    QByteArray context;
    QByteArray value;
    int colours = 0;
    const auto judged = [&]() -> QString {
        if (context.isEmpty())
            return QString();
        if (value.isEmpty() || (context != "s" && !namesColour(value)))
            return QObject::tr("the colour \"%1\" of the key \"%2\" names no colour")
                .arg(QString::fromLatin1(value), QString::fromLatin1(key));
        ++colours;
        return QString();
    };
    for (const QByteArray &word : words) {
        if (contexts.contains(word) && (context.isEmpty() || !value.isEmpty())) {
            if (const QString bad = judged(); !bad.isEmpty())
                return bad;
            context = word;
            value.clear();
        } else {
            value += (value.isEmpty() ? "" : " ") + word;
        }
    }
    if (const QString bad = judged(); !bad.isEmpty())
        return bad;
    return colours > 0 ? QString()
                       : QObject::tr("the key \"%1\" has no colour").arg(QString::fromLatin1(key));
}

QString xpmDamage(const QByteArray &bytes)
{
    if (!bytes.trimmed().endsWith("};"))
        return QObject::tr("the XPM does not end with its closing \"};\": the picture may be cut short");
    const QList<QByteArray> strings = xpmStrings(bytes);
    const QList<QByteArray> values = strings.value(0).simplified().split(' ');
    if (values.size() < 4)
        return QString(); // the reader says what is wrong
    const int width = values.at(0).toInt();
    const int height = values.at(1).toInt();
    const int colours = values.at(2).toInt();
    const int keyLength = values.at(3).toInt();
    if (width <= 0 || height <= 0 || colours <= 0 || keyLength <= 0)
        return QString();
    if (strings.size() < 1 + qint64(colours) + height)
        return cutShort();
    QSet<QByteArray> keys;
    for (int k = 1; k <= colours; ++k) {
        if (const QString bad = badColourLine(strings.at(k), keyLength); !bad.isEmpty())
            return bad;
        keys.insert(strings.at(k).left(keyLength));
    }
    for (int y = 0; y < height; ++y) {
        const QByteArray &row = strings.at(1 + colours + y);
        for (qsizetype x = 0; (x + 1) * keyLength <= row.size() && x < width; ++x) {
            const QByteArray key = row.mid(x * keyLength, keyLength);
            if (!keys.contains(key))
                return QObject::tr("pixel %1 of row %2 has the key \"%3\", which the colour table lacks")
                    .arg(x + 1)
                    .arg(y + 1)
                    .arg(QString::fromLatin1(key));
        }
    }
    return QString();
}

} // namespace

Result<DecodedPicture> decodeBmpPicture(const QByteArray &bytes)
{
    const std::optional<BmpHeader> header = bmpHeaderOf(bytes);
    if (!header)
        return pictureUnreadable(cutShort());
    // A compressed BMP can end its rows early by a code of its own, which no
    // check short of decoding it tells.
    if (header->compression != 0 && header->compression != 3 && header->compression != 6)
        return pictureUnreadable(
            QObject::tr("%1 pictures are not taken: convert the sheet to PNG").arg("compressed BMP"));
    const int bytesPerPixel = header->bits <= 8 ? 1 : 4;
    if (const auto refusal = decodedSizeRefusal(header->width, header->height, bytesPerPixel))
        return *refusal;
    Result<QImage> image = readByQt(bytes, "bmp", bytesPerPixel);
    if (!image)
        return image.failure();
    if (const QString missing = rowsMissing(bytes, *header, *image); !missing.isEmpty())
        return pictureUnreadable(missing);
    widenShortChannels(*image, *header);
    return decoded(*image);
}

Result<DecodedPicture> decodePnmPicture(const QByteArray &bytes)
{
    static const char *const formats[] = {"pbm", "pgm", "ppm"};
    const int kind = bytes.at(1) - '1';
    if (const QString past = samplesPastMaximum(bytes); !past.isEmpty())
        return pictureUnreadable(past);
    PnmCursor cursor(bytes);
    const bool deep = kind != 0 && kind != 3 && (cursor.number(), cursor.number(), cursor.number()) > 255;
    Result<QImage> image = readByQt(bytes, formats[kind % 3], deep ? 8 : 4);
    if (!image)
        return image.failure();
    return decoded(*image);
}

Result<DecodedPicture> decodeXpmPicture(const QByteArray &bytes)
{
    if (const QString damage = xpmDamage(bytes); !damage.isEmpty())
        return pictureUnreadable(damage);
    Result<QImage> image = readByQt(bytes, "xpm", 4);
    if (!image)
        return image.failure();
    return decoded(*image);
}
