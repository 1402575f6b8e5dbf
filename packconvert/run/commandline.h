// SPDX-License-Identifier: MIT
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the command line asks for. The first argument names the smile
// picture and the second the smile list, as the usage text shows them; a sole
// "-h", "--help", "--version" or "-up" names no file, and arguments after the
// second name nothing.
struct CommandLine
{
    QString programName;
    QString pictureName = QStringLiteral("smiles.png");
    QString listName = QStringLiteral("smiles.txt");
    // Whether the list's name came from the command line rather than the
    // default: a picture taken from a jar brings its own list otherwise.
    bool listNamed = false;
    bool helpWanted = false; // "-h" or "--help" alone
    // "--help" alone: after the usage, the lines of this program's own.
    bool moreHelpWanted = false;
    bool versionWanted = false; // "--version" alone
    // "-up": icon text codes go into the document without XML escaping.
    bool escapingOff = false;
    // Arguments after the two names that are no "-up" in its place: their
    // positions (from 1) and texts.
    QList<QPair<int, QString>> ignoredArguments;
};

// arguments holds the program name first, as QCoreApplication::arguments() does.
CommandLine parseCommandLine(const QStringList &arguments);

// The arguments as the process got them, each name's bytes kept (see
// fileNameFromBytes), where QCoreApplication::arguments() loses every byte
// that is no UTF-8.
QStringList argumentsFromBytes(int argc, const char *const *argv);

#endif // COMMANDLINE_H
