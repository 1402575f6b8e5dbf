// What the bad-input tests share: starting a built program (optionally under a
// virtual memory limit, watching its memory peaks), snapshots of a directory
// tree, byte comparisons that say where bytes part, smile sheets drawn from a
// fixed seed, and the few pieces of PNG needed to damage or forge a file.
// Everything here is made by the tests themselves; no outside sample is read.

#ifndef BADINPUT_E2ESUPPORT_H
#define BADINPUT_E2ESUPPORT_H

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <optional>

namespace e2e {

// ---------------------------------------------------------------------------
// What packconvert says.

inline const QByteArray bannerTitle = "Kalvoq to Tuvren smile convertor";
inline const QByteArray namePrompt = "Enter name for smilepack: ";
inline const QByteArray emptyNameMessage = "Name for smilepack can't be empty\n";
inline const QByteArray documentUnopenableMessage = "Can't open file for writing\n\n";
inline const QByteArray workedExampleList = ":-)\t:)\n:-(\n<3\n";

inline QByteArray usageOf(const QString &program)
{
    return "To convert smiles from Kalvoq or Kalvoq MOD to Tuvren.\n\n"
           "You have to extract form jar archive 2 files:\n"
           "smiles.png and smiles.txt wich are located in images direcrory\n\n"
           "\n\t "
        + program.toUtf8()
        + " [smiles.png smiles.txt] [-up]\n"
          "\n\t -up - turns off replasing of special symbols in xml (deprecated)\n\n";
}

inline QByteArray cannotReadMessage(const QString &name)
{
    return "Can't open file " + name.toUtf8() + " for reading\n";
}

inline QByteArray cannotWriteMessage(const QString &path)
{
    return "Can't write file " + path.toUtf8() + "\n";
}

inline QByteArray cannotReadListMessage(const QString &path)
{
    return "Can't read file " + path.toUtf8() + "\n";
}

// ---------------------------------------------------------------------------
// Byte comparisons with readable failure messages.

inline QString visible(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// Empty when equal; otherwise where the bytes part and what surrounds that.
inline QString bytesMismatch(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    const qsizetype from = qMax<qsizetype>(0, at - 300);
    return QStringLiteral("bytes differ at offset %1 (actual %2 bytes, expected %3 bytes)\n"
                          "--- actual from offset %4:\n%5\n--- expected from offset %4:\n%6\n---")
        .arg(at)
        .arg(actual.size())
        .arg(expected.size())
        .arg(from)
        .arg(visible(actual.mid(from, 600)), visible(expected.mid(from, 600)));
}

// The banner is an empty line, the title, one credit line and an empty line;
// the credit's wording is not pinned, everything after the banner is.
inline QString consoleMismatch(const QByteArray &actual, const QByteArray &afterBanner)
{
    const QByteArray head = "\n" + bannerTitle + "\n";
    if (!actual.startsWith(head))
        return QStringLiteral("the console does not start with the banner title");
    const qsizetype creditEnd = actual.indexOf('\n', head.size());
    if (creditEnd <= head.size())
        return QStringLiteral("no credit line after the banner title");
    const QByteArray credit = actual.mid(head.size(), creditEnd - head.size());
    const QString mismatch = bytesMismatch(actual, head + credit + "\n\n" + afterBanner);
    return mismatch.isEmpty() ? QString() : QStringLiteral("console: ") + mismatch;
}

// ---------------------------------------------------------------------------
// Running a program.

// Generous: the slowest run here takes seconds. A run that waits for standard
// input where it must not read it ends up here and is reported as hanging.
constexpr int defaultTimeoutMs = 120000;

struct Run
{
    bool finished = false; // exited normally, within the timeout
    QString problem;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The largest values of the program's /proc status seen while it ran, in
    // KiB; 0 when not watched.
    qint64 vmPeakKiB = 0;
    qint64 vmHwmKiB = 0;
};

struct Launch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // Written to standard input, which is then closed. Without it standard
    // input stays open and is never written: a program reading it hangs.
    std::optional<QByteArray> input;
    // Address space limit (ulimit -v) in KiB; 0 for none.
    qint64 memoryLimitKiB = 0;
    // Stack size limit (ulimit -s) in KiB, which is also the stack that
    // glibc gives every new thread; 0 to leave it as it is.
    qint64 stackLimitKiB = 0;
    // File size limit (ulimit -f) in KiB, with SIGXFSZ ignored so that a write
    // past it fails as on a full disk; 0 for none.
    qint64 fileSizeLimitKiB = 0;
    bool watchMemory = false;
    int timeoutMs = defaultTimeoutMs;
};

inline QString describe(const Run &run)
{
    return run.problem + QStringLiteral("\n--- standard output:\n") + visible(run.out.left(4000))
        + QStringLiteral("\n--- standard error:\n") + visible(run.err.left(4000));
}

inline qint64 statusValueKiB(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

inline Run runProgram(const Launch &launch)
{
    Run run;
    QProcess process;
    process.setWorkingDirectory(launch.workingDirectory);
    QString limits;
    if (launch.memoryLimitKiB > 0)
        limits += QStringLiteral("ulimit -v %1 && ").arg(launch.memoryLimitKiB);
    if (launch.stackLimitKiB > 0)
        limits += QStringLiteral("ulimit -s %1 && ").arg(launch.stackLimitKiB);
    // The shell counts -f in blocks of 512 bytes; an ignored signal stays
    // ignored across exec.
    if (launch.fileSizeLimitKiB > 0)
        limits += QStringLiteral("trap '' XFSZ && ulimit -f %1 && ").arg(launch.fileSizeLimitKiB * 2);
    if (!limits.isEmpty()) {
        // exec keeps the process id, so the limits and the watching both
        // apply to the program itself and not to a shell around it.
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments(
            QStringList{QStringLiteral("-c"), limits + QStringLiteral("exec \"$0\" \"$@\""), launch.program}
            + launch.arguments);
    } else {
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
    }
    process.start();
    if (!process.waitForStarted(launch.timeoutMs)) {
        run.problem = QStringLiteral("could not start %1: %2").arg(launch.program, process.errorString());
        return run;
    }
    if (launch.input) {
        process.write(*launch.input);
        process.closeWriteChannel();
    }

    const QString statusPath = QStringLiteral("/proc/%1/status").arg(process.processId());
    bool finished = false;
    if (launch.watchMemory) {
        // The peaks only grow, so the last reading before the end is the
        // closest; a short poll keeps it close.
        const int stepMs = 5;
        for (int waited = 0; waited < launch.timeoutMs && !finished; waited += stepMs) {
            QFile status(statusPath);
            if (status.open(QIODevice::ReadOnly)) {
                const QByteArray text = status.readAll();
                run.vmPeakKiB = qMax(run.vmPeakKiB, statusValueKiB(text, "VmPeak"));
                run.vmHwmKiB = qMax(run.vmHwmKiB, statusValueKiB(text, "VmHWM"));
            }
            finished = process.waitForFinished(stepMs);
        }
    } else {
        finished = process.waitForFinished(launch.timeoutMs);
    }

    if (!finished) {
        run.problem = QStringLiteral("still running after %1 s, killed").arg(launch.timeoutMs / 1000);
        if (!launch.input)
            run.problem += QStringLiteral(" (it may wait on standard input, which it must not read here)");
        process.kill();
        process.waitForFinished(launch.timeoutMs);
    } else if (process.exitStatus() != QProcess::NormalExit) {
        run.problem = QStringLiteral("crashed");
    } else {
        run.finished = true;
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// ---------------------------------------------------------------------------
// Files on disk.

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll()
                                          : QByteArray("<unreadable: ") + path.toUtf8() + ">";
}

// Every entry under dir with what identifies its state: a file's bytes, a
// link's target (never followed) or a mark for a directory.
inline QMap<QString, QByteArray> snapshot(const QDir &dir)
{
    QMap<QString, QByteArray> result;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink()) {
            result.insert(info.fileName(), "symlink to " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            result.insert(info.fileName(), "directory");
            const QMap<QString, QByteArray> inner = snapshot(QDir(info.filePath()));
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                result.insert(info.fileName() + QLatin1Char('/') + it.key(), it.value());
        } else {
            result.insert(info.fileName(), readFile(info.filePath()));
        }
    }
    return result;
}

// Leaves out the listed paths and everything below them.
inline QMap<QString, QByteArray> without(const QMap<QString, QByteArray> &entries,
                                         const QStringList &excluded)
{
    QMap<QString, QByteArray> kept;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        bool skip = false;
        for (const QString &path : excluded)
            skip = skip || it.key() == path || it.key().startsWith(path + QLatin1Char('/'));
        if (!skip)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

inline QString snapshotDifference(const QMap<QString, QByteArray> &before,
                                  const QMap<QString, QByteArray> &after)
{
    QStringList changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changes << QStringLiteral("created: ") + it.key();
        else if (before.value(it.key()) != it.value())
            changes << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes << QStringLiteral("removed: ") + it.key();
    }
    return changes.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Smile sheets. Every pixel comes from its coordinates and a seed through a
// mixing function, so that no two cells are alike and an icon cut from the
// wrong place cannot pass.

inline quint32 mixed(quint32 value)
{
    value ^= value >> 16;
    value *= 0x85ebca6bU;
    value ^= value >> 13;
    value *= 0xc2b2ae35U;
    value ^= value >> 16;
    return value;
}

inline QImage noiseSheet(const QSize &size, quint32 seed = 1)
{
    QImage sheet(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(sheet.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 hash = mixed(seed * 0x9e3779b9U + quint32(y) * quint32(size.width()) + quint32(x));
            line[x] = qRgba(int(hash & 0xFF), int((hash >> 8) & 0xFF), int((hash >> 16) & 0xFF),
                            int(64 + (hash >> 24) % 192));
        }
    }
    return sheet;
}

inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

inline QImage cellOf(const QImage &sheet, int index)
{
    const int side = sheet.width() / 16;
    return sheet.copy((index % 16) * side, (index / 16) * side, side, side);
}

// Empty when both hold the same pixels; compared as 32-bit ARGB.
inline QString pixelMismatch(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            if (a.pixel(x, y) != e.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(e.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return {};
}

inline QString iconName(int number)
{
    return QString::asprintf("%03d.png", number);
}

// Empty when icons 001.png ... of the pack hold the first count cells.
inline QString iconsMismatch(const QString &packPath, const QImage &sheet, int count)
{
    for (int k = 0; k < count; ++k) {
        const QString path = packPath + QLatin1Char('/') + iconName(k + 1);
        QImage icon;
        if (!icon.loadFromData(readFile(path), "PNG"))
            return QStringLiteral("no readable PNG icon ") + path;
        const QString mismatch = pixelMismatch(icon, cellOf(sheet, k));
        if (!mismatch.isEmpty())
            return path + QStringLiteral(": ") + mismatch;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Expected documents, with the name and every code already escaped, and
// documents read back.

inline QByteArray escaped(QByteArray text)
{
    return text.replace('&', "&amp;")
        .replace('>', "&gt;")
        .replace('<', "&lt;")
        .replace('"', "&quot;")
        .replace('\'', "&apos;");
}

inline QByteArray documentHead(const QByteArray &name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<icondef>\n"
           "    <meta>\n"
           "        <name>"
        + name
        + "</name>\n"
          "    </meta>\n";
}

// An icon entry up to its last text line, as a run that failed on the
// icon's file leaves it, and the rest of it.
inline QByteArray iconEntryStart(const QByteArrayList &texts)
{
    QByteArray entry = "    <icon>\n";
    for (const QByteArray &text : texts)
        entry += "        <text>" + text + "</text>\n";
    return entry;
}

inline QByteArray iconEntryEnd(int number)
{
    return "        <object mime=\"image/png\">" + iconName(number).toUtf8() + "</object>\n"
           "    </icon>\n";
}

inline QByteArray iconEntry(const QByteArrayList &texts, int number)
{
    return iconEntryStart(texts) + iconEntryEnd(number);
}

inline QByteArray documentOf(const QByteArray &name, const QList<QByteArrayList> &icons)
{
    QByteArray document = documentHead(name);
    for (int k = 0; k < icons.size(); ++k)
        document += iconEntry(icons.at(k), k + 1);
    return document + "</icondef>\n";
}

inline QStringList entriesOf(const QString &path)
{
    QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

struct IconEntry
{
    QStringList texts;
    QString object;
    QString mime;
};

struct IconDocument
{
    QString name;
    QList<IconEntry> icons;
    QString error; // empty when well-formed and laid out as an icon set
};

inline IconDocument parseIconDocument(const QByteArray &bytes)
{
    IconDocument document;
    QXmlStreamReader reader(bytes);
    const auto fail = [&](const QString &what) {
        if (document.error.isEmpty())
            document.error = QStringLiteral("%1 at line %2, column %3")
                                 .arg(what)
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber());
    };
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("icondef"))
        fail(QStringLiteral("no icondef root"));
    while (document.error.isEmpty() && reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("meta")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("name"))
                    document.name = reader.readElementText();
                else
                    fail(QStringLiteral("unexpected element in meta"));
            }
        } else if (reader.name() == QLatin1String("icon")) {
            IconEntry icon;
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("text") && icon.object.isEmpty()) {
                    icon.texts << reader.readElementText();
                } else if (reader.name() == QLatin1String("object")) {
                    icon.mime = reader.attributes().value(QLatin1String("mime")).toString();
                    icon.object = reader.readElementText();
                } else {
                    fail(QStringLiteral("unexpected element in icon"));
                }
            }
            document.icons << icon;
        } else {
            fail(QStringLiteral("unexpected element in icondef"));
        }
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        fail(reader.errorString());
    return document;
}

// Empty when the entries hold exactly the expected codes, numbered from 001.
inline QString entriesMismatch(const IconDocument &document, const QList<QStringList> &expected)
{
    if (document.icons.size() != expected.size())
        return QStringLiteral("%1 icon entries, expected %2").arg(document.icons.size()).arg(expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        const IconEntry &icon = document.icons.at(k);
        if (icon.object != iconName(k + 1) || icon.mime != QLatin1String("image/png"))
            return QStringLiteral("entry %1 names object %2 of type %3")
                .arg(k + 1)
                .arg(icon.object, icon.mime);
        if (icon.texts != expected.at(k))
            return QStringLiteral("entry %1 holds the codes [%2], expected [%3]")
                .arg(k + 1)
                .arg(icon.texts.join(QLatin1String("|")), expected.at(k).join(QLatin1String("|")));
    }
    return {};
}

// ---------------------------------------------------------------------------
// PNG pieces: enough to damage a file in a chosen place or to forge a header.

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFU;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return crc ^ 0xFFFFFFFFU;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

inline quint32 readBigEndian32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

inline const QByteArray &pngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

struct PngChunkPlace
{
    QByteArray type;
    qsizetype start = 0; // of the length field
    qsizetype dataStart = 0;
    qsizetype length = 0;
    qsizetype crcStart() const { return dataStart + length; }
};

// The chunks of a well-formed PNG file in order; empty when it is not one.
inline QList<PngChunkPlace> pngChunks(const QByteArray &png)
{
    QList<PngChunkPlace> chunks;
    if (!png.startsWith(pngSignature()))
        return {};
    qsizetype at = pngSignature().size();
    while (at + 12 <= png.size()) {
        PngChunkPlace chunk;
        chunk.start = at;
        chunk.length = readBigEndian32(png, at);
        chunk.type = png.mid(at + 4, 4);
        chunk.dataStart = at + 8;
        if (chunk.crcStart() + 4 > png.size())
            return {};
        chunks << chunk;
        at = chunk.crcStart() + 4;
    }
    return at == png.size() ? chunks : QList<PngChunkPlace>{};
}

inline std::optional<PngChunkPlace> firstChunk(const QByteArray &png, const QByteArray &type)
{
    for (const PngChunkPlace &chunk : pngChunks(png)) {
        if (chunk.type == type)
            return chunk;
    }
    return std::nullopt;
}

inline QByteArray flippedAt(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes.at(at) ^ 0x01);
    return bytes;
}

} // namespace e2e

#endif // BADINPUT_E2ESUPPORT_H
