// SPDX-License-Identifier: MIT
// What the Qt fuzz targets share: a Qt application like the program's, a pack
// directory in memory-backed storage, and oracle failures libFuzzer keeps.
#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// abort() is what libFuzzer treats as a crash: it saves the input as an
// artifact and stops, so a wrong result is never lost among passing runs.
[[noreturn]] inline void fail(const QString &what)
{
    std::fprintf(stderr, "\n==== fuzz oracle failure ====\n%s\n", what.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const QString &what)
{
    if (!ok)
        fail(what);
}

// Shows every character, so that two strings that differ only in invisible
// characters or in surrogates do not print alike.
inline QString visible(const QString &text)
{
    QString shown = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != '\\' && u != '"')
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return shown + QLatin1Char('"');
}

// Qt's warnings about broken pictures would fill the fuzzing log at
// thousands of inputs a second; FUZZ_QT_MESSAGES=1 shows them.
inline void dropQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

// The program runs inside a QCoreApplication (main.cpp); image plugins and
// text codecs are set up the same way here.
inline void startQt(const char *programName)
{
    static int argc = 1;
    static char name[64];
    std::snprintf(name, sizeof name, "%s", programName);
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const char *show = std::getenv("FUZZ_QT_MESSAGES");
    if (!show || !*show || *show == '0')
        qInstallMessageHandler(dropQtMessage);
}

// One directory for the whole run, in /dev/shm where there is one: the
// conversion writes PNG files on every input and a disk would slow it down.
// Removed at a normal exit; a crash leaves it, so scripts/fuzz.sh puts it
// under a directory of its own (FUZZ_WORK_BASE) that it removes. Named at
// random, so runs side by side never share it.
inline const QString &workDirectory()
{
    static const QString base = qEnvironmentVariableIsEmpty("FUZZ_WORK_BASE")
        ? (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath())
        : qEnvironmentVariable("FUZZ_WORK_BASE");
    static QTemporaryDir directory(base + QStringLiteral("/smileconvert-fuzz-XXXXXX"));
    static const QString path = directory.isValid()
        ? directory.path()
        : (fail(QStringLiteral("cannot make a work directory under ") + base), QString());
    return path;
}

// The pack directory; the program makes it before converting (packsetup.cpp).
inline const QString &packDirectory()
{
    static const QString path = [] {
        const QString pack = workDirectory() + QStringLiteral("/pack");
        if (!QDir().mkpath(pack))
            fail(QStringLiteral("cannot make the pack directory ") + pack);
        return pack;
    }();
    return path;
}

// The input's bytes as a file, for targets whose input the program reads
// from disk.
inline void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    const qint64 length = qint64(size);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
              && file.write(reinterpret_cast<const char *>(data), length) == length && file.flush(),
          QStringLiteral("cannot write ") + path);
}

// The numbered icon files are removed before every input so that a file left
// by an earlier input cannot pass for one this input wrote.
inline void removeIcons(const QString &pack, int upTo)
{
    for (int i = 1; i <= upTo; ++i)
        QFile::remove(pack + QStringLiteral("/%1.png").arg(i, 3, 10, QLatin1Char('0')));
}

} // namespace fuzz

#endif // FUZZSUPPORT_H
