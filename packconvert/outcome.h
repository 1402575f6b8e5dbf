// SPDX-License-Identifier: MIT
#ifndef OUTCOME_H
#define OUTCOME_H

#include <QString>

#include <utility>
#include <variant>

// How a run of packconvert ended; the program maps each outcome to its
// documented exit code, and the driver each failure to what the user sees.
enum class Outcome {
    Converted,          // the whole pack was written
    HelpShown,          // "-h" alone: usage text only
    PictureUnreadable,  // smile picture missing, unreadable, damaged or cut short
    PictureTooNarrow,   // narrower than 16 pixels: no whole cell
    PictureTooShort,    // lower than one cell: no whole row of cells
    ListUnopenable,     // smile list could not be opened
    ListUnreadable,     // smile list could not be read to its end, or a line is too long
    EmptyPackName,      // no name typed at the prompt
    UnusablePackName,   // NUL, no UTF-8, too long, or no directory of its own (., .., /)
    DocumentUnopenable, // icondef.xml could not be opened
    PackBusy,           // another run is writing the same pack
    WriteFailed,        // an icon or the document could not be written completely
    OutputFailed,       // standard output could not take the program's texts
};

// Why a run failed: the file concerned, as the run names it, and the reason
// in words (the system's, the archive library's, the image reader's, or ours).
// A reader of a device knows no name: it leaves the file to the one that
// opened the device.
struct Failure
{
    Outcome outcome;
    QString file;
    QString reason;
};

// Why a piece below the run's steps could not give what it was asked for,
// before anyone knows which input that is or what it means for the run: the
// reason in words, and whether a bound of ours refused it (a size or a count
// declared or read past the most the run takes) rather than damage or a
// failed read. The caller, which knows the input and its part in the run,
// makes the Failure of it.
struct Reason
{
    QString text;
    bool overBound = false;
};

// What a step gives: its value, or why it could not be made, seen where
// that happened: a Failure, whose outcome is known there, or a Reason from
// a piece that cannot know it.
template <typename T, typename Why = Failure>
class [[nodiscard]] Result
{
public:
    Result(T value) : content(std::in_place_index<0>, std::move(value)) { }
    Result(Why why) : content(std::in_place_index<1>, std::move(why)) { }

    bool ok() const { return content.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &operator*() { return std::get<0>(content); }
    const T &operator*() const { return std::get<0>(content); }
    T *operator->() { return &std::get<0>(content); }
    const T *operator->() const { return &std::get<0>(content); }

    const Why &failure() const { return std::get<1>(content); }
    Why &failure() { return std::get<1>(content); }

private:
    std::variant<T, Why> content;
};

// What a piece gives that reads without knowing what for.
template <typename T>
using Reasoned = Result<T, Reason>;

// A smile picture that cannot be read, said where that is seen; the reader
// of a device knows no name, and the one that opened it fills in the file.
inline Failure pictureUnreadable(const QString &reason)
{
    return Failure{Outcome::PictureUnreadable, QString(), reason};
}

#endif // OUTCOME_H
