// SPDX-License-Identifier: MIT
// Draws the bundled sample pack: a smile picture of our own faces and the
// smile list that goes with it. Run it to renew examples/smiles.png and
// examples/smiles.txt:  drawsample <output directory>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>

namespace {

// Paints a fixed table of faces into one transparent sheet, a cell for each, and writes the codes
// of the same table to a text file. Both loops walk the table from its start, so a face's cell and
// its line in the list share one index, and that order is what ties the two files together. If
// either file cannot be written, the program ends with status 1.
const int cellSide = 24;
const int cellsPerRow = 16;

enum class Mouth { Smile, Frown, Open, Flat, Tongue, Oh };
enum class Eyes { Dots, Wink, Closed, Wide };

struct Face
{
    const char *codes;
    Mouth mouth;
    Eyes eyes;
    // Degrees on the HSV colour circle, below 360.
    int hue;
};

// Codes are TAB-separated; a face's first code is the one a client shows.
const Face faces[] = {
    {":-)\t:)", Mouth::Smile, Eyes::Dots, 50},      {":-(\t:(", Mouth::Frown, Eyes::Dots, 50},
    {";-)\t;)", Mouth::Smile, Eyes::Wink, 50},      {":-D\t:D", Mouth::Open, Eyes::Dots, 45},
    {":-P\t:P\t:p", Mouth::Tongue, Eyes::Dots, 40}, {":-|\t:|", Mouth::Flat, Eyes::Dots, 55},
    {":-O\t:O\t:o", Mouth::Oh, Eyes::Wide, 35},     {"^_^", Mouth::Smile, Eyes::Closed, 60},
    {"B-)", Mouth::Smile, Eyes::Wide, 200},         {":'(", Mouth::Frown, Eyes::Closed, 210},
    {">:(", Mouth::Frown, Eyes::Wide, 0},           {":-*", Mouth::Oh, Eyes::Closed, 330},
    {"O_o", Mouth::Flat, Eyes::Wide, 120},          {"-_-", Mouth::Flat, Eyes::Closed, 90},
    {":-S", Mouth::Frown, Eyes::Wink, 150},         {"<3", Mouth::Smile, Eyes::Closed, 345},
    {"8-)", Mouth::Open, Eyes::Wide, 180},          {":-\\", Mouth::Flat, Eyes::Wink, 270},
    {"=)", Mouth::Smile, Eyes::Dots, 300},          {"=(", Mouth::Frown, Eyes::Dots, 300},
    {"x-D\tXD", Mouth::Open, Eyes::Closed, 20},     {":-&", Mouth::Tongue, Eyes::Wink, 100},
    {"\"hug\"", Mouth::Smile, Eyes::Dots, 15},      {"'yes'", Mouth::Open, Eyes::Dots, 75},
};

QColor faceColour(int hue)
{
    return QColor::fromHsv(hue, 200, 250);
}

// Coordinates count from the cell's top left corner. The pen is the caller's; only the brush is
// set here.
void drawEyes(QPainter &painter, Eyes eyes)
{
    const QPointF left(8.5, 9.5), right(15.5, 9.5);
    painter.setBrush(Qt::black);
    switch (eyes) {
    case Eyes::Dots:
        painter.drawEllipse(left, 1.5, 2);
        painter.drawEllipse(right, 1.5, 2);
        break;
    case Eyes::Wink:
        painter.drawEllipse(left, 1.5, 2);
        painter.drawLine(QPointF(13.5, 9.5), QPointF(17.5, 9.5));
        break;
    case Eyes::Closed:
        // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so 0 to
        // 180 * 16 is the upper half of the ellipse.
        painter.drawArc(QRectF(6, 8, 5, 4), 0, 180 * 16);
        painter.drawArc(QRectF(13, 8, 5, 4), 0, 180 * 16);
        break;
    case Eyes::Wide:
        // The whites go first; drawn later they would cover the pupils.
        painter.setBrush(Qt::white);
        painter.drawEllipse(left, 2.5, 3);
        painter.drawEllipse(right, 2.5, 3);
        painter.setBrush(Qt::black);
        painter.drawEllipse(left, 1, 1);
        painter.drawEllipse(right, 1, 1);
        break;
    }
}

void drawMouth(QPainter &painter, Mouth mouth)
{
    painter.setBrush(Qt::NoBrush);
    switch (mouth) {
    // From 200 to 340 degrees the arc runs along the bottom of its ellipse; the frown's, from 20
    // to 160, runs over the top.
    case Mouth::Smile: painter.drawArc(QRectF(7, 9, 10, 8), 200 * 16, 140 * 16); break;
    case Mouth::Frown: painter.drawArc(QRectF(7, 15, 10, 6), 20 * 16, 140 * 16); break;
    case Mouth::Open: {
        QPainterPath path;
        path.moveTo(7, 14);
        // Unlike drawArc, arcTo takes whole degrees: from the left end, 180 more lead through the
        // bottom to the right end. Closing the path then draws the upper lip.
        path.arcTo(QRectF(7, 10, 10, 9), 180, 180);
        path.closeSubpath();
        painter.setBrush(QColor(140, 20, 20));
        painter.drawPath(path);
        break;
    }
    case Mouth::Flat: painter.drawLine(QPointF(8, 16), QPointF(16, 16)); break;
    case Mouth::Tongue:
        painter.drawLine(QPointF(8, 15), QPointF(16, 15));
        painter.setBrush(QColor(230, 90, 110));
        // Its top touches the mouth line at y 15, so the tongue hangs from it.
        painter.drawEllipse(QRectF(11, 15, 4, 4));
        break;
    case Mouth::Oh:
        painter.setBrush(QColor(140, 20, 20));
        painter.drawEllipse(QPointF(12, 16), 2, 2.5);
        break;
    }
}

void drawFace(QPainter &painter, const Face &face)
{
    // Centred up and left of the head's middle at (12, 12), so the light seems to fall from there.
    QRadialGradient shade(QPointF(9, 8), 14);
    shade.setColorAt(0, faceColour(face.hue).lighter(130));
    shade.setColorAt(1, faceColour(face.hue).darker(115));
    painter.setPen(QPen(QColor(60, 40, 20), 1));
    painter.setBrush(shade);
    // The outline, 1 wide, reaches from 1 to 23 and so leaves a clear pixel on each side of the
    // 24-pixel cell.
    painter.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    // Replaces the outline's pen; eyes and mouth are both drawn with this one.
    painter.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap));
    drawEyes(painter, face.eyes);
    drawMouth(painter, face.mouth);
}

bool writeList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const Face &face : faces)
        out << face.codes << '\n';
    out.flush();
    file.close();
    // Asked only after the flush and the close, so that a failure to write the last buffered text
    // counts too.
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QDir target(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const int count = int(std::size(faces));
    // Rounds up, so a part-filled row gets its space: 24 faces give (24 + 15) / 16 = 2 rows.
    const int rows = (count + cellsPerRow - 1) / cellsPerRow;

    QImage sheet(cellSide * cellsPerRow, cellSide * rows, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, which would show around the faces.
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        painter.save();
        // Translations add up, so each face starts from the saved state. Face 17, for example,
        // goes to column 1, row 1, at (24, 24).
        painter.translate((i % cellsPerRow) * cellSide, (i / cellsPerRow) * cellSide);
        drawFace(painter, faces[i]);
        painter.restore();
    }
    painter.end();

    // A picture that fails to save leaves the list unwritten; a list that fails leaves the new
    // picture in place.
    if (!sheet.save(target.filePath(QStringLiteral("smiles.png")), "PNG")
        || !writeList(target.filePath(QStringLiteral("smiles.txt")))) {
        std::fprintf(stderr, "drawsample: cannot write into %s\n", qPrintable(target.path()));
        return 1;
    }
    return 0;
}
