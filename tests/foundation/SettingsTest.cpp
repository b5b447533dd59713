/*
 * Tests typed reads of settings from vorgo.ini. For each case, Store rebuilds an empty INI from a
 * clean root and writes the value, so a nullptr case really leaves the key out.
 */
#include "foundation/Settings.h"
#include "TestRoot.h"
#include "foundation/QnUtils.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { TestRoot::Clean(); }
    void TearDown() override { TestRoot::Clean(); }

    // Stores the value, or leaves the key out for nullptr.
    static void Store(const Setting& setting, const char* value) {
        TestRoot::Clean();
        // The empty file exists before any write, so Write never meets a missing file or folder.
        TestRoot::WriteBytes(GetIniFileName(), QByteArray());
        if (value)
            setting.Write(QString::fromUtf8(value));
    }
};

// A missing key reads as 0, spaces are trimmed, and "$" and "0x" mark hexadecimal ("$1F" is 31).
// Letters, empty text, decimals and numbers beyond int range raise EConvertError quoting the
// stored text.
TEST_F(SettingsTest, ReadIntTakesDecimalAndHexadecimalAndRaisesOnTheRest) {
    const struct {
        const char* stored;
        int value;
    } numbers[] = {{nullptr, 0}, {"1", 1}, {" 2 ", 2}, {"-3", -3}, {"$1F", 31}, {"0x10", 16}};
    for (const auto& c : numbers) {
        Store(Settings::LastMode, c.stored);
        EXPECT_EQ(Settings::LastMode.ReadInt(), c.value) << (c.stored ? c.stored : "(missing)");
    }
    for (const char* stored : {"x", "", "1.5", "99999999999"}) {
        Store(Settings::LastMode, stored);
        try {
            Settings::LastMode.ReadInt();
            ADD_FAILURE() << stored << ": no failure";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(stored));
        }
    }
}

// Out of range or unreadable values fall back to 30 for ReadInt(min, max) and to the caller's 7
// for ReadIntOr. "0" is below ReadInt's minimum of 1 but inside ReadIntOr's range, and "$FFFFFFFF"
// fails both.
TEST_F(SettingsTest, ANumberOutsideItsRangeOrNoNumberGivesTheDefault) {
    const struct {
        const char* stored;
        int tabledDefault;  // ReadInt(1, INT_MAX): the default of ConnectTimeout is 30
        int callersDefault; // ReadIntOr(0, 0xFFFF, 7); a missing key reads as the tabled "30"
    } cases[] = {
        {nullptr, 30, 30},
        {"45", 45, 45},
        {"1", 1, 1},
        {"0", 30, 0},
        {"-5", 30, 7},
        {"abc", 30, 7},
        {"", 30, 7},
        {"$FFFF", 65535, 65535},
        {"65536", 65536, 7},
        {"$FFFFFFFF", 30, 7},
        {"2147483647", INT_MAX, 7},
    };
    for (const auto& c : cases) {
        const char* shown = c.stored ? c.stored : "(missing)";
        Store(Settings::ConnectTimeout, c.stored);
        EXPECT_EQ(Settings::ConnectTimeout.ReadInt(1, INT_MAX), c.tabledDefault) << shown;
        EXPECT_EQ(Settings::ConnectTimeout.ReadIntOr(0, 0xFFFF, 7), c.callersDefault) << shown;
    }
}

// Only "1", after trimming, reads as true; "01", "true", empty and a missing key all read as
// false.
TEST_F(SettingsTest, OnlyOneIsTrue) {
    const struct {
        const char* stored;
        bool value;
    } cases[] = {{nullptr, false}, {"1", true},     {" 1 ", true}, {"0", false},
                 {"01", false},    {"true", false}, {"", false}};
    for (const auto& c : cases) {
        Store(Settings::RenameSetup, c.stored);
        EXPECT_EQ(Settings::RenameSetup.ReadBool(), c.value) << (c.stored ? c.stored : "(missing)");
    }
}

} // namespace
