// SPDX-License-Identifier: MIT
#ifndef PACKDIRECTORY_H
#define PACKDIRECTORY_H

#include "inputs/inputfile.h"
#include "outcome.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// Paths of the pack's files, with native separators, the name taken
// literally: it is concatenated, never scanned for place markers.
QString documentPath(const QString &packName);
QString iconPath(const QString &packName, int iconNumber);

class DocumentFile;

// Told of each temporary name while it stands in a pack directory, so that
// whoever ends the process early (a signal) can remove it: the icon's in slot
// 0, the document's in slot 1. Only a file system without unnamed files
// (O_TMPFILE) needs temporary names. Set once, before any pack is written.
struct TemporaryNameWatch
{
    void (*standing)(int slot, int directory, const char *name) = nullptr;
    void (*gone)(int slot) = nullptr;
};
void watchTemporaryNames(const TemporaryNameWatch &watch);

// Where a pack goes and how its files are written: the directory named by the
// pack name, icondef.xml and the numbered icons in it.
//
// A file of the pack appears under its name only when it is whole, also when
// the run is killed: it is written under no name (or a temporary one, where
// the file system has no unnamed files) and then linked (or renamed) into
// place. Every file is replaced, never written through: whatever stands at
// its name (a symbolic link, a hard link shared with a backup, an old icon)
// is removed and the new file put in its place, so no file outside the pack
// and no other name of a file ever changes. The pack directory itself may be
// a link; the user named it.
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
    // and locks it. Whether that worked, readiness() tells.
    PackDirectory(const QString &packName, const QList<FileIdentity> &inputs);
    ~PackDirectory();

    PackDirectory(const PackDirectory &) = delete;
    PackDirectory &operator=(const PackDirectory &) = delete;

    // Nothing when the pack can be written. Otherwise the directory could
    // not be made or opened (DocumentUnopenable, naming the directory when it
    // could not be made, otherwise the document, which then cannot be made
    // in it; the system's reason), or another run is writing it (PackBusy).
    std::optional<Failure> readiness() const;

    const QString &packName() const { return name; }
    QString documentPath() const { return ::documentPath(name); }
    QString iconPath(int iconNumber) const { return ::iconPath(name, iconNumber); }

    // Whether the file of that name in the pack is one of the run's inputs,
    // which are never replaced.
    bool standsOnInput(const QString &fileName) const;
    // Removes the document an earlier pack left, before any icon of this one
    // replaces one of its icons. Fails as WriteFailed where the document is
    // one of the inputs, else as DocumentUnopenable.
    std::optional<Failure> removeEarlierDocument() const;
    // Opens the device on a new file for the document, under no name yet;
    // fails as DocumentUnopenable.
    std::optional<Failure> createDocument(DocumentFile &document) const;
    // Writes out what the device holds and puts the file in place as
    // icondef.xml; fails as WriteFailed unless every write, the placing and
    // the close succeeded. A failed document leaves no file.
    std::optional<Failure> placeDocument(DocumentFile &document) const;
    // A file written, not yet under its name: nothing of it is seen in the
    // pack until it is placed, and a discarded one leaves nothing behind.
    struct NewFile
    {
        int descriptor = -1;
        QByteArray temporaryName; // empty for a file under no name
    };
    // Writes the bytes as a new file for the icon and puts it in place;
    // fails as WriteFailed unless the create, every write, the placing and
    // the close succeeded. A failed icon leaves no file behind.
    std::optional<Failure> writeIcon(int iconNumber, const QByteArray &png) const;
    // The same in two steps, so that icons written side by side can be
    // placed in their order: the file written, then placed (or discarded).
    Result<NewFile> writeIconUnplaced(int iconNumber, const QByteArray &png) const;
    std::optional<Failure> placeIcon(int iconNumber, NewFile &file) const;
    void discardIcon(NewFile &file) const;
    // Whether writeIconUnplaced may be called on several threads at once,
    // beside the caller's other calls (each icon by one thread): files are
    // written under no name here, so no temporary name needs watching. The
    // answer may change only with the first file written where it was not
    // known yet.
    bool iconsMayBeWrittenTogether() const;

    // How many more files, up to wanted, could be open at once beside those
    // open now: counted by taking that many descriptors and giving them back.
    int descriptorsToSpare(int wanted) const;

    // Numbers of the icon files in the directory above lastIcon, by their
    // names ("061.png"), in ascending order: an earlier pack's, when a pack
    // of fewer icons goes into its directory.
    QList<int> iconsAbove(int lastIcon) const;

private:
    // Why they failed is in the system's words or ours.
    Reasoned<NewFile> createFile(const QString &fileName, int slot) const;
    std::optional<Reason> place(NewFile &file, const QString &fileName, int slot) const;
    void discard(NewFile &file, int slot) const;
    void learnLinking() const;
    bool unnamedFilesWork(int descriptor) const;

    QString name;
    int directory = -1;
    int openError = 0;
    bool notMade = false; // the directory was not there and could not be made
    bool busy = false;    // another run holds the directory's lock
    // How files under no name get theirs; learnt when the directory is
    // opened, or else with the first file.
    enum class Linking { Unknown, EmptyPath, ProcPath, TemporaryNames };
    mutable Linking linking = Linking::Unknown;
    // Inputs on the directory's file system: only those can stand in it.
    QList<FileIdentity> nearInputs;
};

#endif // PACKDIRECTORY_H
