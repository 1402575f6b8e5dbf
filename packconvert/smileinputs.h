// SPDX-License-Identifier: MIT
#ifndef SMILEINPUTS_H
#define SMILEINPUTS_H

#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class QIODevice;
class ZipArchive;
struct CommandLine;

// Where a run's smile picture and smile list come from: plain files, or, for
// an input whose content is a ZIP archive (a client's jar), the entries that
// stand for smiles.png and smiles.txt in it. A picture taken from a jar
// brings its list along unless the command line names one.
class SmileInputs
{
public:
    explicit SmileInputs(const CommandLine &commandLine);
    ~SmileInputs();

    SmileInputs(const SmileInputs &) = delete;
    SmileInputs &operator=(const SmileInputs &) = delete;

    // Null when the picture is missing, unreadable or in no known format.
    QImage loadPicture();
    // Open for reading in text mode; nullptr when it cannot be opened.
    std::unique_ptr<QIODevice> openList();

    // The inputs as messages name them: the name as given, or
    // "client.jar!/images/smiles.png" for an entry of a jar.
    const QString &pictureName() const { return picture.shownName; }
    const QString &listName() const { return list.shownName; }
    // The files on disk the run reads from, the jars among them.
    QStringList filePaths() const { return {picture.path, list.path}; }

private:
    struct Source
    {
        QString path;
        bool inArchive = false;
        std::optional<QString> entry;
        QString shownName;
    };

    Source sourceFor(const QString &path, const QString &smileFile);
    ZipArchive *archiveAt(const QString &path);

    std::map<QString, std::unique_ptr<ZipArchive>> archives;
    Source picture;
    Source list;
};

#endif // SMILEINPUTS_H
