// readSmileList: the bytes of a list file as the text the conversion reads.

#include "conversion.h"

#include <QBuffer>
#include <QTest>

class SmileListTest : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
};

void SmileListTest::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<QString>("text");

    const QString replacement(QChar::ReplacementCharacter);
    QTest::newRow("plain UTF-8") << QByteArray(":-)\t\xE2\x98\xBA\n") << true
                                 << QStringLiteral(":-)\t\u263A\n");
    QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF:)\n") << true
                                             << QStringLiteral(":)\n");
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << true << QString();
    QTest::newRow("CR LF read as LF") << QByteArray("a\r\nb\r\n") << true << QStringLiteral("a\nb\n");
    QTest::newRow("lone CR dropped in text mode") << QByteArray("a\rb") << true << QStringLiteral("ab");
    QTest::newRow("CR kept without text mode") << QByteArray("a\r\nb") << false
                                               << QStringLiteral("a\r\nb");
    // One replacement character per byte that belongs to no character.
    QTest::newRow("cut-off character at the end") << QByteArray("end\xE2\x82") << true
                                                  << QStringLiteral("end") + replacement + replacement;
    // Removing the CR from the bytes would join E2 and 82 AC into a euro sign.
    QTest::newRow("CR inside a broken sequence") << QByteArray("\xE2\r\x82\xAC") << true
                                                 << replacement + replacement + replacement;
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << true << QString(QStringLiteral("a")
                                                                          + QChar(0) + u'b');
}

void SmileListTest::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, textMode);
    QFETCH(QString, text);
    QBuffer list(&bytes);
    QVERIFY(list.open(textMode ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly));
    QCOMPARE(readSmileList(list), text);
    QCOMPARE(list.isTextModeEnabled(), textMode);
}

QTEST_GUILESS_MAIN(SmileListTest)
#include "tst_smilelist.moc"
