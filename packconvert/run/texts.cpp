// SPDX-License-Identifier: MIT
#include "run/texts.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>

#include <algorithm>
#include <cstdio>

QTextStream console(stdout);

namespace {

// What the user sees on the console for a failure: its message, after the
// usage where the failure lies in what the command line named.
QString consoleMessage(const Failure &failure)
{
    switch (failure.outcome) {
    case Outcome::PictureUnreadable:
    case Outcome::ListUnopenable: return QObject::tr("Can't open file %1 for reading").arg(failure.file);
    case Outcome::PictureTooNarrow:
        return QObject::tr("Smile picture %1 is narrower than 16 pixels").arg(failure.file);
    case Outcome::PictureTooShort:
        return QObject::tr("Smile picture %1 is shorter than one cell").arg(failure.file);
    case Outcome::ListUnreadable: return QObject::tr("Can't read file %1").arg(failure.file);
    case Outcome::EmptyPackName: return QObject::tr("Name for smilepack can't be empty");
    case Outcome::UnusablePackName: return QObject::tr("Name for smilepack can't be used");
    case Outcome::DocumentUnopenable:
    case Outcome::PackBusy: return QObject::tr("Can't open file for writing\n");
    case Outcome::WriteFailed: return QObject::tr("Can't write file %1").arg(failure.file);
    case Outcome::Converted:
    case Outcome::HelpShown:
    case Outcome::OutputFailed: break;
    }
    return {};
}

bool failsOnCommandLine(Outcome outcome)
{
    return outcome == Outcome::PictureUnreadable || outcome == Outcome::PictureTooNarrow
        || outcome == Outcome::PictureTooShort || outcome == Outcome::ListUnopenable;
}

void writeLine(const QString &line)
{
    const QByteArray bytes = "packconvert: " + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// A file name as standard error shows it: as it is, unless it holds a control
// character (below U+0020, or U+007F), which would break the line or play
// tricks with the terminal; then in the shell's $'...' form (\n, \t, \r,
// \xHH, \' and \\), as coreutils quotes names, so that it can be pasted back.
QString quotedName(const QString &name)
{
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(name.cbegin(), name.cend(), control))
        return name;
    QString quoted = QStringLiteral("$'");
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'\n': quoted += QLatin1String("\\n"); break;
        case u'\t': quoted += QLatin1String("\\t"); break;
        case u'\r': quoted += QLatin1String("\\r"); break;
        case u'\'':
        case u'\\': quoted += QLatin1Char('\\') + c; break;
        default:
            quoted += control(c) ? QStringLiteral("\\x")
                    + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'))
                                 : QString(c);
        }
    }
    return quoted + QLatin1Char('\'');
}

void writeError(const QString &file, const QString &reason)
{
    writeLine(QStringLiteral("error: ") + quotedName(file) + QStringLiteral(": ") + reason);
}

} // namespace

void writeBanner()
{
    console << Qt::endl
            << QObject::tr("Kalvoq to Tuvren smile convertor\n"
                           "Turns a Kalvoq smile picture and smile list into a Tuvren icon set\n")
            << Qt::endl;
}

void printVersion()
{
    console << QStringLiteral("packconvert (smileconvert) " SMILECONVERT_VERSION) << Qt::endl;
}

void printUsage(const QString &programName)
{
    console << QObject::tr("To convert smiles from Kalvoq or Kalvoq MOD to Tuvren.\n\n"
                           "You have to extract form jar archive 2 files:\n"
                           "smiles.png and smiles.txt wich are located in images direcrory\n\n")
            << QObject::tr("\n\t %1 [smiles.png smiles.txt] [-up]\n").arg(programName)
            << QObject::tr("\n\t -up - turns off replasing of special symbols in xml (deprecated)\n\n");
}

std::optional<Failure> writePrompt()
{
    console << QObject::tr("Enter name for smilepack: ");
    return outputFailure();
}

void reportFailure(const QString &programName, const Failure &failure)
{
    if (failsOnCommandLine(failure.outcome))
        printUsage(programName);
    // A failure of standard output itself has nothing to add there.
    if (const QString message = consoleMessage(failure); !message.isEmpty())
        console << message << Qt::endl;
    writeError(failure.file, failure.reason);
}

void writeWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        writeLine(QStringLiteral("warning: ") + warning);
}

std::optional<Failure> outputFailure()
{
    console.flush();
    if (console.status() == QTextStream::Ok)
        return std::nullopt;
    return Failure{Outcome::OutputFailed, QObject::tr("standard output"),
                   console.device() ? console.device()->errorString() : QObject::tr("cannot be written")};
}
