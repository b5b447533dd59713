#pragma once

#include <QDate>
#include <QString>

// The news switch file the update server publishes: name=value lines, names without regard
// to case, the first line of a name counts, other names are ignored.
struct NewsSwitch {
    QString NewsId;      // "NEWSID": the current news item; empty when there is none
    QString NewsExpired; // "NEWS_EXPIRED": last day it is announced, "yyyymmdd"
    QString About;       // "ABOUT": the one-line summary
    QString Signal;      // "SIGNAL"
    // The special item, addressed to some installations only.
    QString SpecNewsId;      // "SPEC_NEWSID"
    QString SpecNewsExpired; // "SPEC_NEWS_EXPIRED"
    QString SpecCusCode;     // "SPEC_CUSCODE": a customer code, matched exactly
    QString SpecMinCode;     // "SPEC_MINCODE": a LIKE pattern for a site code

    // Reads the decoded text of the file (lines end in CR LF, LF or CR).
    static NewsSwitch Parse(const QString& text);

    // "SITELOCK" in any letter case: the update site is closed for now.
    bool IsSiteLocked() const;
};

// What the wizard does with a news item when it has fetched the switch file.
enum class NewsAction {
    None,       // no item, or the item already seen
    MarkAsSeen, // the item expired: store its id without showing it
    ShowPanel,  // announce the item
};

// The one expiry rule of both programs: a news item whose last day is expiry is no longer
// announced when that text, compared as plain text, is below today ("yyyymmdd"). So the
// last day itself is still current and an empty expiry has expired.
bool NewsItemExpired(const QString& expiry, const QString& today);

// storedNewsId is the id of the item last seen; today is the date as "yyyymmdd".
NewsAction DecideNewsAction(const NewsSwitch& news, const QString& storedNewsId,
                            const QString& today);

// A date as the news switch writes it: "yyyymmdd".
QString NewsDateText(const QDate& date);
