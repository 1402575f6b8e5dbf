// SPDX-License-Identifier: MIT
#include "inputs/gifpicture.h"

#include "inputs/pictureimage.h"
#include "process/outofmemory.h"

#include <QList>
#include <QObject>

#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace {

struct GifSource
{
    const QByteArray &bytes;
    qsizetype at = 0;
};

// giflib takes fewer bytes than it asked for as the data's end.
int readGifBytes(GifFileType *gif, GifByteType *buffer, int length)
{
    auto *source = static_cast<GifSource *>(gif->UserData);
    const int count = int(qMin<qsizetype>(qMax(length, 0), source->bytes.size() - source->at));
    std::memcpy(buffer, source->bytes.constData() + source->at, size_t(count));
    source->at += count;
    return count;
}

struct GifCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

Failure gifRefusal(int error)
{
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        endForWantOfMemory();
    const char *words = GifErrorString(error);
    return pictureUnreadable(words ? QString::fromLatin1(words) : QObject::tr("giflib error %1").arg(error));
}

// The pixels of one frame, row after row as shown: giflib hands an
// interlaced frame's rows over in the order they are stored, every eighth
// from the first, every eighth from the fifth, every fourth from the third,
// then every second.
bool readFramePixels(GifFileType *gif, std::vector<GifPixelType> &pixels)
{
    const GifImageDesc &frame = gif->Image;
    pixels.resize(size_t(frame.Width) * size_t(frame.Height));
    if (!frame.Interlace)
        return DGifGetLine(gif, pixels.data(), frame.Width * frame.Height) == GIF_OK;
    static const int firstRows[] = {0, 4, 2, 1};
    static const int rowSteps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = firstRows[pass]; y < frame.Height; y += rowSteps[pass]) {
            if (DGifGetLine(gif, pixels.data() + size_t(y) * size_t(frame.Width), frame.Width) != GIF_OK)
                return false;
        }
    }
    return true;
}

QList<QRgb> coloursOf(const ColorMapObject &map, int transparent)
{
    QList<QRgb> colours;
    for (int k = 0; k < map.ColorCount; ++k) {
        const GifColorType &colour = map.Colors[k];
        colours << (k == transparent ? qRgba(0, 0, 0, 0) : qRgb(colour.Red, colour.Green, colour.Blue));
    }
    return colours;
}

// The first frame on its logical screen. The screen starts transparent,
// and so do the frame's pixels of its transparent index: that is how
// browsers and the common decoders show a GIF, and the screen's background
// colour is a hint of the days when the screen was a display's. A sheet's
// empty cells so stay empty. A frame that fills the screen stays indexed,
// its colour table as the file has it.
QImage firstFrameOnScreen(const GifFileType &gif, const std::vector<GifPixelType> &pixels,
                          const QList<QRgb> &colours)
{
    const GifImageDesc &frame = gif.Image;
    if (frame.Left == 0 && frame.Top == 0 && frame.Width == gif.SWidth && frame.Height == gif.SHeight) {
        QImage image = pictureImage(frame.Width, frame.Height, QImage::Format_Indexed8);
        image.setColorTable(colours);
        for (int y = 0; y < frame.Height; ++y)
            std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * size_t(frame.Width),
                        size_t(frame.Width));
        return image;
    }
    QImage image = pictureImage(gif.SWidth, gif.SHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < frame.Height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(frame.Top + y)) + frame.Left;
        for (int x = 0; x < frame.Width; ++x)
            row[x] = colours.at(pixels[size_t(y) * size_t(frame.Width) + size_t(x)]);
    }
    return image;
}

bool indicesWithin(const std::vector<GifPixelType> &pixels, int colourCount)
{
    for (const GifPixelType index : pixels) {
        if (index >= colourCount)
            return false;
    }
    return true;
}

// What the frames said so far: the graphic control of the next frame, and
// the first frame composed.
struct GifWalk
{
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifPixelType> pixels;
    DecodedPicture picture;
    int frames = 0;
    qint64 decodedBytes = 0;
};

std::optional<Failure> readFrame(GifFileType *gif, GifWalk &walk)
{
    if (DGifGetImageDesc(gif) != GIF_OK)
        return gifRefusal(gif->Error);
    const GifImageDesc &frame = gif->Image;
    const int number = walk.frames + 1;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0
        || frame.Left + frame.Width > gif->SWidth || frame.Top + frame.Height > gif->SHeight)
        return pictureUnreadable(
            QObject::tr("frame %1 (%2 x %3 at %4, %5) lies outside the GIF's %6 x %7 screen")
                .arg(number)
                .arg(frame.Width)
                .arg(frame.Height)
                .arg(frame.Left)
                .arg(frame.Top)
                .arg(gif->SWidth)
                .arg(gif->SHeight));
    walk.decodedBytes += qint64(frame.Width) * frame.Height * 4;
    if (const auto refusal = decodedFramesRefusal(number, walk.decodedBytes))
        return refusal;
    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map)
        return gifRefusal(D_GIF_ERR_NO_COLOR_MAP);
    if (!readFramePixels(gif, walk.pixels))
        return gifRefusal(gif->Error);
    if (!indicesWithin(walk.pixels, map->ColorCount))
        return pictureUnreadable(QObject::tr("frame %1 uses a colour past the %2 of its colour table")
                                     .arg(number)
                                     .arg(map->ColorCount));
    if (walk.frames == 0)
        walk.picture.image =
            firstFrameOnScreen(*gif, walk.pixels, coloursOf(*map, walk.control.TransparentColor));
    // A graphic control extension speaks for the one frame after it.
    walk.control.TransparentColor = NO_TRANSPARENT_COLOR;
    walk.frames = number;
    return std::nullopt;
}

std::optional<Failure> readExtension(GifFileType *gif, GifWalk &walk)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return gifRefusal(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block
        && DGifExtensionToGCB(block[0], block + 1, &walk.control) != GIF_OK)
        return pictureUnreadable(QObject::tr("a graphic control extension of %1 bytes, not 4").arg(block[0]));
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return gifRefusal(gif->Error);
    }
    return std::nullopt;
}

// Frame by frame to the trailer, as giflib's DGifSlurp reads a file, with
// each frame checked before its pixels take memory, and only the first kept.
Result<DecodedPicture> readFrames(GifFileType *gif)
{
    GifWalk walk;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return gifRefusal(gif->Error);
        std::optional<Failure> refusal;
        switch (record) {
        case IMAGE_DESC_RECORD_TYPE: refusal = readFrame(gif, walk); break;
        case EXTENSION_RECORD_TYPE: refusal = readExtension(gif, walk); break;
        case TERMINATE_RECORD_TYPE:
            if (walk.frames == 0)
                return gifRefusal(D_GIF_ERR_NO_IMAG_DSCR);
            walk.picture.frames = walk.frames;
            return walk.picture;
        default: return gifRefusal(D_GIF_ERR_WRONG_RECORD);
        }
        if (refusal)
            return *refusal;
    }
}

} // namespace

Result<DecodedPicture> decodeGifPicture(const QByteArray &bytes)
{
    GifSource source{bytes};
    int error = 0;
    const GifFile gif(DGifOpen(&source, readGifBytes, &error));
    if (!gif)
        return gifRefusal(error);
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return pictureUnreadable(
            QObject::tr("the GIF's screen is %1 x %2 pixels").arg(gif->SWidth).arg(gif->SHeight));
    if (const auto refusal = decodedSizeRefusal(gif->SWidth, gif->SHeight, 4))
        return *refusal;
    return readFrames(gif.get());
}
