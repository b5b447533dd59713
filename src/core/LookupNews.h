#pragma once

#include "core/NewsSwitch.h"

#include <QDate>
#include <QString>

// The news switch file of the update server as the lookup reads it, and its rules: which
// news item is due, which has expired, and whether the special item addresses this
// installation.
class LookupNews : public NewsSwitch {
public:
    LookupNews() = default;
    explicit LookupNews(const NewsSwitch& news) : NewsSwitch(news) {}
    static LookupNews FromText(const QString& text);

    // The special item is due when it addresses this installation, has an id and that id
    // is not the one last seen.
    bool SpecialDue(bool isTarget, const QString& seenSpecId) const;
    bool GeneralDue(const QString& seenNewsId) const;

    // True when this installation's customer code equals SPEC_CUSCODE exactly, or its site
    // code matches the pattern SPEC_MINCODE; both go through data set filters.
    bool IsNewsTarget(const QString& qnCode, const QString& codMin) const;

    // An expiry before today, compared as text with today as "yyyymmdd" (an empty expiry
    // is expired; the expiry day itself is not).
    static bool IsExpired(const QString& expiry, const QDate& today);
};
