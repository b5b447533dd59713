/*
 * Reads the news switch file into NewsSwitch and holds the rules for expiry and for what to do
 * with news. Parse picks fixed names from a NameValueList. DecideNewsAction relies on
 * NewsItemExpired, and dates travel as yyyyMMdd text, the form NewsDateText produces, so a plain
 * text comparison orders them by date.
 */
#include "core/NewsSwitch.h"

#include "comm/NameValueList.h"

NewsSwitch NewsSwitch::Parse(const QString& text) {
    NameValueList values;
    values.SetText(text);
    NewsSwitch news;
    news.NewsId = values.Value(QStringLiteral("NEWSID"));
    news.NewsExpired = values.Value(QStringLiteral("NEWS_EXPIRED"));
    news.About = values.Value(QStringLiteral("ABOUT"));
    news.Signal = values.Value(QStringLiteral("SIGNAL"));
    news.SpecNewsId = values.Value(QStringLiteral("SPEC_NEWSID"));
    news.SpecNewsExpired = values.Value(QStringLiteral("SPEC_NEWS_EXPIRED"));
    news.SpecCusCode = values.Value(QStringLiteral("SPEC_CUSCODE"));
    news.SpecMinCode = values.Value(QStringLiteral("SPEC_MINCODE"));
    return news;
}

bool NewsSwitch::IsSiteLocked() const {
    // Only the whole word matches; text before or after it makes the comparison fail.
    return Signal.compare(QLatin1String("SITELOCK"), Qt::CaseInsensitive) == 0;
}

bool NewsItemExpired(const QString& expiry, const QString& today) {
    return expiry < today;
}

NewsAction DecideNewsAction(const NewsSwitch& news, const QString& storedNewsId,
                            const QString& today) {
    // No item, or the item already stored, is checked first, so an expired item that was seen
    // stays None.
    if (news.NewsId.isEmpty() || news.NewsId == storedNewsId)
        return NewsAction::None;
    // An item that is unseen but expired is stored without being shown.
    if (NewsItemExpired(news.NewsExpired, today))
        return NewsAction::MarkAsSeen;
    return NewsAction::ShowPanel;
}

QString NewsDateText(const QDate& date) {
    // Zero-padded month and day give eight digits, which is what lets text order equal date order.
    return date.toString(QStringLiteral("yyyyMMdd"));
}
