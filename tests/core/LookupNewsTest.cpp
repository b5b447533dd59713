/*
 * Tests LookupNews, which reads key=value switch lines into news and special-news fields, then
 * decides whether the site is locked and whether an item is due. FromText accepts keys in any
 * letter case and lines ending in CR LF or LF, and the first value a key gets is kept.
 * IsNewsTarget matches the customer code exactly, or the site code against a pattern where "%"
 * stands for any run of characters and "_" for a single character, anchored at both ends.
 * GeneralDue and SpecialDue compare the stored id with the last seen id, and letter case counts.
 */
#include "core/LookupNews.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(LookupNews, ReadsTheSwitchNamesWithoutRegardToCaseFirstLineCounting) {
    // Both "newsid" and "NEWSID" are present, and NewsId ends up as N1, so a later duplicate does
    // not overwrite the first value.
    const LookupNews news = LookupNews::FromText(
        QStringLiteral("newsid=N1\r\nNEWSID=N2\r\nNews_Expired=20240510\r\nspec_newsid=S1\n"
                       "SPEC_CUSCODE=Q'1\nSPEC_MINCODE=AB%\nsignal=\nABOUT=testo\n"));
    EXPECT_EQ(news.NewsId, QStringLiteral("N1"));
    EXPECT_EQ(news.NewsExpired, QStringLiteral("20240510"));
    EXPECT_EQ(news.SpecNewsId, QStringLiteral("S1"));
    // No SPEC_NEWS_EXPIRED line is present, so SpecNewsExpired stays empty; "signal=" gives an
    // empty Signal.
    EXPECT_EQ(news.SpecNewsExpired, QString());
    EXPECT_EQ(news.SpecCusCode, QStringLiteral("Q'1"));
    EXPECT_EQ(news.SpecMinCode, QStringLiteral("AB%"));
    EXPECT_EQ(news.Signal, QString());
}

TEST(LookupNews, SiteLockInAnyLetterCase) {
    const struct {
        const char* Signal;
        bool Locked;
    } cases[] = {{"SITELOCK", true}, {"sitelock", true},    {"SiteLock", true},
                 {"", false},        {"SITELOCKED", false}, {"NONE", false}};
    for (const auto& c : cases) {
        LookupNews news;
        news.Signal = QString::fromUtf8(c.Signal);
        EXPECT_EQ(news.IsSiteLocked(), c.Locked) << c.Signal;
    }
}

TEST(LookupNews, SpecialItemAddressedByCustomerCodeOrSitePattern) {
    const struct {
        const char* QnCode;
        const char* CodMin;
        const char* CusCode;
        const char* MinCode;
        bool Target;
    } cases[] = {
        {"Q100", "-", "Q100", "", true},
        {"q100", "-", "Q100", "", false}, // "=" is exact, letter case counts
        {"Q100", "-", "Q10", "", false},
        {"-", "ABC123", "", "AB%", true}, // two letters and "%"
        {"-", "AB", "", "AB%", true},
        {"-", "XAB123", "", "AB%", false},
        {"-", "ABC123", "", "AB", false},
        {"-", "AXC", "", "A_C", true},
        {"-", "AXXC", "", "A_C", false},
        {"Q1", "ZZ9", "Q2", "ZZ%", true},      // the pattern serves when the code does not
        {"O'Brien", "-", "O'Brien", "", true}, // quotes inside the text are doubled
        {"-", "a'b", "", "a'%", true},
        {"-", "-", "", "", false}, // no SedInfo keys: "-" in both fields
        {"-", "-", "-", "", true},
        {"-", "-", "", "%", true},
    };
    for (const auto& c : cases) {
        LookupNews news;
        news.SpecCusCode = QString::fromUtf8(c.CusCode);
        news.SpecMinCode = QString::fromUtf8(c.MinCode);
        // "AB" matching "AB%" shows that "%" can match nothing, and "XAB123" failing shows that
        // the pattern is anchored at the start. The last two rows show that "-" is compared like
        // any other text, both against the code and against a "%" pattern.
        EXPECT_EQ(news.IsNewsTarget(QString::fromUtf8(c.QnCode), QString::fromUtf8(c.CodMin)),
                  c.Target)
            << c.QnCode << " / " << c.CodMin << " against " << c.CusCode << " / " << c.MinCode;
    }
}

TEST(LookupNews, AnItemIsDueWhileItsIdIsUnseen) {
    LookupNews news;
    news.NewsId = QStringLiteral("N1");
    news.SpecNewsId = QStringLiteral("S1");
    EXPECT_TRUE(news.GeneralDue(QStringLiteral("none")));
    EXPECT_FALSE(news.GeneralDue(QStringLiteral("N1")));
    // "n1" counts as unseen because the comparison with NewsId keeps letter case.
    EXPECT_TRUE(news.GeneralDue(QStringLiteral("n1")));
    EXPECT_TRUE(news.SpecialDue(true, QStringLiteral("none")));
    // SpecialDue also needs its boolean argument to be true, even when the id is unseen.
    EXPECT_FALSE(news.SpecialDue(false, QStringLiteral("none")));
    EXPECT_FALSE(news.SpecialDue(true, QStringLiteral("S1")));
    news.NewsId.clear();
    news.SpecNewsId.clear();
    // With an empty id, nothing is ever due, whatever id was seen last.
    EXPECT_FALSE(news.GeneralDue(QStringLiteral("none")));
    EXPECT_FALSE(news.SpecialDue(true, QStringLiteral("none")));
}

} // namespace
