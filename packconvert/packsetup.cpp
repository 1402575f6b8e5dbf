#include "packsetup.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "iconsetdocument.h"
#include "inputfiles.h"
#include "xmlemitter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

QString askPackName()
{
    console << QObject::tr("Enter name for smilepack: ");
    console.flush();
    QTextStream input(stdin);
    return input.readLine();
}

void reportWriteFailure(const QString &path)
{
    console << QObject::tr("Can't write file %1").arg(path) << Qt::endl;
}

// Null when the document cannot be opened; the user has been told then.
std::unique_ptr<XmlEmitter> openDocument(QFile &documentFile)
{
    try {
        return std::make_unique<XmlEmitter>(&documentFile);
    } catch (const QString &message) {
        console << message << Qt::endl;
        return nullptr;
    }
}

// True when everything written through the emitter reached the file: the
// stream's last flush and the file's close are where a full disk shows.
bool closeDocument(std::unique_ptr<XmlEmitter> &emitter, QFile &documentFile)
{
    emitter.reset();
    documentFile.close();
    return documentFile.error() == QFileDevice::NoError;
}

} // namespace

QString documentPath(const QString &packName)
{
    // Concatenated, not formatted: the name must not be scanned for markers.
    return QDir::toNativeSeparators(packName + QLatin1String("/icondef.xml"));
}

Outcome writePack(const CommandLine &commandLine, const QImage &picture, QFile &listFile)
{
    const QString packName = askPackName();
    if (packName.isEmpty()) {
        // An empty name would put the pack into the root directory.
        console << QObject::tr("Name for smilepack can't be empty") << Qt::endl;
        return Outcome::EmptyPackName;
    }

    // Whether the directory was made or already there is not asked: opening
    // the document in it decides.
    QDir().mkdir(packName);
    const InputFiles inputs({commandLine.pictureName, commandLine.listName});
    QFile documentFile(documentPath(packName));
    if (inputs.contains(documentFile.fileName())) {
        reportWriteFailure(documentFile.fileName());
        return Outcome::WriteFailed;
    }
    std::unique_ptr<XmlEmitter> emitter = openDocument(documentFile);
    if (!emitter)
        return Outcome::DocumentUnwritable;

    emitter->breakAfterElement = true;
    writeDocumentHead(*emitter, packName);
    // The pack name above is escaped whatever the command line says.
    if (commandLine.escapingOff)
        emitter->escaping = false;

    QString listText = readSmileList(listFile);
    QTextStream list(&listText, QIODevice::ReadOnly);
    if (const std::optional<QString> failedIcon =
            convertSmiles(picture, list, *emitter, packName, inputs)) {
        reportWriteFailure(*failedIcon);
        return Outcome::WriteFailed;
    }

    writeDocumentEnd(*emitter);
    if (!closeDocument(emitter, documentFile)) {
        reportWriteFailure(documentFile.fileName());
        return Outcome::WriteFailed;
    }
    return Outcome::Converted;
}
