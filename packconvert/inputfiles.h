#ifndef INPUTFILES_H
#define INPUTFILES_H

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <utility>
#include <vector>

// The files a run reads from. Nothing the run writes may land on one of them,
// whatever name leads there: the same path, a symbolic link or a hard link.
// Names are no help with hard links, so files are told apart by device and
// inode, as the file system itself does.
class InputFiles
{
public:
    InputFiles() = default;
    explicit InputFiles(const QStringList &paths);

    // True when path names an existing file that is one of the inputs.
    bool contains(const QString &path) const;

private:
    std::vector<std::pair<dev_t, ino_t>> identities;
};

#endif // INPUTFILES_H
