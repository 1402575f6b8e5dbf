// SPDX-License-Identifier: MIT
// Drives the copy loop directly, where the block size and the expansion path
// can be chosen, so that every place an LF or a CR LF pair can fall relative to
// a block edge or a vector edge is hit on every path this CPU can run.

#include "crlfcases.h"
#include "crlfcopy.h"
#include "processsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using crlfconvert::CopyResult;
using crlfconvert::copyWithCrlf;
using crlfconvert::ExpandPath;

Q_DECLARE_METATYPE(CopyResult)
Q_DECLARE_METATYPE(ExpandPath)

namespace {

// A row per path, named after it; the test itself skips the paths this CPU
// cannot run, so the log shows what went untested here.
QByteArray rowName(ExpandPath path, const char *caseName)
{
    return QByteArray(crlfconvert::expandPathName(path)) + ": " + caseName;
}

// Each case once on every path.
void addRowsForEveryPath(const QList<CrlfCase> &cases)
{
    QTest::addColumn<ExpandPath>("path");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    for (const ExpandPath path : crlfconvert::allExpandPaths) {
        for (const CrlfCase &c : cases)
            QTest::newRow(rowName(path, c.name).constData()) << path << c.input << c.expected;
    }
}

#define SKIP_UNLESS_SUPPORTED(path)                                                                          \
    do {                                                                                                     \
        if (!crlfconvert::isSupported(path))                                                                 \
            QSKIP(qPrintable(                                                                                \
                QStringLiteral("this CPU cannot run the %1 path").arg(crlfconvert::expandPathName(path))));  \
    } while (false)

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr streamWith(const QByteArray &content)
{
    FilePtr file(std::tmpfile());
    if (file) {
        std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file.get());
        std::rewind(file.get());
    }
    return file;
}

QByteArray contentOf(std::FILE *file)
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

CopyOutcome copyThroughFiles(const QByteArray &input, std::size_t blockSize,
                             ExpandPath path = crlfconvert::fastestPath())
{
    FilePtr in = streamWith(input);
    FilePtr out(std::tmpfile());
    if (!in || !out)
        qFatal("cannot create temporary files");
    const CopyResult result = copyWithCrlf(in.get(), out.get(), blockSize, path);
    return {result, contentOf(out.get())};
}

// Inputs whose LFs sit at every distance from each other and from the edges
// of 16, 32 and 64-byte vectors, dense and sparse.
QList<CrlfCase> vectorEdgeCases()
{
    QByteArray alternating;
    QByteArray everyThird;
    QByteArray everySeventeenth;
    for (int i = 0; i < 512; ++i) {
        alternating.append(i % 2 ? '\n' : static_cast<char>(i));
        everyThird.append(i % 3 == 2 ? '\n' : 'x');
        everySeventeenth.append(i % 17 == 16 ? '\n' : static_cast<char>(0x80 + i % 100));
    }
    // LF at lanes 0, 7, 8, 15, 16, 31, 32, 63 of a 64-byte stretch, repeated.
    QByteArray vectorEdges(512, 'v');
    for (int base = 0; base < 512; base += 64) {
        for (const int lane : {0, 7, 8, 15, 16, 31, 32, 63})
            vectorEdges[base + lane] = '\n';
    }
    const QByteArray onlyLfs(512, '\n');
    const QByteArray noLf = randomBytes(512, 11).replace('\n', 'n');
    const QByteArray crLf = QByteArray("line\r\n").repeated(80);
    const QByteArray random = randomBytes(512, 99);
    QList<CrlfCase> cases;
    for (const auto &[name, input] : {std::pair{"only LFs", onlyLfs},
                                      {"no LF", noLf},
                                      {"LF every other byte", alternating},
                                      {"LF every third byte", everyThird},
                                      {"LF every 17th byte", everySeventeenth},
                                      {"LFs on vector edges", vectorEdges},
                                      {"CR LF lines", crLf},
                                      {"random", random}})
        cases.append({name, input, referenceCrlf(input)});
    return cases;
}

} // namespace

class CrlfCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void fastestPathIsTheWidestSupported();
    void expandsEveryLengthAndStart_data();
    void expandsEveryLengthAndStart();
    void convertsWithEveryBlockSize_data();
    void convertsWithEveryBlockSize();
    void convertsAcrossBlockBoundary_data();
    void convertsAcrossBlockBoundary();
    void convertsLargeRandomInput_data();
    void convertsLargeRandomInput();
    void reportsStreamErrors_data();
    void reportsStreamErrors();
};

// The program takes the widest path the CPU offers; the plain loop is there
// on every CPU.
void CrlfCopyTest::fastestPathIsTheWidestSupported()
{
    QVERIFY(crlfconvert::isSupported(ExpandPath::Plain));
    const ExpandPath fastest = crlfconvert::fastestPath();
    QVERIFY(crlfconvert::isSupported(fastest));
    QStringList supported;
    for (const ExpandPath path : crlfconvert::allExpandPaths) {
        if (path > fastest)
            QVERIFY2(!crlfconvert::isSupported(path), crlfconvert::expandPathName(path));
        if (crlfconvert::isSupported(path))
            supported.append(QString::fromLatin1(crlfconvert::expandPathName(path)));
    }
    qInfo("paths this CPU runs: %s; the program takes %s", qPrintable(supported.join(QStringLiteral(", "))),
          crlfconvert::expandPathName(fastest));
}

void CrlfCopyTest::expandsEveryLengthAndStart_data()
{
    addRowsForEveryPath(vectorEdgeCases());
}

