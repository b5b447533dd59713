/*
 * Decides whether the general and special news items of the switch file are due, and whether the
 * special item addresses this installation. FromText parses the text through NewsSwitch and copies
 * the result into the base part. IsNewsTarget builds a one-row in-memory data set holding the
 * installation's two codes and applies two filters to it in turn. Matching therefore follows the
 * data set's filter syntax: plain equality for the customer code and LIKE for the site code.
 */
#include "core/LookupNews.h"

#include "platform/DataSet.h"

namespace {

constexpr int CodeWidth = 50;

// Each single quote is doubled so that the value stays one string literal inside the filter; for
// example O'Hara becomes 'O''Hara'.
QString Quoted(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// The one row passes when the data set is not empty once the filter is switched on.
bool RowPasses(DataSet& dataSet, const QString& filter) {
    dataSet.SetFilter(filter);
    dataSet.SetFiltered(true);
    return !dataSet.IsEmpty();
}

} // namespace

LookupNews LookupNews::FromText(const QString& text) {
    LookupNews news;
    // Assigning through the base reference replaces only the NewsSwitch members of the new object.
    static_cast<NewsSwitch&>(news) = NewsSwitch::Parse(text);
    return news;
}

bool LookupNews::SpecialDue(bool isTarget, const QString& seenSpecId) const {
    // An empty special id is never due, even for a target installation.
    return isTarget && !SpecNewsId.isEmpty() && SpecNewsId != seenSpecId;
}

bool LookupNews::GeneralDue(const QString& seenNewsId) const {
    return !NewsId.isEmpty() && NewsId != seenNewsId;
}

bool LookupNews::IsNewsTarget(const QString& qnCode, const QString& codMin) const {
    DataSet installation;
    installation.SetFieldDefs({FieldDef::String(QStringLiteral("QnCode"), CodeWidth),
                               FieldDef::String(QStringLiteral("CodMin"), CodeWidth)});
    installation.CreateDataSet();
    installation.Append();
    installation.FieldByName(QStringLiteral("QnCode")).SetAsString(qnCode);
    installation.FieldByName(QStringLiteral("CodMin")).SetAsString(codMin);
    installation.Post();
    // The second filter replaces the first, so each code is tested on its own. The customer code
    // is tried first, and the site pattern is tested only when it fails.
    return RowPasses(installation, QStringLiteral("QnCode = ") + Quoted(SpecCusCode)) ||
           RowPasses(installation, QStringLiteral("CodMin LIKE ") + Quoted(SpecMinCode));
}
