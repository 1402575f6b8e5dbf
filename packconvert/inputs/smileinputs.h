// SPDX-License-Identifier: MIT
#ifndef SMILEINPUTS_H
#define SMILEINPUTS_H

#include "inputs/decodedpicture.h"
#include "inputs/inputfile.h"
#include "outcome.h"

#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QIODevice;
class ZipArchive;

// Where a run's smile picture and smile list come from: plain files, or, for
// an input that is a ZIP archive (a client's jar, also one behind a shell
// stub), the entries that stand for smiles.png and smiles.txt in it. A
// picture taken from a jar brings its list along unless the command line
// names one. Every input is opened once, a jar opened once however many smile
// files come from it, and read in place where it can be rewound.
class SmileInputs
{
public:
    // The names as the command line gives them; listNamed says whether it
    // named the list, or the default stands.
    SmileInputs(const QString &pictureName, const QString &listName, bool listNamed);
    ~SmileInputs(); // holds files and jars: never copied

    // The picture; a failure naming it when it is missing, unreadable,
    // damaged, cut short or in no known format.
    Result<DecodedPicture> loadPicture();
    // The list open for reading, owned here; a failure naming it when it
    // cannot be opened, when its first bytes are a picture's, or when it is
    // an entry of a jar that inflates to more than maxListEntryBytes, which
    // is refused as a list not read.
    Result<QIODevice *> openList();

    // The inputs as messages name them: the name as given, or
    // "client.jar!/images/smiles.png" for an entry of a jar.
    const QString &pictureName() const { return picture.shownName; }
    const QString &listName() const { return list.shownName; }
    bool pictureInArchive() const { return picture.archive != nullptr; }
    // The list is an entry of a jar, whose damage shows only at its end.
    bool listInArchive() const { return list.archive != nullptr; }
    // The list's entry in its jar, as the jar names it; empty for a file.
    const QString &listEntryName() const { return list.entry; }
    // openList refused the list as the bytes of a picture.
    bool listIsPicture() const { return listPicture; }
    // The files opened so far, jars among them.
    QList<FileIdentity> identities() const;

private:
    struct Source
    {
        QString shownName;
        QFile *file = nullptr;
        ZipArchive *archive = nullptr; // for an entry of a jar
        QString entry;
    };

    std::optional<Reason> openSource(Source &source, const QString &path, const QString &smileFile);
    Reasoned<QFile *> fileAt(const QString &path);
    Reasoned<ZipArchive *> archiveIn(const QString &path, QFile &file, qint64 start);
    Result<DecodedPicture> pictureInJar();
    Result<QIODevice *> refusedIfPicture(QIODevice *device);

    std::map<QString, std::unique_ptr<QFile>> files;
    std::map<QString, std::unique_ptr<ZipArchive>> archives;
    std::unique_ptr<QIODevice> listEntry;
    const QString pictureArgument;
    const QString listArgument;
    const bool listNamed;
    Source picture;
    Source list;
    bool listPicture = false;
};

// The most a list entry of a jar is read to, inflated: real lists have some
// kilobytes, and a jar of a few kilobytes can inflate to gigabytes.
constexpr quint64 maxListEntryBytes = quint64(256) << 20;

#endif // SMILEINPUTS_H
