// SPDX-License-Identifier: MIT
// The smile picture through the program's own loader, as the program opens
// it: any bytes in a file named smiles.png, the format found from the content.
// A picture the driver rejects (null, or narrower than 16 pixels) ends there,
// as the program ends with exit code 1; any other is converted with a list of
// two lines, and each icon it yields must be a PNG of one cell's size.
// Sanitizers and libFuzzer's -rss_limit_mb / -malloc_limit_mb watch memory.

#include "fuzzsupport.h"
#include "inputs/smilepicture.h"
#include "outcome.h"
#include "pack/cellgrid.h"
#include "pack/packwriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// Qt's image readers are not built with coverage, so libFuzzer cannot tell
// from them which inputs are new. What they made of an input is fed back
// here instead: each outcome calls a function of its own, whose coverage is
// seen, so an input reaching a new format, pixel format or size is kept.
volatile unsigned outcomeSink = 0;
template <int N>
__attribute__((noinline)) void reached()
{
    outcomeSink = outcomeSink + N;
}
using Reach = void (*)();
template <int... N>
constexpr std::array<Reach, sizeof...(N)> reachTable(std::integer_sequence<int, N...>)
{
    return {&reached<N>...};
}
const auto reach = reachTable(std::make_integer_sequence<int, 160>());

int bitWidth(int value)
{
    int bits = 0;
    while (value > 0 && bits < 15) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

void noteOutcome(const QByteArray &found, const QImage &picture, int verdict)
{
    static const QByteArray formats[] = {"png", "bmp", "jpeg", "gif", "ico", "cur",
                                         "ppm", "pgm", "pbm",  "xbm", "xpm"};
    int format = int(std::size(formats));
    for (int i = 0; i < int(std::size(formats)); ++i) {
        if (found == formats[i])
            format = i;
    }
    reach[format]();
    reach[16 + std::clamp(int(picture.format()), 0, 47)]();
    reach[64 + bitWidth(picture.width())]();
    reach[80 + bitWidth(picture.height())]();
    reach[100 + format * 4 + verdict]();
}

const QByteArray list(":-)\t:)\n:-(\n");
const int listLines = 2;

QString iconFilePath(int icon)
{
    return fuzz::packDirectory() + QStringLiteral("/00%1.png").arg(icon);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startQt("picture_fuzzer");
    fuzz::packDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString picturePath = fuzz::workDirectory() + QStringLiteral("/smiles.png");
    fuzz::writeInput(picturePath, data, size);

    const QByteArray foundFormat = QImageReader::imageFormat(picturePath);
    QFile pictureFile(picturePath);
    fuzz::check(pictureFile.open(QIODevice::ReadOnly), QStringLiteral("the input file cannot be opened"));
    const Result<DecodedPicture> loaded = loadSmilePicture(pictureFile);
    const QImage picture = loaded ? loaded->image : QImage();
    const bool accepted = !picture.isNull() && cellCountOf(picture) > 0;
    noteOutcome(foundFormat, picture,
                picture.isNull()               ? 0
                    : iconSideOf(picture) == 0 ? 1
                    : !accepted                ? 2
                                               : 3);
    if (!accepted)
        return 0;

    const int side = picture.width() / 16;
    fuzz::check(iconSideOf(picture) == side, QStringLiteral("iconSideOf disagrees with width / 16"));
    const int icons = std::min(listLines, 16 * (picture.height() / side));

    fuzz::removeIcons(fuzz::packDirectory(), listLines);
    QByteArray listBytes = list;
    QBuffer listFile(&listBytes);
    listFile.open(QIODevice::ReadOnly | QIODevice::Text);
    PackRequest request;
    request.packName = fuzz::packDirectory();
    request.listName = QStringLiteral("smiles.txt");
    const Result<PackFacts> written = writePack(request, picture, listFile);
    const Outcome outcome = written ? Outcome::Converted : written.failure().outcome;

    // A picture the driver accepts must convert: a failure here is exit code 3
    // for a pack that could have been written.
    fuzz::check(outcome == Outcome::Converted,
                QStringLiteral("a %1x%2 picture of format %3: outcome %4")
                    .arg(picture.width())
                    .arg(picture.height())
                    .arg(int(picture.format()))
                    .arg(int(outcome)));
    for (int icon = 1; icon <= listLines; ++icon) {
        QImageReader reader(iconFilePath(icon), "png");
        if (icon <= icons) {
            fuzz::check(reader.canRead() && reader.size() == QSize(side, side),
                        QStringLiteral("icon %1 of a %2x%3 picture is missing or not %4x%4 (%5x%6)")
                            .arg(icon)
                            .arg(picture.width())
                            .arg(picture.height())
                            .arg(side)
                            .arg(reader.size().width())
                            .arg(reader.size().height()));
        } else {
            fuzz::check(
                !QFile::exists(iconFilePath(icon)),
                QStringLiteral("icon %1 written though the picture has %2 cells").arg(icon).arg(icons));
        }
    }
    QFile documentFile(fuzz::packDirectory() + QStringLiteral("/icondef.xml"));
    fuzz::check(documentFile.open(QIODevice::ReadOnly), QStringLiteral("no icondef.xml"));
    const QByteArray document = documentFile.readAll();
    fuzz::check(document.count("<icon>") == icons,
                QStringLiteral("%1 icon entries for %2 icons").arg(document.count("<icon>")).arg(icons));
    return 0;
}
