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

} // namespace support

#endif // TESTS_JARSUPPORT_H
