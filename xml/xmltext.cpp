// SPDX-License-Identifier: MIT
#include "xmltext.h"

#include <array>

namespace {

bool isControlXmlCannotHold(char16_t unit)
{
    return unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r';
}

// Whether a code point may stand in a document at all (the production Char).
bool isXmlCharacter(char32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexDigitValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The value of the digits of a character reference, or -1 when they are
// missing or not digits of the base. Past the last code point the value
// stops growing, so that any number of digits is safe.
qint64 characterReferenceValue(QStringView digits, int base)
{
    if (digits.isEmpty())
        return -1;
    qint64 value = 0;
    for (const QChar c : digits) {
        const int digit = base == 16 ? hexDigitValue(c) : (isAsciiDigit(c) ? c.unicode() - u'0' : -1);
        if (digit < 0)
            return -1;
        value = qMin<qint64>(value * base + digit, 0x110000);
    }
    return value;
}

bool referencesXmlCharacter(QStringView digits, int base)
{
    const qint64 value = characterReferenceValue(digits, base);
    return value >= 0 && isXmlCharacter(char32_t(value));
}

// Whether the text between '&' and ';' names something the document can
// resolve: a document without a DTD declares only the predefined entities.
bool isResolvableReference(QStringView reference)
{
    static const std::array<QLatin1StringView, 5> predefined{
        QLatin1StringView("amp"), QLatin1StringView("lt"), QLatin1StringView("gt"), QLatin1StringView("apos"),
        QLatin1StringView("quot")};
    if (reference.startsWith(QLatin1StringView("#x")))
        return referencesXmlCharacter(reference.mid(2), 16);
    if (reference.startsWith(u'#'))
        return referencesXmlCharacter(reference.mid(1), 10);
    for (const QLatin1StringView name : predefined) {
        if (reference == name)
            return true;
    }
    return false;
}

// Whether the '&' at `at` starts a well-formed reference, ";" included.
bool startsResolvableReference(QStringView text, qsizetype at)
{
    const qsizetype end = text.indexOf(u';', at + 1);
    return end >= 0 && isResolvableReference(text.mid(at + 1, end - at - 1));
}

} // namespace

bool isUnitXmlCannotHold(QStringView text, qsizetype at)
{
    const char16_t unit = text.at(at).unicode();
    if (unit < 0x20)
        return isControlXmlCannotHold(unit);
    if (unit < 0xD800)
        return false;
    if (QChar::isHighSurrogate(unit))
        return at + 1 >= text.size() || !text.at(at + 1).isLowSurrogate();
    if (QChar::isLowSurrogate(unit))
        return at == 0 || !text.at(at - 1).isHighSurrogate();
    return unit == 0xFFFE || unit == 0xFFFF;
}

bool holdsCharacterXmlCannotHold(const QString &text)
{
    const QStringView view(text);
    for (qsizetype at = 0; at < view.size(); ++at) {
        const char16_t unit = view.at(at).unicode();
        // Everything from the space up to the surrogates is always allowed.
        if (unit >= 0x20 && unit < 0xD800)
            continue;
        if (isUnitXmlCannotHold(view, at))
            return true;
    }
    return false;
}

bool isWellFormedContent(const QString &text)
{
    const QStringView view(text);
    if (view.contains(u'<') || view.contains(QLatin1StringView("]]>")))
        return false;
    if (holdsCharacterXmlCannotHold(text))
        return false;
    for (qsizetype at = view.indexOf(u'&'); at >= 0; at = view.indexOf(u'&', at + 1)) {
        if (!startsResolvableReference(view, at))
            return false;
    }
    return true;
}
