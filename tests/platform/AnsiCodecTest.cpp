#include "platform/AnsiCodec.h"

#include <QStringDecoder>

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

// Every byte decodes as the system's decoder decodes it, and every character the code page
// holds encodes back to its byte; others become "?", whatever their place in the text.
TEST(AnsiCodec, AgreesWithTheSystemDecoderForEveryByte) {
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(static_cast<char>(byte));
    QStringDecoder decoder("windows-1252");
    const QString expected = decoder.decode(all);
    ASSERT_EQ(AnsiCodec::Decode(all), expected);
    QByteArray roundTrip;
    for (int byte = 0; byte < 256; ++byte)
        roundTrip.append(
            expected.at(byte) == QChar::ReplacementCharacter ? '?' : static_cast<char>(byte));
    EXPECT_EQ(AnsiCodec::Encode(expected), roundTrip);
    EXPECT_EQ(AnsiCodec::Encode(QStringLiteral("\u4e2d\u20ac\U0001F600")), QByteArray("?\x80??"));
    EXPECT_EQ(AnsiCodec::Decode(QByteArray()), QString());
}

TEST(AnsiCodec, FirstUnencodableNamesWhatWouldBecomeAQuestionMark) {
    const struct {
        QString text;
        QString first;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("pàss€œ?"), QString()},
        {QStringLiteral("a\u0142b\u0416"), QStringLiteral("\u0142")},
        {QStringLiteral("ok\U0001F600x"), QStringLiteral("\U0001F600")},
        {QStringLiteral("?\u4e2d"), QStringLiteral("\u4e2d")},
        // A lone half of a surrogate pair is no character the code page holds either.
        {QString(QChar(0xD800)) + QStringLiteral("a"), QString(QChar(0xD800))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(AnsiCodec::FirstUnencodable(c.text), c.first);
    }
}
