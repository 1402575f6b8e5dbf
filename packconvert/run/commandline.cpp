// SPDX-License-Identifier: MIT
#include "run/commandline.h"

#include "filename.h"

#include <QObject>

namespace {
const QString helpSwitch = QStringLiteral("-h");
const QString longHelpSwitch = QStringLiteral("--help");
const QString versionSwitch = QStringLiteral("--version");
const QString escapingOffSwitch = QStringLiteral("-up");
} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine commandLine;
    commandLine.programName = arguments.value(0);
    const qsizetype count = arguments.size() - 1;

    // Like "-h", the long forms only count alone: anywhere else they are
    // names, as any other argument.
    if (count == 1 && (arguments.at(1) == helpSwitch || arguments.at(1) == longHelpSwitch)) {
        commandLine.helpWanted = true;
        commandLine.moreHelpWanted = arguments.at(1) == longHelpSwitch;
        return commandLine;
    }
    if (count == 1 && arguments.at(1) == versionSwitch) {
        commandLine.versionWanted = true;
        return commandLine;
    }
    // "-up" is a switch only where it cannot be mistaken for a file name:
    // alone, or after both names.
    commandLine.escapingOff = (count == 1 && arguments.at(1) == escapingOffSwitch)
        || (count == 3 && arguments.at(3) == escapingOffSwitch);
    if (count >= 1 && !(count == 1 && commandLine.escapingOff))
        commandLine.pictureName = arguments.at(1);
    if (count >= 2) {
        commandLine.listName = arguments.at(2);
        commandLine.listNamed = true;
    }
    for (int position = 3; position <= count; ++position) {
        if (!(position == 3 && count == 3 && commandLine.escapingOff))
            commandLine.ignoredArguments.append({position, arguments.at(position)});
    }
    return commandLine;
}

QStringList argumentsFromBytes(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << fileNameFromBytes(QByteArray(argv[index]));
    return arguments;
}
