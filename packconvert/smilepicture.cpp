// SPDX-License-Identifier: MIT
#include "smilepicture.h"

#include "imageplugins.h"
#include "memoryshortage.h"

#include <QImageReader>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The PNG library writes its complaints about a broken file straight to
// standard error, past Qt's message handler; standard error carries only the
// program's own words, and the failure is reported all the same. Loading runs
// before any other thread exists, so nothing else is silenced with it.
class StandardErrorSilenced
{
public:
    StandardErrorSilenced() : saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0))
    {
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && nothing >= 0) {
            std::fflush(stderr);
            ::dup2(nothing, STDERR_FILENO);
        }
        if (nothing >= 0)
            ::close(nothing);
    }
    ~StandardErrorSilenced()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }

    StandardErrorSilenced(const StandardErrorSilenced &) = delete;
    StandardErrorSilenced &operator=(const StandardErrorSilenced &) = delete;

private:
    const int saved;
};

} // namespace

// The formats built into the image library (PNG, BMP, PPM and kin) are tried
// alone first: asking the format plugins means loading every one of them,
// which costs more than converting a typical pack, and the icons are written
// as PNG, which needs no plugin. Only a picture in none of those formats
// brings the plugins in (JPEG, GIF and whatever else is installed).
QImage loadSmilePicture(const QString &fileName)
{
    const StandardErrorSilenced quiet;
    QImage picture = decodedUnlessOutOfMemory([&] { return QImage(fileName); });
    if (picture.isNull()) {
        const ImagePluginsShown everyFormat;
        picture = decodedUnlessOutOfMemory([&] { return QImage(fileName); });
    }
    return picture;
}

namespace {

QImage readFrom(const std::function<std::unique_ptr<QIODevice>()> &open)
{
    const std::unique_ptr<QIODevice> device = open();
    if (!device)
        return QImage();
    QImageReader reader(device.get());
    return reader.read();
}

} // namespace

QImage loadSmilePicture(const std::function<std::unique_ptr<QIODevice>()> &open)
{
    const StandardErrorSilenced quiet;
    QImage picture = decodedUnlessOutOfMemory([&] { return readFrom(open); });
    if (picture.isNull()) {
        const ImagePluginsShown everyFormat;
        picture = decodedUnlessOutOfMemory([&] { return readFrom(open); });
    }
    return picture;
}
