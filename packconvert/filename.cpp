// SPDX-License-Identifier: MIT
#include "filename.h"

#include <algorithm>

namespace {

// Turns file names from raw bytes into QString and back, and renders them for messages and shell
// commands. Decoding steps through the bytes with characterLength and stores a byte that starts no
// character as a low surrogate standing alone; encoding finds those units again by asking both
// isEscapedByte and isLoneSurrogate. The two display functions share needsDollarQuotes and
// dollarQuoted, which apply the same pair of tests, so a change to the escape range affects
// decoding, encoding and display together.
constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 character at bytes[at], or 0 where none starts:
// overlong forms, surrogates and values past U+10FFFF are none.
qsizetype characterLength(const QByteArray &bytes, qsizetype at)
{
    // Positions past the end read as 0, which is no continuation byte, so a sequence cut short by
    // the end of the name fails the checks below.
    const auto byteAt = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes.at(k)) : uchar(0); };
    const uchar lead = byteAt(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // These bounds apply to the second byte only. Narrowing them after certain leads rejects E0 80
    // 80 (overlong) and ED A0 80 (the surrogate U+D800).
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byteAt(at + 1) < low || byteAt(at + 1) > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (!isContinuation(byteAt(at + k)))
            return 0;
    }
    return length;
}

bool isEscapedByte(char16_t c)
{
    // Bytes below 0x80 are characters by themselves and are never escaped, which leaves U+DC80 to
    // U+DCFF.
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF;
}

// What a terminal would act on rather than show, or what is no character.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The neighbour decides: U+1F480 is stored as D83D DC80, whose second half lies in the escape
// range but belongs to a real character.
bool isLoneSurrogate(const QString &name, qsizetype at)
{
    const QChar c = name.at(at);
    if (c.isHighSurrogate())
        return at + 1 >= name.size() || !name.at(at + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return at == 0 || !name.at(at - 1).isHighSurrogate();
    return false;
}

bool needsDollarQuotes(const QString &name)
{
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (needsEscape(name.at(at).unicode()) || isLoneSurrogate(name, at))
            return true;
    }
    return false;
}

QString hex(uint value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString dollarQuoted(const QString &name)
{
    QString quoted = QStringLiteral("$'");
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t c = name.at(at).unicode();
        if (c == u'\n')
            quoted += QLatin1String("\\n");
        else if (c == u'\t')
            quoted += QLatin1String("\\t");
        else if (c == u'\r')
            quoted += QLatin1String("\\r");
        else if (c == u'\'' || c == u'\\')
            quoted += QLatin1Char('\\') + QChar(c);
        else if (c < 0x20 || c == 0x7F)
            quoted += QStringLiteral("\\x") + hex(c, 2);
        else if (isEscapedByte(c) && isLoneSurrogate(name, at))
            quoted += QStringLiteral("\\x") + hex(c - escapeBase, 2);
        else if (needsEscape(c) || isLoneSurrogate(name, at))
            quoted += QStringLiteral("\\u") + hex(c, 4);
        else
            quoted += QChar(c);
    }
    return quoted + QLatin1Char('\'');
}

bool isPlainInShell(const QString &name)
{
    static const QString plainMarks = QStringLiteral("._/+,:@%=-");
    for (qsizetype at = 0; at < name.size(); ++at) {
        const QChar c = name.at(at);
        const bool plain =
            c.isLetterOrNumber() || plainMarks.contains(c) || (c == QLatin1Char('~') && at > 0);
        if (!plain)
            return false;
    }
    // An empty name needs quotes, or the word would vanish from the command.
    return !name.isEmpty();
}

} // namespace

QString fileNameFromBytes(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = characterLength(bytes, at);
        if (length == 0) {
            name += QChar(char16_t(escapeBase + uchar(bytes.at(at))));
            ++at;
        } else {
            name += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        }
    }
    return name;
}

QByteArray fileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    // Runs one step past the end so that the text after the last escaped byte is written too. For
    // s, U+DCFF, .png it appends "s" and 0xFF at index 1, then ".png" at index 6.
    for (qsizetype at = 0; at <= name.size(); ++at) {
        const bool escaped =
            at < name.size() && isEscapedByte(name.at(at).unicode()) && isLoneSurrogate(name, at);
        if (at < name.size() && !escaped)
            continue;
        bytes += QStringView(name).mid(runStart, at - runStart).toUtf8();
        if (escaped)
            bytes += char(name.at(at).unicode() - escapeBase);
        runStart = at + 1;
    }
    return bytes;
}

QString shownName(const QString &name)
{
    return needsDollarQuotes(name) ? dollarQuoted(name) : name;
}

QString shellWord(const QString &name)
{
    if (needsDollarQuotes(name))
        return dollarQuoted(name);
    if (isPlainInShell(name))
        return name;
    QString quoted = name;
    // A quote cannot stand inside '...', so each one closes the string, adds \' and reopens it:
    // it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
