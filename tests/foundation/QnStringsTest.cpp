/*
 * Table tests of PadLeft, CopyFrom and TrimText. PadLeft repeats the filler whole to the left
 * ("5", "ab", 4 gives "abab5") and cuts longer text to the width from the left. Width 0 or
 * negative gives 80 characters in both cases shown, and an empty or NUL filler pads with spaces.
 * CopyFrom counts from 1, takes the rest of the text for a count of 0 or less, and gives an empty
 * string past the end. TrimText removes ASCII blanks and control characters but keeps a leading
 * non-breaking space.
 */
#include "foundation/QnStrings.h"

#include <gtest/gtest.h>

TEST(QnStrings, PadLeftAndCopyFrom) {
    struct PadCase {
        const char* text;
        const char* filler;
        int width;
        QString expected;
    };
    const PadCase pads[] = {
        {"7", "0", 3, QStringLiteral("007")},
        {"1234", "0", 3, QStringLiteral("123")},
        {"123", "0", 3, QStringLiteral("123")},
        {"12", "", 0, QString(78, QLatin1Char(' ')) + QStringLiteral("12")},
        {"5", "ab", 4, QStringLiteral("abab5")},
        {"", "x", 2, QStringLiteral("xx")},
        {"1", "-", -5, QString(79, QLatin1Char('-')) + QStringLiteral("1")},
    };
    for (const PadCase& c : pads)
        EXPECT_EQ(PadLeft(QString::fromUtf8(c.text), QString::fromUtf8(c.filler), c.width),
                  c.expected)
            << c.text << "/" << c.filler << "/" << c.width;
    EXPECT_EQ(PadLeft(QStringLiteral("1"), QString(QChar(0)), 3), QStringLiteral("  1"));

    struct CopyCase {
        const char* text;
        int from;
        int count;
        const char* expected;
    };
    const CopyCase copies[] = {
        {"abc", 4, 1, ""},       {"abcdef", 2, 0, "bcdef"},   {"abcdef", 2, 2, "bc"},
        {"abcdef", 5, 10, "ef"}, {"abcdef", 1, -1, "abcdef"}, {"", 1, 1, ""},
    };
    for (const CopyCase& c : copies)
        EXPECT_EQ(CopyFrom(QString::fromUtf8(c.text), c.from, c.count),
                  QString::fromUtf8(c.expected))
            << c.text << "/" << c.from << "/" << c.count;
}

TEST(QnStrings, TrimTextRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(TrimText(QStringLiteral("\t\r\n x y \x01")), QStringLiteral("x y"));
    EXPECT_EQ(TrimText(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(TrimText(QStringLiteral("\u00a0x")), QStringLiteral("\u00a0x"));
}
