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
struct Failure
{
    Outcome outcome;
    QString file;
    QString reason;
};

// What a step of the run gives: its value, or the Failure that kept it from
// being made, built where the failure was seen. A step below the point where
// the outcome and the file are known fills in what it knows; the caller that
// knows the rest completes it with Failure's fields.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : content(std::in_place_index<0>, std::move(value)) { }
    Result(Failure failure) : content(std::in_place_index<1>, std::move(failure)) { }

    bool ok() const { return content.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &operator*() { return std::get<0>(content); }
    const T &operator*() const { return std::get<0>(content); }
    T *operator->() { return &std::get<0>(content); }
    const T *operator->() const { return &std::get<0>(content); }

    const Failure &failure() const { return std::get<1>(content); }
    Failure &failure() { return std::get<1>(content); }

private:
    std::variant<T, Failure> content;
};

// A failure seen below the point where the outcome and the file are known:
// its reason alone, for the caller to complete.
inline Failure because(const QString &reason)
{
    return Failure{Outcome::PictureUnreadable, QString(), reason};
}

#endif // OUTCOME_H
