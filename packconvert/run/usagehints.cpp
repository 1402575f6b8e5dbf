// SPDX-License-Identifier: MIT
#include "run/usagehints.h"

#include "filename.h"
#include "inputs/inputfile.h"
#include "inputs/smilepicture.h"
#include "run/commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

namespace {

// A regular file whose first bytes are a picture's; nothing else is opened
// to look (a FIFO would wait for a writer). Told by the signatures alone:
// asking the image library would load its format plugins in mid-run.
bool looksLikePicture(const QString &path)
{
    if (!isRegularFileAt(path))
        return false;
    const Reasoned<std::unique_ptr<QFile>> file = openInput(path);
    return file && startsLikePicture((*file)->peek(pictureSignatureBytes));
}

} // namespace

// The image reader calls the list only an unsupported format.
QString pictureOrderHint(const CommandLine &commandLine)
{
    if (!commandLine.listNamed || looksLikePicture(commandLine.pictureName)
        || !looksLikePicture(commandLine.listName))
        return {};
    return QObject::tr("; %1 is the picture, and the picture comes first: packconvert %2 %3")
        .arg(shownName(commandLine.listName), shellWord(commandLine.listName),
             shellWord(commandLine.pictureName));
}

QString listPictureHint(const CommandLine &commandLine)
{
    const QFileInfo picture(commandLine.pictureName);
    const QString besidePicture =
        picture.path() == QLatin1String(".") ? QString() : picture.path() + QLatin1Char('/');
    for (const QString &name :
         {picture.completeBaseName() + QStringLiteral(".txt"), QStringLiteral("smiles.txt")}) {
        const QString candidate = besidePicture + name;
        const QFileInfo list(candidate);
        if (isRegularFileAt(candidate) && list != QFileInfo(commandLine.listName)
            && !looksLikePicture(candidate))
            return QObject::tr("; %1 is the picture, and the list comes second: packconvert %2 %3")
                .arg(shownName(commandLine.pictureName), shellWord(commandLine.pictureName),
                     shellWord(candidate));
    }
    return {};
}

// The shell expands ~ and $HOME on a command line, never in what a program
// reads: a name typed that way names a directory nobody has, so the pack
// directory could not be made in it. The example is the name as the shell
// would have expanded it.
QString shellExpansionHint(const QString &packName, const Failure &failure)
{
    const bool looksExpandable = packName.startsWith(QLatin1Char('~')) || packName.contains(QLatin1Char('$'));
    if (!looksExpandable || failure.outcome != Outcome::DocumentUnopenable)
        return {};
    const QFileInfo pack(packName);
    if (pack.dir().exists())
        return {};
    QString expanded = packName;
    expanded.replace(QRegularExpression(QStringLiteral("^~(?=/|$)")), QDir::homePath());
    expanded.replace(QRegularExpression(QStringLiteral("\\$(HOME\\b|\\{HOME\\})")), QDir::homePath());
    const QString example =
        expanded == packName ? QString() : QObject::tr(" (%1, say)").arg(shownName(expanded));
    return QObject::tr("; the name is taken as typed, and the shell does not expand ~ or $HOME at the "
                       "prompt: type the directory's full path%1")
        .arg(example);
}

QString jarUpHint(const CommandLine &commandLine, bool pictureInJar)
{
    if (commandLine.listName != QLatin1String("-up") || !pictureInJar)
        return {};
    return QObject::tr("to use -up with a jar, name the jar twice: packconvert %1 %1 -up")
        .arg(shellWord(commandLine.pictureName));
}
