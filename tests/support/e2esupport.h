// SPDX-License-Identifier: MIT
// packconvert end to end: the program's path (PACKCONVERT_PATH in the
// environment, which CTest sets), the sheets its cases lay out, the checks
// of a written pack, and the kinds of packconvert cases. Runs go through
// processsupport.h; sheets and documents come from their own headers.

#ifndef TESTS_E2ESUPPORT_H
#define TESTS_E2ESUPPORT_H

#include "documentsupport.h"
#include "picturesupport.h"
#include "processsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace support {

// ---------------------------------------------------------------------------
// Sheets on disk.

// A sheet drawn in a pixel format, saved in a file format, and read back to
// the same pixels; its cells all differ.
inline Setup sheetFile(const QString &name, const QImage &sheet, const QByteArray &fileFormat = "png")
{
    return [=](Context &context) {
        if (!cellsAllDiffer(sheet)) {
            qWarning("fixture: two cells of sheet %s are equal", qPrintable(name));
            return false;
        }
        const QString problem = saveSheet(sheet, context.dir.filePath(name), fileFormat);
        if (!problem.isEmpty())
            qWarning("fixture: %s", qPrintable(problem));
        return problem.isEmpty();
    };
}

// The small noise sheet of 32 cells most cases use.
inline const QSize smallSheet(64, 8);

inline Setup sheet(const QString &name, const QSize &size = smallSheet)
{
    return sheetFile(name, noiseSheet(size));
}

// ---------------------------------------------------------------------------
// Checks of a written pack.

// What a pack directory holds besides its icons.
enum class PackDocument { Written, NotWritten };

inline QString packEntriesMismatch(const QString &packPath, int icons, const QStringList &others = {},
                                   PackDocument document = PackDocument::Written)
{
    QStringList expected;
    if (document == PackDocument::Written)
        expected << QStringLiteral("icondef.xml");
    for (int k = 1; k <= icons; ++k)
        expected << iconName(k);
    expected << others;
    expected.sort();
    const QStringList actual = entriesOf(packPath);
    if (actual == expected)
        return {};
    return QStringLiteral("the pack holds %1 entries (%2 ...), expected %3 (%4 ...)")
        .arg(actual.size())
        .arg(actual.mid(0, 8).join(QLatin1String(", ")))
        .arg(expected.size())
        .arg(expected.mid(0, 8).join(QLatin1String(", ")));
}

// The one check of a written pack's files: icondef.xml (unless the document
// went elsewhere), icons 001.png on holding the first icons cells of the
// sheet, the files in others, and nothing else.
inline QString packFilesMismatch(const QString &packPath, const QImage &sheet, int icons,
                                 const QStringList &others = {},
                                 PackDocument document = PackDocument::Written)
{
    if (!QFileInfo(packPath).isDir())
        return QStringLiteral("no pack directory ") + packPath;
    const QString entries = packEntriesMismatch(packPath, icons, others, document);
    return entries.isEmpty() ? iconsMismatch(packPath, sheet, icons) : entries;
}

// The pack is exact: its document well-formed, of that name, its entries
// holding these codes (each as normalised, if asked), and its files as
// packFilesMismatch wants them.
inline QString packMismatch(const QString &packPath, const QString &name, const QList<QStringList> &codes,
                            const QImage &sheet,
                            const std::function<QString(const QString &)> &normalised = {})
{
    IconDocument document = parseIconDocument(readFile(packPath + QStringLiteral("/icondef.xml")));
    if (!document.error.isEmpty())
        return QStringLiteral("icondef.xml: ") + document.error;
    if (document.name != name)
        return QStringLiteral("pack name %1 in the document, expected %2").arg(document.name, name);
    if (normalised) {
        for (IconEntry &icon : document.icons) {
            for (QString &text : icon.texts)
                text = normalised(text);
        }
    }
    const QString entries = entriesMismatch(document, codes);
    return entries.isEmpty() ? packFilesMismatch(packPath, sheet, int(codes.size())) : entries;
}

// The pack holds exactly this document, the first icons cells of the sheet,
// and files it held before that are no part of it, as they were.
inline Check packHolds(const QString &pack, const QImage &sheet, const QByteArray &document, int icons,
                       const QMap<QString, QByteArray> &kept = {})
{
    return [=](const QDir &dir) -> QString {
        const QString packPath = dir.filePath(pack);
        const QString mismatch = bytesMismatch(readFile(packPath + QStringLiteral("/icondef.xml")), document);
        if (!mismatch.isEmpty())
            return QStringLiteral("icondef.xml: ") + mismatch;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            const QString changed =
                bytesMismatch(readFile(packPath + QLatin1Char('/') + it.key()), it.value());
            if (!changed.isEmpty())
                return it.key() + QStringLiteral(": ") + changed;
        }
        return packFilesMismatch(packPath, sheet, icons, kept.keys());
    };
}

// The pack holds these entries and no others: no empty file of a failed write.
inline Check packEntriesAre(const QString &pack, QStringList expected)
{
    expected.sort();
    return [=](const QDir &dir) -> QString {
        const QStringList actual = entriesOf(dir.filePath(pack));
        return actual == expected ? QString()
                                  : QStringLiteral("the pack holds ") + actual.join(QLatin1String(", "));
    };
}

// A run that failed leaves no document: an earlier pack's is removed before
// the first icon, and the run's own appears only when whole. Nor does a
// temporary name of the run's stay.
inline Check noDocumentLeft(const QString &pack)
{
    return [=](const QDir &dir) -> QString {
        const QStringList entries = entriesOf(dir.filePath(pack));
        if (entries.contains(QStringLiteral("icondef.xml")))
            return QStringLiteral("an icondef.xml was left");
        for (const QString &entry : entries) {
            if (entry.startsWith(QLatin1Char('.')))
                return QStringLiteral("a temporary file was left: ") + entry;
        }
        return {};
    };
}

// ---------------------------------------------------------------------------
// Kinds of packconvert cases.

// The program under test, as CTest hands it in.
inline const QString converterPath = qEnvironmentVariable("PACKCONVERT_PATH");

// Each kind starts a row that its setters finish (see Case), as in
//   refusedPack(setup).types("a/b\n").exits(3).says(documentUnopenableMessage)

// Refused on its inputs, before the prompt: the usage, then what the row
// says. Standard input stays open and unread.
inline Case refusedInput(const Setup &setup)
{
    return Case::of(setup).says(usageOf(converterPath));
}

// Refused after the prompt, having read the line the row types (standard
// input ends at once if it types none): the prompt, then what the row says.
inline Case refusedPack(const Setup &setup)
{
    return Case::of(setup).types(QByteArray()).says(namePrompt);
}

// Converts into the pack "faces", typed at the prompt, which the row checks.
inline Case converted(const Setup &setup)
{
    return Case::of(setup).types("faces\n").says(namePrompt).creates({QStringLiteral("faces")});
}
} // namespace support

#endif // TESTS_E2ESUPPORT_H
