// SPDX-License-Identifier: MIT
// Jars made by the tests themselves, with libzip's writing API: the smile
// files of a client's jar stand in them wherever a test wants them.

#ifndef TESTS_JARSUPPORT_H
#define TESTS_JARSUPPORT_H

#include "e2esupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

namespace support {

struct JarEntry
{
    QString name;
    QByteArray data;
    bool deflated = true;
    // A compression method of libzip's (ZIP_CM_BZIP2, ...) in place of the above.
    zip_int32_t method = -1;
};
using JarEntries = QList<JarEntry>;

// The jar holding these entries in this order; empty when libzip refuses.
inline QByteArray jarOf(const JarEntries &entries)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("made.jar"));
    int code = ZIP_ER_OK;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return {};
    for (const JarEntry &entry : entries) {
        zip_source_t *source =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // Once added, the source belongs to the archive, and discarding the
        // archive frees it; before that it is still ours to free.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
        const zip_int32_t method = entry.method >= 0 ? entry.method
            : entry.deflated                         ? ZIP_CM_DEFLATE
                                                     : ZIP_CM_STORE;
        if (zip_set_file_compression(archive, zip_uint64_t(index), method, 0) != 0) {
            zip_discard(archive);
            return {};
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    return readFile(path);
}

// The jar with a ZIP64 end record and its locator put before its end
// record (which then says 0xFFFF entries, as ZIP64 writers do), declaring
// these counts: on this disk and in all. Only the declaration changes, so a
// jar of a few hundred bytes can claim millions of entries. The jar must
// carry no comment.
inline QByteArray withZip64EndRecord(const QByteArray &jar, quint64 onThisDisk, quint64 inAll)
{
    const auto littleEndian = [](quint64 value, int width) {
        QByteArray bytes;
        for (int i = 0; i < width; ++i)
            bytes += char(value >> (8 * i));
        return bytes;
    };
    const qsizetype endRecord = jar.size() - 22;
    const auto field = [&](qsizetype at, int width) {
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | quint8(jar.at(endRecord + at + i));
        return value;
    };
    const quint64 directorySize = field(12, 4);
    const quint64 directoryOffset = field(16, 4);
    const QByteArray zip64EndRecord = QByteArray("PK\x06\x06", 4) + littleEndian(44, 8) + littleEndian(45, 2)
        + littleEndian(45, 2) + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(onThisDisk, 8)
        + littleEndian(inAll, 8) + littleEndian(directorySize, 8) + littleEndian(directoryOffset, 8);
    const QByteArray locator = QByteArray("PK\x06\x07", 4) + littleEndian(0, 4)
        + littleEndian(quint64(endRecord), 8) + littleEndian(1, 4);
    QByteArray end = jar.mid(endRecord);
    end.replace(8, 4, QByteArray(4, char(0xFF)));
    return jar.left(endRecord) + zip64EndRecord + locator + end;
}

} // namespace support

#endif // TESTS_JARSUPPORT_H
