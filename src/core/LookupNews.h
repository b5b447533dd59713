#pragma once

#include "core/NewsSwitch.h"

#include <QString>

// The news switch file of the update server as the lookup reads it, and its rules: which
// news item is due, and whether the special item addresses this installation (whether an
// item has expired is NewsItemExpired, shared with the wizard).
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
};
