// Drives the copy loop directly, where the block size can be chosen, so that
// every place an LF or a CR LF pair can fall relative to a block edge is hit.

#include "crlfcases.h"
#include "crlfcopy.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using crlfconvert::CopyResult;
using crlfconvert::copyWithCrlf;

Q_DECLARE_METATYPE(CopyResult)

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr streamWith(const QByteArray& content)
{
    FilePtr file(std::tmpfile());
    if (file) {
        std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file.get());
        std::rewind(file.get());
    }
    return file;
}

QByteArray contentOf(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray content;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, static_cast<qsizetype>(got));
    return content;
}

struct CopyOutcome
{
    CopyResult result;
    QByteArray output;
};

CopyOutcome copyThroughFiles(const QByteArray& input, std::size_t blockSize)
{
    FilePtr in = streamWith(input);
    FilePtr out(std::tmpfile());
    if (!in || !out)
        qFatal("cannot create temporary files");
    const CopyResult result = copyWithCrlf(in.get(), out.get(), blockSize);
    return {result, contentOf(out.get())};
}

} // namespace

class TestCrlfCopy : public QObject
{
    Q_OBJECT

private slots:
    void referenceAgreesWithWrittenOutCases_data();
    void referenceAgreesWithWrittenOutCases();
    void convertsWithEveryBlockSize_data();
    void convertsWithEveryBlockSize();
    void convertsAcrossBlockBoundary_data();
    void convertsAcrossBlockBoundary();
    void convertsLargeRandomInput_data();
    void convertsLargeRandomInput();
    void reportsStreamErrors_data();
    void reportsStreamErrors();
};

void TestCrlfCopy::referenceAgreesWithWrittenOutCases_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    for (const CrlfCase& c : smallCases())
        QTest::newRow(c.name) << c.input << c.expected;
}

void TestCrlfCopy::referenceAgreesWithWrittenOutCases()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(referenceCrlf(input), expected);
}

void TestCrlfCopy::convertsWithEveryBlockSize_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    for (const CrlfCase& c : allCases())
        QTest::newRow(c.name) << c.input << c.expected;
}

// Every block size from 0 (taken as 1) to past the input length, so each LF
// ends up first, last and in the middle of some block.
void TestCrlfCopy::convertsWithEveryBlockSize()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const auto largest = std::min<std::size_t>(static_cast<std::size_t>(input.size()) + 2, 300);
    for (std::size_t blockSize = 0; blockSize <= largest; ++blockSize) {
        const CopyOutcome outcome = copyThroughFiles(input, blockSize);
        QVERIFY2(outcome.result == CopyResult::Ok, qPrintable(QString::number(blockSize)));
        QVERIFY2(outcome.output == expected,
                 qPrintable(QStringLiteral("block size %1").arg(blockSize)));
    }
    QCOMPARE(copyThroughFiles(input, 64 * 1024).output, expected);
}

void TestCrlfCopy::convertsAcrossBlockBoundary_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qulonglong>("blockSize");
    QTest::newRow("LF last byte of a block") << QByteArray("abc\ndefg\nh") << 4ull;
    QTest::newRow("LF first byte of the next block") << QByteArray("abcd\nefg\nh") << 4ull;
    QTest::newRow("CR ends a block, LF starts the next") << QByteArray("abc\r\nde") << 4ull;
    QTest::newRow("LF both last and first") << QByteArray("ab\n\ncd") << 3ull;
    QTest::newRow("block of LFs only") << QByteArray("ab\n\n\n\ncd") << 2ull;
    QTest::newRow("one-byte blocks") << QByteArray("a\r\n\nb\n") << 1ull;
    QTest::newRow("input ends on a block edge with LF") << QByteArray("abc\ndef\n") << 4ull;
}

void TestCrlfCopy::convertsAcrossBlockBoundary()
{
    QFETCH(QByteArray, input);
    QFETCH(qulonglong, blockSize);
    const CopyOutcome outcome = copyThroughFiles(input, blockSize);
    QCOMPARE(outcome.result, CopyResult::Ok);
    QCOMPARE(outcome.output, referenceCrlf(input));
}

void TestCrlfCopy::convertsLargeRandomInput_data()
{
    QTest::addColumn<qulonglong>("blockSize");
    QTest::newRow("3-byte blocks") << 3ull;
    QTest::newRow("odd 4093-byte blocks") << 4093ull;
    QTest::newRow("64 KiB blocks") << 65536ull;
    QTest::newRow("1 MiB blocks") << 1048576ull;
}

void TestCrlfCopy::convertsLargeRandomInput()
{
    QFETCH(qulonglong, blockSize);
    static const QByteArray input = randomBytes(3 * 1024 * 1024, 20240611);
    static const QByteArray expected = referenceCrlf(input);
    const CopyOutcome outcome = copyThroughFiles(input, blockSize);
    QCOMPARE(outcome.result, CopyResult::Ok);
    QCOMPARE(outcome.output.size(), expected.size());
    QVERIFY(outcome.output == expected);
}

void TestCrlfCopy::reportsStreamErrors_data()
{
    QTest::addColumn<QString>("inputMode");
    QTest::addColumn<QString>("outputPath");
    QTest::addColumn<QString>("outputMode");
    QTest::addColumn<CopyResult>("expected");
    // A stream opened only for writing fails every read; one opened only for
    // reading fails every write; /dev/full fails every write that reaches it.
    QTest::newRow("input not readable") << "wb" << "" << "wb" << CopyResult::ReadError;
    QTest::newRow("output not writable") << "rb" << "" << "rb" << CopyResult::WriteError;
    QTest::newRow("output device full") << "rb" << "/dev/full" << "wb" << CopyResult::WriteError;
    QTest::newRow("both usable") << "rb" << "" << "wb" << CopyResult::Ok;
}

void TestCrlfCopy::reportsStreamErrors()
{
    QFETCH(QString, inputMode);
    QFETCH(QString, outputPath);
    QFETCH(QString, outputMode);
    QFETCH(CopyResult, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputPath = dir.filePath("in");
    if (outputPath.isEmpty())
        outputPath = dir.filePath("out");
    // Larger than stdio's own buffer, so writes reach the file at once
    // instead of waiting for a flush the copy loop does not do.
    const QByteArray content = randomBytes(256 * 1024, 3);
    for (const QString& path : {inputPath, outputPath}) {
        if (path.startsWith(dir.path())) {
            FilePtr file(std::fopen(qPrintable(path), "wb"));
            QVERIFY(file);
            std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file.get());
        }
    }

    FilePtr in(std::fopen(qPrintable(inputPath), qPrintable(inputMode)));
    FilePtr out(std::fopen(qPrintable(outputPath), qPrintable(outputMode)));
    QVERIFY(in && out);
    QCOMPARE(copyWithCrlf(in.get(), out.get(), 64 * 1024), expected);
}

QTEST_APPLESS_MAIN(TestCrlfCopy)
#include "tst_crlfcopy.moc"
