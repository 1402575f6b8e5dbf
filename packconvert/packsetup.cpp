#include "packsetup.h"

#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "iconsetdocument.h"
#include "xmlemitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The inputs that lie in the pack directory, where the pack could write over
// them: a list named icondef.xml or a picture named 001.png, say.
QStringList inputsInPack(const CommandLine &commandLine, const QString &packName)
{
    const QString packDirectory = QFileInfo(packName).canonicalFilePath();
    QStringList inputs;
    for (const QString &input : {commandLine.pictureName, commandLine.listName}) {
        const QFileInfo info(input);
        if (info.canonicalPath() == packDirectory)
            inputs.append(info.canonicalFilePath());
    }
    return inputs;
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
    const QStringList keptFiles = inputsInPack(commandLine, packName);
    QFile documentFile(documentPath(packName));
    if (keptFiles.contains(QFileInfo(documentFile).canonicalFilePath())) {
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

    QTextStream list(&listFile);
    if (const std::optional<QString> failedIcon =
            convertSmiles(picture, list, *emitter, packName, keptFiles)) {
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
