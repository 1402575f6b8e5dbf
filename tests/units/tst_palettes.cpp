// SPDX-License-Identifier: MIT
// Sheets whose palette is longer than their pixels can index must still be
// converted: the PNG encoder refuses such a palette outright.

#include "conversion.h"
#include "packdirectory.h"
#include "smilelist.h"
#include "xmlemitter.h"
#include "picturesupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Paints a small indexed sheet with a palette of a chosen length, runs convertSmiles over it with
// a two-line list, and compares the two icons written to the pack with their places on the sheet.
// The drawing has to use only indexes the depth allows, while the palette may hold more.
class PalettesTest : public QObject
{
    Q_OBJECT

private slots:
    void overlongPalette_data();
    void overlongPalette();
};

void PalettesTest::overlongPalette_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("colours");
    QTest::newRow("1-bit, three colours") << QImage::Format_Mono << 3;
    QTest::newRow("1-bit LSB, sixteen colours") << QImage::Format_MonoLSB << 16;
    // This row and the next have palettes that just fit, 2 of 2 and 256 of 256, and must convert
    // as well.
    QTest::newRow("1-bit, two colours") << QImage::Format_Mono << 2;
    QTest::newRow("8-bit, full palette") << QImage::Format_Indexed8 << 256;
}

void PalettesTest::overlongPalette()
{
    QFETCH(QImage::Format, format);
    QFETCH(int, colours);
    QImage sheet(32, 2, format);
    QList<QRgb> palette;
    // Each channel stays within 0 to 255; entry 2, for one, is (80, 225, 14).
    for (int i = 0; i < colours; ++i)
        palette.append(qRgb(i * 40 % 256, 255 - i * 15 % 256, i * 7 % 256));
    sheet.setColorTable(palette);
    // One bit can name two entries however long the palette is; (x * 3 + y) % 2 then alternates 0
    // and 1 along a row.
    const int indexable = sheet.depth() == 1 ? 2 : 256;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            sheet.setPixel(x, y, (x * 3 + y) % indexable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString packName = dir.filePath(QStringLiteral("pack"));
    const PackDirectory pack(packName, {});
    QByteArray document;
    QBuffer documentDevice(&document);
    QByteArray listBytes("a\nb\n");
    QBuffer listDevice(&listBytes);
    QVERIFY(listDevice.open(QIODevice::ReadOnly));
    SmileListReader list(listDevice);
    std::optional<ConversionStop> stop;
    {
        XmlEmitter emitter(&documentDevice);
        emitter.breakAfterElement = true;
        stop = convertSmiles(sheet, list, emitter, pack).stop;
    }
    QVERIFY(!stop);

    for (int icon = 1; icon <= 2; ++icon) {
        // Icons are numbered from 1 in the pack, their places on the sheet from 0.
        const QString mismatch = support::iconMismatch(iconPath(packName, icon), sheet, icon - 1);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

QTEST_GUILESS_MAIN(PalettesTest)
#include "tst_palettes.moc"
