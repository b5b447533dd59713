/*
 * Checks the news switch rules with table-driven cases: parsing of key=value lines, the site-lock
 * signal, when an item expires by its date text, what to do with an item given the id seen before,
 * and how a date is written. Each row carries its own name or inputs, streamed into the failure
 * message so a failing row can be told apart.
 */
#include "core/NewsSwitch.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(NewsSwitch, ReadsTheFirstLineOfEachKeyWithoutRegardToCase) {
    struct Expected {
        QString NewsId, NewsExpired, About, Signal;
    };
    // The cases pin the parse rules. Lines may end in CR LF, LF or CR alone. Key names match in
    // any letter case but must match whole and untrimmed, so "NEWSID =" and "SPECNEWSID" are
    // ignored. The first line of a key wins even when its value is empty, as the third case shows
    // with ABOUT.
    const struct {
        const char* name;
        const char* text;
        Expected expected;
    } cases[] = {
        {"all keys, CR LF",
         "NEWSID=N42\r\nNEWS_EXPIRED=20240131\r\nABOUT=Nuova versione del registro\r\n"
         "SIGNAL=none\r\n",
         {"N42", "20240131", "Nuova versione del registro", "none"}},
        {"keys in any case, LF and CR",
         "newsid=7\nNews_Expired=20991231\rAbout=x\nsignal=sitelock",
         {"7", "20991231", "x", "sitelock"}},
        {"the first line of a key counts",
         "NEWSID=first\r\nNewsId=second\r\nABOUT=\r\nABOUT=late",
         {"first", "", "", ""}},
        {"the value is everything after the first equals sign, blanks kept",
         "ABOUT= a=b \r\nNEWSID =no\r\n",
         {"", "", " a=b ", ""}},
        {"other keys and lines without equals sign are ignored",
         "[News]\r\nSPECNEWSID=9\r\nNEWSID\r\nSIGNALS=SITELOCK\r\n",
         {"", "", "", ""}},
        {"empty file", "", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        const NewsSwitch news = NewsSwitch::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(news.NewsId, c.expected.NewsId) << c.name;
        EXPECT_EQ(news.NewsExpired, c.expected.NewsExpired) << c.name;
        EXPECT_EQ(news.About, c.expected.About) << c.name;
        EXPECT_EQ(news.Signal, c.expected.Signal) << c.name;
    }
}

// SiteLock must match Signal whole, in any letter case; a leading blank or extra letters make it
// false.
TEST(NewsSwitch, SiteLockIgnoresLetterCaseOnly) {
    const struct {
        const char* signal;
        bool locked;
    } cases[] = {
        {"SITELOCK", true},    {"sitelock", true},   {"SiteLock", true}, {"", false},
        {"SITELOCKED", false}, {" SITELOCK", false}, {"OPEN", false},
    };
    for (const auto& c : cases) {
        NewsSwitch news;
        news.Signal = QString::fromUtf8(c.signal);
        EXPECT_EQ(news.IsSiteLocked(), c.locked) << c.signal;
    }
}

// Both programs take this rule; the edges are the last day, the turn of a month and of a
// year, and texts that are no full date.
TEST(NewsSwitch, AnItemExpiresAfterItsLastDay) {
    // Expiry behaves as the plain text comparison expiry < today. "2024051" sorts below "20240510"
    // and so counts as expired. "2025", "99999999" and "abc" sort above it and do not expire. An
    // empty expiry counts as expired.
    const struct {
        const char* expiry;
        const char* today;
        bool expired;
    } cases[] = {
        {"20240509", "20240510", true},  {"20240510", "20240510", false},
        {"20240511", "20240510", false}, {"20240430", "20240501", true},
        {"20240501", "20240430", false}, {"20231231", "20240101", true},
        {"20240101", "20231231", false}, {"", "20240510", true},
        {"2024051", "20240510", true},   {"2025", "20240510", false},
        {"99999999", "20240510", false}, {"abc", "20240510", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsItemExpired(QString::fromUtf8(c.expiry), QString::fromUtf8(c.today)),
                  c.expired)
            << c.expiry << " on " << c.today;
}

TEST(NewsSwitch, DecidesWhetherToAnnounceAnItem) {
    // Read together, the rows give the order of decisions. An empty id does nothing. An id equal
    // to the stored one, compared with letter case, does nothing even when expired. Otherwise an
    // expired item is only marked as seen, and a current one shows the panel; the day of expiry
    // itself still shows.
    const struct {
        const char* newsId;
        const char* expires;
        const char* storedId;
        NewsAction action;
    } cases[] = {
        {"", "20991231", "none", NewsAction::None},
        {"N7", "20991231", "N7", NewsAction::None},
        {"N7", "20200101", "N7", NewsAction::None},
        {"N7", "20240510", "none", NewsAction::ShowPanel},
        {"N7", "20240511", "N6", NewsAction::ShowPanel},
        {"N7", "20240509", "none", NewsAction::MarkAsSeen},
        {"N7", "", "none", NewsAction::MarkAsSeen},
        {"n7", "20991231", "N7", NewsAction::ShowPanel},
        // Plain text comparison: a shorter text that begins the date is below it.
        {"N7", "2024", "none", NewsAction::MarkAsSeen},
        {"N7", "3", "none", NewsAction::ShowPanel},
    };
    const QString today = QStringLiteral("20240510");
    for (const auto& c : cases) {
        NewsSwitch news;
        news.NewsId = QString::fromUtf8(c.newsId);
        news.NewsExpired = QString::fromUtf8(c.expires);
        EXPECT_EQ(DecideNewsAction(news, QString::fromUtf8(c.storedId), today), c.action)
            << c.newsId << " " << c.expires << " " << c.storedId;
    }
}

// Dates are written as a four-digit year, then month and day padded to two digits, the same form
// the expiry texts above use.
TEST(NewsSwitch, DateText) {
    EXPECT_EQ(NewsDateText(QDate(2024, 5, 9)), QStringLiteral("20240509"));
    EXPECT_EQ(NewsDateText(QDate(1999, 12, 31)), QStringLiteral("19991231"));
}

} // namespace
