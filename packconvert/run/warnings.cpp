// SPDX-License-Identifier: MIT
#include "run/warnings.h"

#include "counted.h"
#include "filename.h"
#include "inputs/decodedpicture.h"
#include "inputs/smileinputs.h"
#include "pack/cellgrid.h"
#include "pack/iconsetdocument.h"
#include "pack/packdirectory.h"
#include "pack/packname.h"
#include "pack/packwriter.h"
#include "run/commandline.h"
#include "xmltext.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

namespace {

// Ranges of lines named at most in one warning: a broken list would
// otherwise fill the screen.
const int rangesShown = 5;

// A cell of one colour all over, as the unused cells after a sheet's last
// face are: leaving it out loses nothing.
bool isBlank(const QImage &picture, const QRect &cell)
{
    // The whole ARGB value is compared with the top-left pixel's, so a cell of one colour whose
    // opacity varies is not blank. The cell must lie inside the picture, as QImage::pixel gives no
    // usable value outside it.
    const QRgb first = picture.pixel(cell.topLeft());
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <=
    // here: a 20-pixel cell at the top runs from row 0 to row 19.
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (picture.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

// Stops at the first pixel that shows: a face is found within its first rows.
bool isFullyTransparent(const QImage &picture, const QRect &cell)
{
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Any opacity above zero counts as showing, even 1 of 255, so a nearly invisible face
            // draws no warning.
            if (qAlpha(picture.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

// lastConverted is a count of icons, while cells are numbered from 0, so it is also the index of
// the first cell without a line: after 30 icons, cells 0 to 29 are done and the search starts at
// 30. When it reaches the cell count, the loop does not run and the result is 0.
int drawnCellsAfter(const QImage &picture, int lastConverted)
{
    int drawn = 0;
    for (int index = lastConverted; index < cellCountOf(picture); ++index) {
        const QRect cell = cellRectOf(picture, index);
        if (!isBlank(picture, cell))
            ++drawn;
    }
    return drawn;
}

// Joins the numbers kept and says how many were not: shown may hold just the first few, while
// total counts them all. With 3 and 17 shown of a total of 5 the text is "3, 17 and 3 more"; with
// a total of 2 it is "3, 17". iconNumbers uses it for icon numbers as well.
QString lineNumbers(const QList<int> &shown, int total)
{
    QStringList numbers;
    for (const int line : shown)
        numbers.append(QString::number(line));
    QString text = numbers.join(QLatin1String(", "));
    if (total > shown.size())
        text += QObject::tr(" and %1 more").arg(total - shown.size());
    return text;
}

// "3, 21 to 30 and 4 more lines" for ascending line numbers.
QString lineRanges(const QList<int> &lines)
{
    QStringList ranges;
    int linesShown = 0;
    for (qsizetype start = 0; start < lines.size() && ranges.size() < rangesShown;) {
        qsizetype end = start;
        // The bound is tested before at(), which must not be asked for an entry past the end. A
        // run grows only while the next number is exactly one higher, so an unsorted list would
        // fall apart into single lines.
        while (end + 1 < lines.size() && lines.at(end + 1) == lines.at(end) + 1)
            ++end;
        ranges << (end == start ? QString::number(lines.at(start))
                                : QObject::tr("%1 to %2").arg(lines.at(start)).arg(lines.at(end)));
        linesShown += int(end - start + 1);
        start = end + 1;
    }
    // What is left over is counted in lines, not in ranges. For 1, 3, 5, 7, 9, 11, 12 the five
    // ranges cover five lines, and the text ends in " and 2 more lines" though those two would
    // have made one range.
    QString text = ranges.join(QLatin1String(", "));
    if (linesShown < lines.size())
        text += counted(" and %n more line", " and %n more lines", lines.size() - linesShown);
    return text;
}

// Measures what the grid of square cells leaves uncovered at the right and at the bottom. The two
// checks are independent, so a picture may get both warnings, one, or none.
void addGridWarnings(QStringList &warnings, const QImage &picture)
{
    const int side = iconSideOf(picture);
    // With 16 cells of 20 pixels to a row, a picture 330 pixels wide is covered up to 320, and 10
    // columns are left.
    const int columnsLeft = picture.width() - cellsPerRow * side;
    if (columnsLeft > 0)
        warnings << QObject::tr("the picture is %1 pixels wide, not a multiple of 16: its cells are %2, "
                                "and %3")
                        .arg(QString::number(picture.width()),
                             counted("%n pixel wide", "%n pixels wide", side),
                             counted("the last pixel column was left out",
                                     "the last %n pixel columns were left out", columnsLeft));
    // Rows are as high as the cells are wide, so the height is divided by the same side, which
    // must not be zero. At a side of 20, a height of 50 holds two rows and leaves 10 pixel rows.
    const int rowsLeft = picture.height() % side;
    if (rowsLeft > 0)
        warnings << QObject::tr("the picture is %1 pixels high, which is no whole number of %2-pixel "
                                "rows: %3")
                        .arg(QString::number(picture.height()), QString::number(side),
                             counted("the last pixel row was left out",
                                     "the last %n pixel rows were left out", rowsLeft));
}

// Compares the icons made with the cells there are. Either the list ended first and cells are
// left, or the cells ran out and lines may be left; one call reports at most one of the two.
void addLeftOverWarnings(QStringList &warnings, const QImage &picture, const ConversionReport &report,
                         const ListTail &tail)
{
    const int cells = cellCountOf(picture);
    if (report.iconsConverted < cells) {
        // Unused cells alone are no reason to warn: a sheet with 32 cells and 30 lines passes
        // silently when its last two cells are blank, and is reported with 1 cell when one of them
        // is drawn.
        if (const int drawn = drawnCellsAfter(picture, report.iconsConverted))
            warnings << QObject::tr("the picture has room for %1 but the list has %2: %3")
                            .arg(counted("%n icon", "%n icons", cells),
                                 counted("%n line", "%n lines", report.iconsConverted),
                                 counted("%n cell with a picture in it after the last line was left out",
                                         "%n cells with a picture in them after the last line were left out",
                                         drawn));
        // Leaves also when no drawn cell was found: the list ran out before the cells did, so
        // there is no surplus of lines to report.
        return;
    }
    if (const qint64 extra = tail.lines)
        warnings << (tail.complete
                         ? counted("the list has %n line more than the picture has cells: line %1 was not "
                                   "converted",
                                   "the list has %n lines more than the picture has cells: lines %1 on were "
                                   "not converted",
                                   extra)
                         : counted("the list has at least %n line more than the picture has cells: lines %1 "
                                   "on were not converted",
                                   "the list has at least %n lines more than the picture has cells: lines "
                                   "%1 on were not converted",
                                   extra))
                        .arg(cells + 1);
}

// Lines whose codes lead to an icon that shows nothing: the list goes on
// after the sheet's last face, or its lines do not match the cells. Lines
// without a code are left out; a gap in the sheet may have one.
void addTransparentCellWarnings(QStringList &warnings, const QImage &picture, const ConversionReport &report)
{
    // Without an alpha channel every pixel is opaque, so the walk over all the cells can be
    // spared.
    if (!picture.hasAlphaChannel())
        return;
    QList<int> lines;
    // Cells are numbered from 0 and lines from 1. The lookup of the line comes before the pixel
    // test, so cells whose line has no code are never scanned. The numbers are gathered in
    // ascending order, which lineRanges relies on.
    for (int index = 0; index < report.iconsConverted; ++index) {
        const int line = index + 1;
        if (!report.linesWithoutCodes.contains(line)
            && isFullyTransparent(picture, cellRectOf(picture, index)))
            lines << line;
    }
    if (lines.isEmpty())
        return;
    // The number of lines picks the singular or plural wording; %1 is then filled with the ranges,
    // so a long stretch of lines stays short on the screen.
    warnings << counted("line %1 of the list gives codes to a cell that is fully transparent: its icon "
                        "shows nothing",
                        "lines %1 of the list give codes to cells that are fully transparent: their icons "
                        "show nothing",
                        lines.size())
                    .arg(lineRanges(lines));
}

// Where a converted copy of the list goes: beside a plain list, in the
// current directory for one taken out of a jar.
QString convertedListName(const ListOrigin &origin, const QString &suffix)
{
    // With the suffix "-utf8.txt", "packs/smiles.txt" becomes "packs/smiles-utf8.txt", and a jar's
    // entry "faces/smiles.txt" becomes "smiles-utf8.txt". A bare "smiles.txt" has the path ".",
    // and cleanPath drops the "./" this puts in front. The suffix also keeps the result's name
    // apart from the source's: a shell empties the target of ">" before the command reads, so one
    // name for both would lose the list.
    const QFileInfo file(origin.entry.isEmpty() ? origin.file : origin.entry);
    const QString converted = (origin.entry.isEmpty() ? file.path() + QLatin1Char('/') : QString())
        + file.completeBaseName() + suffix;
    return QDir::cleanPath(converted);
}

// A command that turns the list into UTF-8 from `encoding` and the run that
// takes the result: a list inside a jar is taken out on the way.
QString conversionCommands(const ListOrigin &origin, const QString &encoding)
{
    // The same target is used twice, as the output of the conversion and as the list of the
    // suggested run, so the two commands fit together when pasted. File names pass through
    // shellWord; the encoding goes in as it is and must be a plain word.
    const QString target = convertedListName(origin, QStringLiteral("-utf8.txt"));
    const QString iconv = QStringLiteral("iconv -f %1 -t UTF-8").arg(encoding);
    const QString command = origin.entry.isEmpty()
        ? QStringLiteral("%1 %2 > %3").arg(iconv, shellWord(origin.file), shellWord(target))
        : QStringLiteral("unzip -p %1 %2 | %3 > %4")
              .arg(shellWord(origin.file), shellWord(origin.entry), iconv, shellWord(target));
    // One arg() call with several strings fills all places in a single pass. Chained calls would
    // search the text already put in, and a file name holding "%2" would be taken for a place to
    // fill.
    return QObject::tr("%1, then name it second: packconvert %2 %3")
        .arg(command, shellWord(origin.pictureArgument), shellWord(target));
}

QString encodingName(QStringConverter::Encoding encoding)
{
    return QString::fromLatin1(QStringConverter::nameForEncoding(encoding));
}

// The guess is said, as a list that only looks like UTF-16 would come out
// wrong; the warning names what it was taken for.
void addUnmarkedUtf16Warning(QStringList &warnings, const PackFacts &facts)
{
    if (facts.listUtf16WithoutMark)
        warnings << QObject::tr("the list was read as %1: the list has no byte-order mark, but its NUL bytes "
                                "and line ends are those of %1")
                        .arg(encodingName(facts.listEncoding));
}

// The system reads a list one line per LF: a list whose lines end in CR
// alone (saved on the old Mac OS) is one line of codes run together.
void addCrLineEndWarning(QStringList &warnings, const PackFacts &facts, const ListOrigin &origin)
{
    // Zero or less stands for no such line. A line beyond the last icon made was not converted, so
    // it spoiled nothing in the pack and is passed over.
    const qint64 line = facts.firstLineWithInnerCr;
    if (line <= 0 || line > facts.report.iconsConverted)
        return;
    const QString target = convertedListName(origin, QStringLiteral("-lf.txt"));
    // The doubled backslashes leave \r and \n in the printed command, where the single quotes keep
    // the shell from touching them and tr itself reads them as CR and LF.
    const QString tr = QStringLiteral("tr '\\r' '\\n'");
    // tr takes no file argument and reads standard input only, hence the "<" here, where iconv is
    // given the file's name.
    const QString command = origin.entry.isEmpty()
        ? QStringLiteral("%1 < %2 > %3").arg(tr, shellWord(origin.file), shellWord(target))
        : QStringLiteral("unzip -p %1 %2 | %3 > %4")
              .arg(shellWord(origin.file), shellWord(origin.entry), tr, shellWord(target));
    warnings << QObject::tr("line %1 of the list holds carriage returns within it, as lists saved on the old "
                            "Mac OS end their lines; lines end at a line feed only, so its codes ran "
                            "together: convert the line ends with %2, then name it second: packconvert %3 %4")
                    .arg(QString::number(line), command, shellWord(origin.pictureArgument),
                         shellWord(target));
}

// Collects up to three warnings about how the list was read. The first two stand on their own;
// bytes that made no character get one wording out of three, chosen by how the encoding was found.
void addEncodingWarnings(QStringList &warnings, const PackFacts &facts, const ListOrigin &origin)
{
    addUnmarkedUtf16Warning(warnings, facts);
    addCrLineEndWarning(warnings, facts, origin);
    const qint64 undecodable = facts.firstUndecodableLine;
    if (undecodable <= 0 || undecodable > facts.report.iconsConverted)
        return;
    // This case must come before the test for UTF-8: a list guessed to be UTF-16 is not UTF-8
    // either, and would otherwise be told of a byte-order mark it does not have.
    if (facts.listUtf16WithoutMark) {
        warnings << QObject::tr(
                        "line %1 of the list holds bytes that make no character in %2, which the list "
                        "was read as (is the list damaged?): they were written as U+FFFD")
                        .arg(QString::number(undecodable), encodingName(facts.listEncoding));
        return;
    }
    if (facts.listEncoding != QStringConverter::Utf8) {
        warnings << QObject::tr("line %1 of the list holds bytes that make no character in the encoding its "
                                "byte-order mark names (is the list damaged?): they were written as U+FFFD")
                        .arg(undecodable);
        return;
    }
    // What remains was read as UTF-8, the one case where another code page is a likely cause, so
    // only this wording carries a conversion command. CP1251 is an example, not something detected
    // in the list.
    warnings << QObject::tr("line %1 of the list holds bytes that are no UTF-8 (is the list saved in "
                            "another code page?): they were written as U+FFFD; iconv converts such a "
                            "list, e.g. for the Cyrillic code page of Windows: %2")
                    .arg(QString::number(undecodable), conversionCommands(origin, QStringLiteral("CP1251")));
}

// The checks are independent and may all warn. The first names only the lines the report kept and
// leaves lineNumbers to say how many more there are; the last names the first ill-formed line
// alone.
void addTextWarnings(QStringList &warnings, const QString &packName, const ConversionReport &report)
{
    if (report.unholdableLineCount > 0)
        warnings << counted("characters that XML cannot hold were written as U+FFFD in line %1 of the list",
                            "characters that XML cannot hold were written as U+FFFD in lines %1 of the list",
                            report.unholdableLineCount)
                        .arg(lineNumbers(report.firstUnholdableLines, report.unholdableLineCount));
    if (holdsCharacterXmlCannotHold(packName))
        warnings << QObject::tr("characters that XML cannot hold were written as U+FFFD in the pack name");
    if (report.firstIllFormedLine > 0)
        warnings << QObject::tr("with -up, line %1 of the list makes icondef.xml ill-formed")
                        .arg(report.firstIllFormedLine);
}

// A code as a warning shows it: a character XML cannot hold, or any other
// control character, as U+FFFD, as escaping writes it into the document, so
// that no code plays tricks with the terminal.
QString shownCode(const QString &code)
{
    // Works on a copy, so the code in the report stays as it was. Each unit is replaced by exactly
    // one, which keeps the positions valid during the loop.
    QString shown = code;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const char16_t unit = shown.at(at).unicode();
        // TAB, LF, CR and the range 0x7F to 0x9F are tested separately because XML 1.0 allows
        // them, so the XML test alone would let them through to the terminal. A code "a", TAB, "b"
        // is shown with U+FFFD in the middle.
        if (isUnitXmlCannotHold(shown, at) || unit == u'\t' || unit == u'\n' || unit == u'\r'
            || (unit >= 0x7F && unit <= 0x9F))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

// "3 and 17", "3, 17 and 20", "3, 17, 20, 31, 40 and 2 more" (ascending).
QString iconNumbers(const QList<int> &shown, int total)
{
    // When some icons are not named, the closing words are "and N more", which lineNumbers already
    // writes. Otherwise the last number gets the "and".
    if (total > shown.size())
        return lineNumbers(shown, total);
    // Expects at least two numbers: an empty list has no last one, and a single one would leave
    // nothing before the "and". For 3, 17, 20 the parts are "3, 17" and " and 20". Passing the
    // shortened list's own size as the total keeps lineNumbers from adding "more".
    const QList<int> allButLast = shown.first(shown.size() - 1);
    return lineNumbers(allButLast, int(allButLast.size())) + QObject::tr(" and %1").arg(shown.last());
}

// A client finds an icon by its code, so a code given to two icons shows
// only the first of them.
void addSharedCodeWarnings(QStringList &warnings, const ConversionReport &report)
{
    // Each code the report kept gets a warning of its own. The code and the numbers go in by one
    // arg() call, so a code that holds "%2" is shown as it is.
    for (const ConversionReport::SharedCode &shared : report.firstSharedCodes)
        warnings << QObject::tr("the code %1 stands for icons %2: a client takes the first")
                        .arg(shownCode(shared.code), iconNumbers(shared.icons, shared.iconCount));
    // The codes not named are summed up in one line: 8 shared codes of which 5 were kept give "3
    // more codes".
    if (const int more = report.sharedCodeCount - int(report.firstSharedCodes.size()); more > 0)
        warnings << counted(
            "%n more code stands for more than one icon: a client takes the first",
            "%n more codes stand for more than one icon each: a client takes the first of each", more);
}

// Codes parted by blanks where a TAB belongs make one code, blanks and all.
void addBlankPartedWarning(QStringList &warnings, const ConversionReport &report)
{
    if (report.blankPartedLineCount > 0)
        warnings << counted(
                        "line %1 of the list holds no TAB but runs of blanks between its codes: it was read "
                        "as one code, blanks and all; codes are parted by TAB",
                        "lines %1 of the list hold no TAB but runs of blanks between their codes: each was "
                        "read as one code, blanks and all; codes are parted by TAB",
                        report.blankPartedLineCount)
                        .arg(lineNumbers(report.firstBlankPartedLines, report.blankPartedLineCount));
}

// Icons of an earlier pack beyond this one's last (their numbers,
// ascending) stand beside a document that does not list them.
QStringList earlierIconWarnings(const QList<int> &earlier)
{
    if (earlier.isEmpty())
        return {};
    // Only the two ends are named, which works because the list is ascending. The count in the
    // sentence tells how many files there are, also where numbers between the ends are missing.
    const QString range = earlier.size() == 1
        ? iconFileName(earlier.first())
        : QObject::tr("%1 to %2").arg(iconFileName(earlier.first()), iconFileName(earlier.last()));
    return {counted("the pack directory still holds %n icon file of an earlier pack (%1), which icondef.xml "
                    "does not list; remove it, or convert into a new directory",
                    "the pack directory still holds %n icon files of an earlier pack (%1), which icondef.xml "
                    "does not list; remove them, or convert into a new directory",
                    earlier.size())
                .arg(range)};
}

} // namespace

// Only words the warning and checks nothing: by the time a pack is written its own document is
// there, so the caller has to keep the answer holdsPack gave before.
QString replacedPackWarning(const QString &packName)
{
    return QObject::tr("%1 already held a pack (an icondef.xml): its document and the icons of the same "
                       "numbers were replaced by this one's")
        .arg(shownName(packName));
}

// Both facts come from the decoding, not from the pixels, so this needs no finished pack. A frame
// count of 0 or 1 says nothing.
QStringList pictureWarnings(const DecodedPicture &picture)
{
    QStringList warnings;
    if (picture.frames > 1)
        warnings
            << QObject::tr("the picture holds %1 frames: only the first was converted").arg(picture.frames);
    if (picture.turnAsked)
        warnings << QObject::tr("the picture asks to be shown turned or mirrored (its EXIF orientation): "
                                "its cells were cut as it is stored");
    return warnings;
}

// Needs the finished conversion's facts and the very picture the icons were cut from, as cell
// count and cell places are worked out from it again. The order of the calls is the order in which
// the user reads the warnings.
QStringList packWarnings(const QImage &picture, const QString &packName, const PackFacts &facts,
                         const ListOrigin &origin)
{
    QStringList warnings;
    addGridWarnings(warnings, picture);
    addLeftOverWarnings(warnings, picture, facts.report, facts.tail);
    addTransparentCellWarnings(warnings, picture, facts.report);
    addEncodingWarnings(warnings, facts, origin);
    addTextWarnings(warnings, packName, facts.report);
    addSharedCodeWarnings(warnings, facts.report);
    addBlankPartedWarning(warnings, facts.report);
    warnings << earlierIconWarnings(facts.earlierIcons);
    return warnings;
}

ListOrigin listOriginOf(const CommandLine &commandLine, const SmileInputs &inputs)
{
    ListOrigin origin;
    origin.pictureArgument = commandLine.pictureName;
    // With a picture from a jar and no list named, the list's file is that same jar, named by the
    // picture argument. In every other case it is listName, which may be a plain file or a jar.
    origin.file =
        inputs.pictureInArchive() && !commandLine.listNamed ? commandLine.pictureName : commandLine.listName;
    // The entry stays empty for a plain list, and that emptiness is what convertedListName and the
    // command builders go by to choose between reading a file and unpacking a jar.
    if (inputs.listInArchive())
        origin.entry = inputs.listEntryName();
    return origin;
}

QStringList argumentWarnings(const CommandLine &commandLine)
{
    QStringList warnings;
    for (const auto &[position, argument] : commandLine.ignoredArguments) {
        // "-up" gets its own wording, as it is a real option in the wrong place. In the other
        // branch the typed argument is filled in last, so that no later arg() can take a "%2"
        // within it for a place to fill.
        if (argument == QLatin1String("-up"))
            warnings << QObject::tr("argument %1, \"-up\", was left alone: -up counts only as the third of "
                                    "exactly three arguments")
                            .arg(position);
        else
            warnings << QObject::tr("argument %1, \"%2\", names nothing and was left alone (only \"-up\" may "
                                    "follow the two file names)")
                            .arg(position)
                            .arg(shownName(argument));
    }
    return warnings;
}

QStringList mixedJarWarnings(const CommandLine &commandLine, const SmileInputs &inputs)
{
    // Two jars can be mixed only when both inputs come out of one; a plain file on either side
    // ends the check.
    if (!inputs.pictureInArchive() || !inputs.listInArchive())
        return {};
    const QList<FileIdentity> files = inputs.identities();
    // Identities are compared rather than the names typed, so one jar named in two ways need not
    // look like two. The size test comes first because first() and last() need entries, and a
    // single identity leaves nothing to compare.
    if (files.size() < 2 || files.first() == files.last())
        return {};
    return {QObject::tr("the picture comes from %1 and the list from %2: this pack mixes two jars' packs; "
                        "to convert each jar, run packconvert once per jar, naming only that jar")
                .arg(shownName(commandLine.pictureName), shownName(commandLine.listName))};
}

// Asks about the document, not the directory, so a directory without one does not count as a pack.
// Through isThere, a link by the document's name counts even when it leads nowhere.
bool holdsPack(const QString &packName)
{
    return isThere(documentPath(packName));
}

bool isThere(const QString &packName)
{
    // exists() follows a link and is false when its target is missing, so isSymLink is asked as
    // well. The path may be any, not just a pack's: holdsPack passes the document's.
    const QFileInfo pack(packName);
    return pack.exists() || pack.isSymLink();
}

QStringList packNameWarnings(const QString &packName, bool directoryNew)
{
    QStringList warnings;
    if (hasBlankAtEnd(packName))
        warnings << QObject::tr("the pack name begins or ends with a blank, which was kept as typed: the "
                                "pack is in %1")
                        .arg(shellWord(packName));
    // Without directoryNew, a "~" directory that was there before would be reported on each run
    // into it. The "./" in front shows where the pack lies, and a shell given "./~/faces" leaves
    // the "~" alone, as it no longer begins the word.
    if (startsWithTilde(packName) && directoryNew)
        warnings << QObject::tr("the shell does not expand ~ at the prompt: the pack is in %1")
                        .arg(shownName(QStringLiteral("./") + packName));
    return warnings;
}
