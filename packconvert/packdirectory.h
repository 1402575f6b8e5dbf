// SPDX-License-Identifier: MIT
#ifndef PACKDIRECTORY_H
#define PACKDIRECTORY_H

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

// Paths of the pack's files, with native separators, the name taken
// literally: it is concatenated, never scanned for place markers.
QString documentPath(const QString &packName);
QString iconPath(const QString &packName, int iconNumber);

// Where a pack goes and how its files are written: the directory named by the
// pack name, icondef.xml and the numbered icons in it.
//
// Every file is replaced, never written through: whatever stands at its name
// (a symbolic link, a hard link shared with a backup, an old icon) is
// removed and a new file made in its place, so no file outside the pack and
// no other name of a file ever changes. The pack directory itself may be a
// link; the user named it.
//
// The inputs of the run are never touched: a file that would have the name
// an input really has (after following its links) counts as not writable.
// Hard links to an input need no care: replacing one leaves the input be.
class PackDirectory
{
public:
    // Makes the directory (one level, no parents) unless it is there, and
    // opens it. Failing here is not reported: the document's open tells.
    PackDirectory(const QString &packName, const QStringList &inputPaths);
    ~PackDirectory();

    PackDirectory(const PackDirectory &) = delete;
    PackDirectory &operator=(const PackDirectory &) = delete;

    const QString &packName() const { return name; }
    QString documentPath() const { return ::documentPath(name); }
    QString iconPath(int iconNumber) const { return ::iconPath(name, iconNumber); }

    // False when the file at that name would be one of the inputs.
    bool mayWriteDocument() const;
    // Writes the bytes as a new file for the icon; true only when the
    // create, every write and the close succeeded. A failed icon leaves no
    // file behind.
    bool writeIcon(int iconNumber, const QByteArray &png) const;

private:
    bool isInputName(const QString &fileName) const;

    QString name;
    int directory = -1;
    QSet<QString> inputNames; // inputs that live in the pack directory
};

// The pack's document file: opening it for writing removes whatever stands at
// its name first and refuses to follow a link that turns up in between.
class ReplacedFile : public QFile
{
public:
    using QFile::QFile;
    bool open(OpenMode mode) override;
};

#endif // PACKDIRECTORY_H
