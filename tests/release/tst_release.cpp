// SPDX-License-Identifier: MIT
// The version is set once, in project(); the README states it by hand, the
// manual pages get it when the build configures them. Both are read back
// here, with the pages' section order, which readers of other tools'
// manuals expect.

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace {

const QString version = QStringLiteral(PROJECT_VERSION_TEXT);

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList sectionsOf(const QString &page)
{
    QStringList sections;
    static const QRegularExpression heading(QStringLiteral("^\\.SH +\"?([^\"\\n]*)\"?$"),
                                            QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : heading.globalMatch(page))
        sections << match.captured(1).trimmed();
    return sections;
}

QString titleLineOf(const QString &page)
{
    static const QRegularExpression title(QStringLiteral("^\\.TH .*$"), QRegularExpression::MultilineOption);
    return title.match(page).captured(0);
}

} // namespace

class ReleaseTest : public QObject
{
    Q_OBJECT

private slots:
    void readmeNamesTheVersion();
    void pageFooterCarriesTheVersion_data() { pages(); }
    void pageFooterCarriesTheVersion();
    void pageSectionsInOrder_data() { pages(); }
    void pageSectionsInOrder();

private:
    static void pages();
};

void ReleaseTest::readmeNamesTheVersion()
{
    const QString readme = textOf(QStringLiteral(SOURCE_ROOT "/README.md"));
    QVERIFY2(!readme.isEmpty(), "README.md unreadable");
    // The version in prose ("smileconvert 1.0.0") and in package file names
    // ("smileconvert_1.0.0-1_amd64.deb") alike.
    static const QRegularExpression named(QStringLiteral("smileconvert[ _]([0-9]+(?:\\.[0-9]+)+)"));
    QStringList found;
    for (const QRegularExpressionMatch &match : named.globalMatch(readme))
        found << match.captured(1);
    QVERIFY2(!found.isEmpty(), "the README names no version");
    for (const QString &named : found)
        QVERIFY2(
            named == version,
            qPrintable(QStringLiteral("the README names version %1, the project is %2").arg(named, version)));
}

void ReleaseTest::pages()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("packconvert") << QStringLiteral("packconvert.1");
    QTest::newRow("crlfconvert") << QStringLiteral("crlfconvert.1");
}

void ReleaseTest::pageFooterCarriesTheVersion()
{
    QFETCH(QString, page);
    const QString configured = titleLineOf(textOf(QStringLiteral(MANUAL_DIR "/") + page));
    QVERIFY2(configured.contains(QStringLiteral("\"smileconvert ") + version + QLatin1Char('"')),
             qPrintable(page + QStringLiteral(": ") + configured));
    // Typed into the template, a version would stay behind at the next release.
    const QString templateTitle =
        titleLineOf(textOf(QStringLiteral(SOURCE_ROOT "/man/") + page + QStringLiteral(".in")));
    QVERIFY2(templateTitle.contains(QStringLiteral("@PROJECT_VERSION@")), qPrintable(templateTitle));
}

void ReleaseTest::pageSectionsInOrder()
{
    QFETCH(QString, page);
    const QStringList expected{"NAME",     "SYNOPSIS",       "DESCRIPTION", "OPTIONS",
                               "EXAMPLES", "EXIT STATUS",    "DIAGNOSTICS", "FILES",
                               "AUTHORS",  "REPORTING BUGS", "COPYRIGHT",   "SEE ALSO"};
    QCOMPARE(sectionsOf(textOf(QStringLiteral(MANUAL_DIR "/") + page)), expected);
}

QTEST_GUILESS_MAIN(ReleaseTest)
#include "tst_release.moc"