// Every stretch of the input from each of the first 64 starts, of every length
// up to 200 bytes: whole vectors, partial ones and the bytes left after them
// meet at every offset. Input and output each get a buffer of exactly their
// size, so that under AddressSanitizer a read or write past them fails.
void CrlfCopyTest::expandsEveryLengthAndStart()
{
    QFETCH(ExpandPath, path);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    SKIP_UNLESS_SUPPORTED(path);
    for (qsizetype start = 0; start < 64; ++start) {
        const qsizetype expectedStart = start + input.left(start).count('\n');
        for (qsizetype length = 0; length <= 200; ++length) {
            const QByteArray stretch = input.mid(start, length);
            const QByteArray wanted = expected.mid(expectedStart, length + stretch.count('\n'));
            const std::vector<char> in(stretch.cbegin(), stretch.cend());
            std::vector<char> out(2 * in.size());
            const std::size_t written = crlfconvert::expandLineFeeds(in.data(), in.size(), out.data(), path);
            const QByteArray actual(out.data(), static_cast<qsizetype>(std::min(written, out.size())));
            QVERIFY2(written == static_cast<std::size_t>(wanted.size()) && actual == wanted,
                     qPrintable(QStringLiteral("start %1, length %2").arg(start).arg(length)));
        }
    }
}

void CrlfCopyTest::convertsWithEveryBlockSize_data()
{
    addRowsForEveryPath(allCases());
}

// Every block size from 0 (taken as 1) to past the input length, so each LF
// ends up first, last and in the middle of some block, and blocks are longer
// than, shorter than and as long as each path's vectors.
void CrlfCopyTest::convertsWithEveryBlockSize()
{
    QFETCH(ExpandPath, path);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    SKIP_UNLESS_SUPPORTED(path);
    const auto largest = std::min<std::size_t>(static_cast<std::size_t>(input.size()) + 2, 300);
    for (std::size_t blockSize = 0; blockSize <= largest; ++blockSize) {
        const CopyOutcome outcome = copyThroughFiles(input, blockSize, path);
        QVERIFY2(outcome.result == CopyResult::Ok, qPrintable(QString::number(blockSize)));
        QVERIFY2(outcome.output == expected, qPrintable(QStringLiteral("block size %1").arg(blockSize)));
    }
    QCOMPARE(copyThroughFiles(input, 64 * 1024, path).output, expected);
}

void CrlfCopyTest::convertsAcrossBlockBoundary_data()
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

void CrlfCopyTest::convertsAcrossBlockBoundary()
{
    QFETCH(QByteArray, input);
    QFETCH(qulonglong, blockSize);
    const CopyOutcome outcome = copyThroughFiles(input, blockSize);
    QCOMPARE(outcome.result, CopyResult::Ok);
    QCOMPARE(outcome.output, referenceCrlf(input));
}

void CrlfCopyTest::convertsLargeRandomInput_data()
{
    QTest::addColumn<ExpandPath>("path");
    QTest::addColumn<qulonglong>("blockSize");
    for (const ExpandPath path : crlfconvert::allExpandPaths) {
        QTest::newRow(rowName(path, "3-byte blocks").constData()) << path << 3ull;
        QTest::newRow(rowName(path, "odd 4093-byte blocks").constData()) << path << 4093ull;
        QTest::newRow(rowName(path, "64 KiB blocks").constData()) << path << 65536ull;
        QTest::newRow(rowName(path, "1 MiB blocks").constData()) << path << 1048576ull;
    }
}

void CrlfCopyTest::convertsLargeRandomInput()
{
    QFETCH(ExpandPath, path);
    QFETCH(qulonglong, blockSize);
    SKIP_UNLESS_SUPPORTED(path);
    static const QByteArray input = randomBytes(3 * 1024 * 1024, 20240611);
    static const QByteArray expected = referenceCrlf(input);
    const CopyOutcome outcome = copyThroughFiles(input, blockSize, path);
    QCOMPARE(outcome.result, CopyResult::Ok);
    QCOMPARE(outcome.output.size(), expected.size());
    QVERIFY(outcome.output == expected);
}

void CrlfCopyTest::reportsStreamErrors_data()
{
    QTest::addColumn<QString>("inputMode");
    QTest::addColumn<QString>("outputPath");
    QTest::addColumn<QString>("outputMode");
    QTest::addColumn<CopyResult>("expected");
    // A stream opened only for writing fails every read; one opened only for
    // reading fails every write; /dev/full fails every write that reaches it.
    QTest::newRow("input not readable") << "wb"
                                        << ""
                                        << "wb" << CopyResult::ReadError;
    QTest::newRow("output not writable") << "rb"
                                         << ""
                                         << "rb" << CopyResult::WriteError;
    QTest::newRow("output device full") << "rb"
                                        << "/dev/full"
                                        << "wb" << CopyResult::WriteError;
    QTest::newRow("both usable") << "rb"
                                 << ""
                                 << "wb" << CopyResult::Ok;
}

void CrlfCopyTest::reportsStreamErrors()
{
    QFETCH(QString, inputMode);
    QFETCH(QString, outputPath);
    QFETCH(QString, outputMode);
    QFETCH(CopyResult, expected);

    if (!outputPath.isEmpty())
        SKIP_WITHOUT_FIXTURE(outputPath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputPath = dir.filePath("in");
    if (outputPath.isEmpty())
        outputPath = dir.filePath("out");
    // Larger than stdio's own buffer, so writes reach the file at once
    // instead of waiting for a flush the copy loop does not do.
    const QByteArray content = randomBytes(256 * 1024, 3);
    for (const QString &path : {inputPath, outputPath}) {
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

QTEST_APPLESS_MAIN(CrlfCopyTest)
#include "tst_crlfcopy.moc"
