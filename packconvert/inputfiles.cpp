/*
 * Resolves each input path to its device and inode once, at construction, and later compares a
 * candidate path's pair with those kept. Paths that cannot be examined are left out, and such a
 * candidate matches nothing.
 */
#include "inputfiles.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace {

std::optional<std::pair<dev_t, ino_t>> identityOf(const QString &path)
{
    struct stat info {};
    // stat follows symbolic links, so a link yields its target's identity.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

} // namespace

InputFiles::InputFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (const auto identity = identityOf(path))
            identities.push_back(*identity);
    }
}

bool InputFiles::contains(const QString &path) const
{
    if (identities.empty())
        return false;
    const auto identity = identityOf(path);
    return identity
           && std::find(identities.begin(), identities.end(), *identity) != identities.end();
}
