// SPDX-License-Identifier: MIT
#ifndef SMILEINPUTS_H
#define SMILEINPUTS_H

#include "inputfile.h"

#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <memory>

class QIODevice;
class ZipArchive;
struct CommandLine;

// Where a run's smile picture and smile list come from: plain files, or, for
// an input whose content is a ZIP archive (a client's jar), the entries that
// stand for smiles.png and smiles.txt in it. A picture taken from a jar
// brings its list along unless the command line names one. Every input is
// opened once, a jar read once, however many smile files come from it.
class SmileInputs
{
public:
    explicit SmileInputs(const CommandLine &commandLine);
    ~SmileInputs();

    SmileInputs(const SmileInputs &) = delete;
    SmileInputs &operator=(const SmileInputs &) = delete;

    // Null, with problem() saying why, when the picture is missing,
    // unreadable, damaged, cut short or in no known format.
    QImage loadPicture();
    // Open for reading, owned here; nullptr, with problem() saying why, when
    // the list cannot be opened.
    QIODevice *openList();
    // Why the last load or open failed.
    const QString &problem() const { return lastProblem; }

    // The inputs as messages name them: the name as given, or
    // "client.jar!/images/smiles.png" for an entry of a jar.
    const QString &pictureName() const { return picture.shownName; }
    const QString &listName() const { return list.shownName; }
    bool pictureInArchive() const { return picture.archive != nullptr; }
    // The list is an entry of a jar, whose damage shows only at its end.
    bool listEndsWithCheck() const { return list.archive != nullptr; }
    // The files opened so far, jars among them.
    QList<FileIdentity> identities() const;

private:
    struct Source
    {
        QString shownName;
        InputFile *file = nullptr;
        ZipArchive *archive = nullptr; // for an entry of a jar
        QString entry;
    };

    bool openSource(Source &source, const QString &path, const QString &smileFile);
    InputFile *fileAt(const QString &path);
    ZipArchive *archiveIn(const QString &path, InputFile &file);

    std::map<QString, std::unique_ptr<InputFile>> files;
    std::map<QString, std::unique_ptr<ZipArchive>> archives;
    std::unique_ptr<QIODevice> listEntry;
    const QString pictureArgument;
    const QString listArgument;
    const bool listNamed;
    Source picture;
    Source list;
    QString lastProblem;
};

#endif // SMILEINPUTS_H
