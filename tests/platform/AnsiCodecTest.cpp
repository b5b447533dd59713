#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

TEST(AnsiCodec, ConvertsWindows1252BothWays) {
    const QByteArray bytes("\x80\xe0\xe8\x9c-", 5);
    const QString text = AnsiCodec::Decode(bytes);
    EXPECT_EQ(text, QStringLiteral("€àèœ-"));
    EXPECT_EQ(AnsiCodec::Encode(text), bytes);
    // Characters outside the code page become "?".
    EXPECT_EQ(AnsiCodec::Encode(QStringLiteral("a\u0416b")), QByteArray("a?b"));
    // OEM names: 0x85 is "à" in code page 850.
    EXPECT_EQ(AnsiCodec::DecodeOem(QByteArray("\x85", 1), 850), QStringLiteral("à"));
}
