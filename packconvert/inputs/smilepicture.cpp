// SPDX-License-Identifier: MIT
#include "inputs/smilepicture.h"

#include "inputs/inputfile.h"
#include "process/outofmemory.h"
#include "process/standarderrorsilenced.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>
#include <QImageReader>
#include <QLoggingCategory>
#include <QObject>
#include <QScopeGuard>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The plugin folders hideImagePlugins took away, for a picture that needs one.
QStringList &hiddenPluginPaths()
{
    static QStringList paths;
    return paths;
}

// Why a picture that no format in view takes might still be one: the image
// library leaves out, without a word, a plugin it could not load, and the
// loader needs a descriptor and room (16 MiB of address space) for the
// plugin and its libraries. With no room, the run ends there.
std::optional<QString> imagePluginsUnloadable()
{
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return qt_error_string(errno);
    ::close(descriptor);
    const std::size_t room = std::size_t(16) << 20;
    void *const mapped = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        endForWantOfMemory();
    ::munmap(mapped, room);
    return std::nullopt;
}

using Check = QString (*)(QIODevice &data, const QImage &picture);

QString cutShort()
{
    return QObject::tr("the data ends before the picture its header declares");
}

// The JPEG library stops at the end marker, and the image library hands back
// what it read past it; where the data ends before one, the image library
// makes one up, without a word, and the picture keeps whatever scans came.
QString endsAtEndMarker(QIODevice &data, const QImage &)
{
    const qint64 end = data.pos();
    return end >= 2 && data.seek(end - 2) && data.read(2) == "\xFF\xD9" ? QString() : cutShort();
}

// The BMP reader hands out the rows it got when the data ends early, so the
// rows the header declares must be there. A compressed BMP can end its rows
// early by a code of its own, which no check short of decoding it tells.
QString holdsItsRows(QIODevice &data, const QImage &picture)
{
    data.seek(0);
    const QByteArray head = data.read(34);
    if (head.size() < 26)
        return cutShort();
    const auto at32 = [&](int offset) { return qFromLittleEndian<quint32>(head.constData() + offset); };
    const bool core = at32(14) == 12; // the old header: 16-bit sizes, no compression
    if (!core && (head.size() < 34 || (at32(30) != 0 && at32(30) != 3 && at32(30) != 6)))
        return QObject::tr("%1 pictures are not taken: convert the sheet to PNG").arg("compressed BMP");
    const qint64 bits = qFromLittleEndian<quint16>(head.constData() + (core ? 24 : 28));
    const qint64 rowBytes = (picture.width() * bits + 31) / 32 * 4;
    return data.size() >= at32(10) + rowBytes * picture.height() ? QString() : cutShort();
}

// A plain PGM or PPM cut within its last number still reads, as a smaller
// number; every writer ends the data with a line end.
QString lastValueEnded(QIODevice &data, const QImage &)
{
    data.seek(0);
    const QByteArray magic = data.read(2);
    if (magic != "P2" && magic != "P3")
        return QString();
    const QByteArray last = data.seek(data.size() - 1) ? data.read(1) : QByteArray();
    return last.size() == 1 && QByteArrayLiteral(" \t\r\n").contains(last.at(0))
        ? QString()
        : QObject::tr("the data ends within a number: the picture may be cut short");
}

// The formats taken, and what vouches for each besides its decoder: the PNG
// library fails on a CRC or zlib error and on missing data, the readers of
// the PBM family and of XPM on missing or unreadable values, and the JPEG
// library warns of corrupt data it decodes past. Any other format, GIF and
// XBM among them, is refused whole: their readers hand out what they got of
// a damaged or cut picture without a word, and telling it would take a
// decoder of our own.
const std::map<QByteArray, Check> &takenFormats()
{
    static const std::map<QByteArray, Check> formats{
        {"png", nullptr},        {"jpeg", endsAtEndMarker}, {"bmp", holdsItsRows}, {"pbm", nullptr},
        {"pgm", lastValueEnded}, {"ppm", lastValueEnded},   {"xpm", nullptr},
    };
    return formats;
}

