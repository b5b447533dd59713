/*
 * Tests the byte scrambler and the password form that TdmxComm stores. ScrambleStr and
 * UnscrambleStr walk a 16-bit key through the text, and each next key is derived from the clear
 * byte. EncodePassword turns a password into Windows-1252 bytes, scrambles them and writes them as
 * upper-case hex. DecodePassword reverses that and stops at the first bad pair. PasswordKey,
 * ScrambleMultiplier and ScrambleAddend in the Comm section of the ini file replace the built-in
 * values only when they are 16-bit numbers.
 */
#include "comm/Scramble.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/mxcomm.h"
#include "foundation/QnUtils.h"
#include "platform/AnsiCodec.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Cleans the test root before and after each test, so ini settings written by one test cannot
// change the encoding seen by another.
class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override { TestRoot::Clean(); }
    void TearDown() override { TestRoot::Clean(); }
};

// Printable Windows-1252 characters, accented letters and the euro sign included.
QString RandomPassword(QRandomGenerator& random, int length) {
    QByteArray bytes;
    while (bytes.size() < length) {
        // bounded's upper bound is exclusive, so bytes run from 0x20 to 0xFF; the filter keeps
        // 0x20–0x7E, 0x80 and 0xA0–0xFF, and a rejected byte is simply drawn again.
        const auto byte = static_cast<unsigned char>(random.bounded(0x20, 0x100));
        if (byte <= 0x7E || byte == 0x80 || byte >= 0xA0)
            bytes.append(static_cast<char>(byte));
    }
    return AnsiCodec::Decode(bytes);
}

// Steps by whole pairs, so "A00B" gives false: its pairs are "A0" and "0B", though "00" appears
// across them.
bool HasZeroByte(const QString& stored) {
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        if (stored.mid(i, 2) == QLatin1String("00"))
            return true;
    }
    return false;
}

TEST(Scramble, KeyAdvancesByTheClearByte) {
    const ScrambleConstants constants{0x0105, 0x0203};
    // K = 0x1234: 'P' ^ 0x12 = 0x42; K = ((0x1234 + 'P') * 0x105 + 0x203) mod 65536 = 0xE297;
    // 'w' ^ 0xE2 = 0x95; and so on. Advancing by the scrambled byte would give 42 A3 7A.
    EXPECT_EQ(ScrambleStr("Pwd", 0x1234, constants).toHex(), QByteArray("42951b"));
    // Unscrambling recovers each clear byte first and advances the key by it, so it reaches the
    // same key sequence as scrambling.
    EXPECT_EQ(UnscrambleStr(QByteArray::fromHex("42951b"), 0x1234, constants), QByteArray("Pwd"));
}

TEST(Scramble, PrefixOfTheScrambledTextGivesThePrefix) {
    const QByteArray clear = "segreto-della-scuola";
    // Uses the two-argument form, that is, the built-in constants.
    const QByteArray scrambled = ScrambleStr(clear, 0xBEEF);
    EXPECT_EQ(scrambled.size(), clear.size());
    EXPECT_NE(scrambled, clear);
    // Each key depends only on earlier clear bytes, so cutting the scrambled text, down to length
    // 0, still yields the matching clear prefix.
    for (qsizetype length = 0; length <= clear.size(); ++length)
        EXPECT_EQ(UnscrambleStr(scrambled.left(length), 0xBEEF), clear.left(length));
}

TEST_F(PasswordTest, RoundTripForEveryLengthUpTo50) {
    // A fixed seed makes the same passwords come up on every run.
    QRandomGenerator random(4711);
    int withZeroByte = 0;
    for (int length = 0; length <= 50; ++length) {
        // Several passwords per length; prefer one whose scrambled form holds a zero byte.
        for (int attempt = 0; attempt < 600; ++attempt) {
            const QString password = RandomPassword(random, length);
            const QString stored = TdmxComm::EncodePassword(password);
            // Two hex digits per Windows-1252 byte; a 9-character password gives 18 characters.
            ASSERT_EQ(stored.size(), 2 * AnsiCodec::Encode(password).size());
            ASSERT_EQ(stored, stored.toUpper());
            ASSERT_EQ(TdmxComm::DecodePassword(stored), password) << qPrintable(stored);
            if (HasZeroByte(stored)) {
                ++withZeroByte;
                break;
            }
        }
    }
    // Length 0 can never contain a zero byte, so at most 50 of the 51 lengths can count here.
    EXPECT_GE(withZeroByte, 45);
}

TEST_F(PasswordTest, StoredFormEdgeCases) {
    const QString stored = TdmxComm::EncodePassword(QStringLiteral("Pàssw0rd€"));
    EXPECT_EQ(TdmxComm::EncodePassword(QString()), QString());
    EXPECT_EQ(TdmxComm::DecodePassword(QString()), QString());
    // Lower-case hex digits decode as well.
    EXPECT_EQ(TdmxComm::DecodePassword(stored.toLower()), QStringLiteral("Pàssw0rd€"));
    // Decoding stops at the first pair that is not two hexadecimal digits.
    EXPECT_EQ(TdmxComm::DecodePassword(QStringLiteral("G1") + stored), QString());
    EXPECT_EQ(TdmxComm::DecodePassword(QStringLiteral("-1") + stored), QString());
    // The first six characters are three whole pairs; "x0" is not hex, so only those three
    // characters come back.
    EXPECT_EQ(TdmxComm::DecodePassword(stored.left(6) + QStringLiteral("x0") + stored.mid(8)),
              QStringLiteral("Pàs"));
    // Seven characters are three pairs plus one lone digit, which is dropped.
    EXPECT_EQ(TdmxComm::DecodePassword(stored.left(7)), QStringLiteral("Pàs"));
}

TEST_F(PasswordTest, KeyAndConstantsComeFromTheConfiguration) {
    const QString password = QStringLiteral("proxy-password");
    const QString builtIn = TdmxComm::EncodePassword(password);
    const QString settings[][2] = {
        {QStringLiteral("PasswordKey"), QStringLiteral("$1234")},
        {QStringLiteral("ScrambleMultiplier"), QStringLiteral("40503")},
        {QStringLiteral("ScrambleAddend"), QStringLiteral("7")},
    };
    for (const auto& [key, value] : settings) {
        SCOPED_TRACE(qPrintable(key));
        // Each key is set alone in a fresh, empty ini file, so each must change the encoding by
        // itself.
        TestRoot::Clean();
        TestRoot::WriteBytes(GetIniFileName(), QByteArray());
        WriteIniString(QStringLiteral("Comm"), key, value);
        const QString stored = TdmxComm::EncodePassword(password);
        EXPECT_NE(stored, builtIn);
        EXPECT_EQ(TdmxComm::DecodePassword(stored), password);
    }
    // Values that do not fit 16 bits, or are no numbers, leave the built-in ones.
    for (const QString& value :
         {QStringLiteral("70000"), QStringLiteral("-3"), QStringLiteral("key")}) {
        // All three keys get the same bad value: 70000 is above 65535, -3 is negative and "key" is
        // no number.
        WriteIniString(QStringLiteral("Comm"), QStringLiteral("PasswordKey"), value);
        WriteIniString(QStringLiteral("Comm"), QStringLiteral("ScrambleMultiplier"), value);
        WriteIniString(QStringLiteral("Comm"), QStringLiteral("ScrambleAddend"), value);
        EXPECT_EQ(TdmxComm::EncodePassword(password), builtIn) << qPrintable(value);
    }
}

} // namespace
