// SPDX-License-Identifier: MIT
#ifndef PACKDIRECTORY_H
#define PACKDIRECTORY_H

#include "inputs/inputfile.h"
#include "process/unfinishedfiles.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

// Paths of the pack's files, with native separators, the name taken
// literally: it is concatenated, never scanned for place markers.
QString documentPath(const QString &packName);
QString iconPath(const QString &packName, int iconNumber);
// "icondef.xml"
QString documentFileName();

// Where a pack goes and how its files are written: the directory named by the
// pack name, icondef.xml and the numbered icons in it.
//
// Every file is replaced, never written through: whatever stands at its name
// (a symbolic link, a hard link shared with a backup, an old icon) is
// removed and a new file made in its place, so no file outside the pack and
// no other name of a file ever changes. The pack directory itself may be a
// link; the user named it.
//
// One run writes a pack at a time: the directory is locked while this object
// lives, and the lock goes with the process, however it ends. The inputs of
// the run are never replaced: a file of the pack whose name leads to one of
// them (the same file, found by device and inode, so also under another case
// on a file system that folds case, or as a hard link) is refused.
class PackDirectory
{
public:
    // Makes the directory (one level, no parents) unless it is there, opens
    // and locks it. Whether that worked, open() tells.
    PackDirectory(const QString &packName, const QList<FileIdentity> &inputs);
    ~PackDirectory();

    PackDirectory(const PackDirectory &) = delete;
    PackDirectory &operator=(const PackDirectory &) = delete;

    enum class State { Ready, Unopenable, Busy };
    // Ready, or why not, with *error saying why in the system's words.
    State state(QString *error) const;
    // What an unopenable pack failed at: the directory when it could not be
    // made, otherwise the document, which then cannot be made in it.
    QString unopenablePath() const { return notMade ? name : documentPath(); }

    const QString &packName() const { return name; }
    QString documentPath() const { return ::documentPath(name); }
    QString iconPath(int iconNumber) const { return ::iconPath(name, iconNumber); }

    // Whether the file of that name in the pack is one of the run's inputs,
    // which are never replaced; *error then says so.
    bool standsOnInput(const QString &fileName, QString *error = nullptr) const;
    // Opens the file object on the document, made as a new file, for
    // writing; false, with *error saying why, when it cannot be made.
    bool createDocument(QFile &document, QString *error) const;
    // Writes the bytes as a new file for the icon; false, with *error saying
    // why, unless the create, every write and the close succeeded. A failed
    // icon leaves no file behind.
    bool writeIcon(int iconNumber, const QByteArray &png, QString *error = nullptr) const;

    // Numbers of the icon files in the directory above lastIcon, by their
    // names ("061.png"), in ascending order: an earlier pack's, when a pack
    // of fewer icons goes into its directory.
    QList<int> iconsAbove(int lastIcon) const;

private:
    int createFile(const QString &fileName, UnfinishedFile kind, QString *error) const;

    QString name;
    int directory = -1;
    int openError = 0;
    bool notMade = false; // the directory was not there and could not be made
    bool busy = false;    // another run holds the directory's lock
    // Inputs on the directory's file system: only those can stand in it.
    QList<FileIdentity> nearInputs;
};

#endif // PACKDIRECTORY_H
