// SPDX-License-Identifier: MIT
#ifndef CRLFCASES_H
#define CRLFCASES_H

// Inputs shared by the copy-loop test and the end-to-end program test, and the
// byte-at-a-time rule that the block-wise implementation must agree with.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

#include <cstdint>

struct CrlfCase
{
    const char *name;
    QByteArray input;
    QByteArray expected;
};

inline QByteArray referenceCrlf(const QByteArray &input)
{
    QByteArray output;
    output.reserve(input.size() * 2);
    for (const char byte : input) {
        if (byte == '\n')
            output.append('\r');
        output.append(byte);
    }
    return output;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

inline QByteArray everyByteValue()
{
    QByteArray result;
    for (int value = 0; value < 256; ++value)
        result.append(static_cast<char>(value));
    return result;
}

// Mostly arbitrary bytes, with LFs and CRs far more common than chance would
// make them so that CR LF pairs, runs of LFs and long lines all occur.
inline QByteArray randomBytes(qsizetype size, std::uint32_t seed)
{
    QRandomGenerator random(seed);
    QByteArray result(size, Qt::Uninitialized);
    for (char &byte : result) {
        const std::uint32_t draw = random.bounded(64u);
        if (draw < 4)
            byte = '\n';
        else if (draw < 6)
            byte = '\r';
        else
            byte = static_cast<char>(random.bounded(256u));
    }
    return result;
}

// Small cases whose expected output is written out by hand, independent of
// the reference rule. (When the rule was written, it was checked once
// against these; that check of the test itself is no test of the program.)
inline QList<CrlfCase> smallCases()
{
    return {
        {"empty input", "", ""},
        {"no line feed", "abc", "abc"},
        {"a LF b", "a\nb", "a\r\nb"},
        {"only LF", "\n", "\r\n"},
        {"LF LF", "\n\n", "\r\n\r\n"},
        {"final LF", "line\n", "line\r\n"},
        {"no final LF", "one\ntwo", "one\r\ntwo"},
        {"CR LF gets a second CR", "a\r\nb", "a\r\r\nb"},
        {"lone CR unchanged", "a\rb", "a\rb"},
        {"LF CR", "\n\r", "\r\n\r"},
        {"CR at end", "a\r", "a\r"},
        {"NUL around LF", bytes({0, 10, 0}), bytes({0, 13, 10, 0})},
        {"byte 26 in the middle", bytes({'a', 26, 'b', 10}), bytes({'a', 26, 'b', 13, 10})},
        {"byte 255 in the middle", bytes({'a', 255, 'b', 10, 'c'}), bytes({'a', 255, 'b', 13, 10, 'c'})},
        {"high bytes", bytes({128, 10, 200, 254, 255}), bytes({128, 13, 10, 200, 254, 255})},
    };
}

// Cases too long to write out by hand; their expected output comes from the
// reference rule.
inline QList<CrlfCase> generatedCases()
{
    const QByteArray allBytes = everyByteValue();
    const QByteArray allBytesTwice = allBytes + allBytes;
    const QByteArray manyLfs(1000, '\n');
    const QByteArray random = randomBytes(4096, 7);
    return {
        {"every byte value", allBytes, referenceCrlf(allBytes)},
        {"every byte value twice", allBytesTwice, referenceCrlf(allBytesTwice)},
        {"thousand LFs", manyLfs, referenceCrlf(manyLfs)},
        {"random 4 KiB", random, referenceCrlf(random)},
    };
}

inline QList<CrlfCase> allCases()
{
    return smallCases() + generatedCases();
}

#endif // CRLFCASES_H