// The PNG as its decoder is to see it: without its text chunks. The PNG
// library keeps up to a thousand of them, each inflated to 8 MB, and the
// image library copies every one into strings of its own, so a few hundred
// kilobytes of them could take gigabytes; a sheet needs none.
class PngTextLeftOut : public QIODevice
{
public:
    explicit PngTextLeftOut(QIODevice &png) : png(png), held(png.read(8)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    // Hands out what is held of a chunk's start, then its data and CRC.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (held.isEmpty() && passing == 0 && !nextChunk())
            return 0;
        if (!held.isEmpty()) {
            const qint64 given = qMin<qint64>(held.size(), maxSize);
            std::memcpy(data, held.constData(), size_t(given));
            held.remove(0, given);
            return given;
        }
        const qint64 got = png.read(data, qMin(passing, maxSize));
        passing -= qMax<qint64>(got, 0);
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Holds the next chunk's length and type, its data and CRC to follow.
    bool nextChunk()
    {
        for (;;) {
            held = png.read(8);
            if (held.size() < 8)
                return !held.isEmpty();
            const qint64 rest = qint64(qFromBigEndian<quint32>(held.constData())) + 4;
            const QByteArray type = held.mid(4);
            if (type != "tEXt" && type != "zTXt" && type != "iTXt") {
                passing = rest;
                return true;
            }
            if (png.skip(rest) != rest)
                return false;
        }
    }

    QIODevice &png;
    QByteArray held;
    qint64 passing = 0;
};

// What a decoder says while it reads: the image library's readers and the
// libraries under them warn through Qt's logging of damage they decode
// past, and the PNG library writes its errors straight to standard error.
// Heard here for the one call, whatever handler and filter the rest of the
// run has set, and never shown; the first warning is kept.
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

template <typename Call>
void heardWhile(Call call)
{
    heardComplaint.clear();
    const QtMessageHandler handler = qInstallMessageHandler(keepFirstWarning);
    const QLoggingCategory::CategoryFilter filter = QLoggingCategory::installFilter(warningsOn);
    {
        const StandardErrorSilenced quiet;
        call();
    }
    QLoggingCategory::installFilter(filter);
    qInstallMessageHandler(handler);
}

// Refused before any pixel takes memory, from the size the header declares;
// the reader's own limit catches a format that tells it only on decoding.
std::optional<Failure> tooLarge(QImageReader &reader)
{
    reader.setAllocationLimit(int(maxDecodedPictureBytes >> 20));
    const QSize size = reader.size();
    // Counted in pixels: in bytes, the largest a header can claim is past 64 bits.
    const qint64 pixels = qint64(qMax(size.width(), 0)) * qMax(size.height(), 0);
    if (pixels <= maxDecodedPictureBytes / 4)
        return std::nullopt;
    return because(QObject::tr("%1 x %2 pixels, %3 MiB decoded: more than the %4 MiB a picture may take")
                       .arg(size.width())
                       .arg(size.height())
                       .arg((pixels + (1 << 18) - 1) >> 18)
                       .arg(maxDecodedPictureBytes >> 20));
}

Result<QImage> decodeVouched(QIODevice &data, const QByteArray &format)
{
    const auto taken = takenFormats().find(format);
    if (taken == takenFormats().end())
        return because(
            QObject::tr("%1 pictures are not taken: convert the sheet to PNG").arg(format.toUpper()));
    std::optional<PngTextLeftOut> png;
    if (format == "png")
        png.emplace(data);
    QImageReader reader(png ? static_cast<QIODevice *>(&*png) : &data, format);
    QImage picture;
    std::optional<Failure> refused;
    bool outOfMemory = false;
    heardWhile([&] {
        // A failed allocation leaves ENOMEM, and the reader no size or a
        // null picture, as for a broken file.
        errno = 0;
        refused = tooLarge(reader);
        if (!refused)
            picture = reader.read();
        outOfMemory = picture.isNull() && errno == ENOMEM;
    });
    // Said once standard error is back.
    if (outOfMemory)
        endForWantOfMemory();
    if (refused)
        return *refused;
    const auto *file = qobject_cast<const QFileDevice *>(&data);
    if (file && file->error() == QFileDevice::ReadError)
        return because(file->errorString());
    if (!heardComplaint.isEmpty())
        return because(heardComplaint);
    if (picture.isNull())
        return because(reader.errorString());
    if (const QString cut = taken->second ? taken->second(data, picture) : QString(); !cut.isEmpty())
        return because(cut);
    return picture;
}

// The formats built into the image library (PNG, BMP, PPM and kin) are tried
// alone first: asking the format plugins means loading every one of them,
// which costs more than converting a typical pack, and the icons are written
// as PNG, which needs no plugin. Only a picture in none of those formats
// brings the plugins in (JPEG, and whatever else is installed).
Result<QImage> decodeRewindable(QIODevice &data)
{
    const qint64 start = data.pos();
    if (const QByteArray format = QImageReader::imageFormat(&data); !format.isEmpty()) {
        data.seek(start);
        return decodeVouched(data, format);
    }
    // Shown for this reading alone.
    const bool show = !hiddenPluginPaths().isEmpty() && QCoreApplication::libraryPaths().isEmpty();
    if (show)
        QCoreApplication::setLibraryPaths(hiddenPluginPaths());
    const auto hideAgain = qScopeGuard([show] {
        if (show)
            QCoreApplication::setLibraryPaths(QStringList());
    });
    data.seek(start);
    QImageReader reader(&data);
    if (const QByteArray format = reader.format(); !format.isEmpty() && data.seek(start))
        return decodeVouched(data, format);
    const std::optional<QString> unloadable = imagePluginsUnloadable();
    return because(unloadable ? *unloadable : reader.errorString());
}

} // namespace

void hideImagePlugins()
{
    hiddenPluginPaths() = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(QStringList());
}

Result<QImage> loadSmilePicture(QIODevice &device)
{
    if (!device.isSequential())
        return decodeRewindable(device);
    // In memory, a pipe's picture is found in the same formats, by the same
    // readers, as the same file by name.
    Reasoned<QByteArray> bytes = readAtMost(device, maxPictureBytes);
    if (!bytes)
        return because(bytes.failure().text);
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeRewindable(buffer);
}
