#include "core/LookupDate.h"
#include "QtPrinters.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

const QLocale Italian(QLocale::Italian, QLocale::Italy);
const QLocale American(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);
const QLocale Japanese(QLocale::Japanese, QLocale::Japan);
constexpr const char* LocaleNames[] = {"C", "C.UTF-8", "it_IT", "de_DE", "en_US", "fr_FR"};
constexpr int ReferenceYear = 2025;

TEST(LookupDate, ReadsTheLocalesOrderWithTwoOrFourDigitYears) {
    struct Case {
        const QLocale* Locale;
        const char* Text;
        QDateTime Expected;
    };
    const QDate may3(2024, 5, 3);
    const Case cases[] = {
        {&Italian, "03/05/2024", QDateTime(may3, QTime(0, 0))},
        {&Italian, "03/05/24", QDateTime(may3, QTime(0, 0))},
        {&Italian, "3/5/2024", QDateTime(may3, QTime(0, 0))},
        {&Italian, " 03/05/2024 ", QDateTime(may3, QTime(0, 0))},
        {&Italian, "03/05/2024 10:30", QDateTime(may3, QTime(10, 30))},
        {&Italian, "03/05/2024 10:30:15", QDateTime(may3, QTime(10, 30, 15))},
        {&American, "5/3/2024", QDateTime(may3, QTime(0, 0))},
        {&American, "05/03/24", QDateTime(may3, QTime(0, 0))},
        {&German, "03.05.2024", QDateTime(may3, QTime(0, 0))},
        {&German, "3.5.24", QDateTime(may3, QTime(0, 0))},
        {&Japanese, "2024/05/03", QDateTime(may3, QTime(0, 0))},
        // What a date field of a data packet gives as text.
        {&Italian, "2024-05-03", QDateTime(may3, QTime(0, 0))},
        {&Italian, "2024-05-03T10:30:00", QDateTime(may3, QTime(10, 30))},
        // Two-digit years fall within fifty years before the reference year.
        {&Italian, "01/01/75", QDateTime(QDate(1975, 1, 1), QTime(0, 0))},
        {&Italian, "01/01/74", QDateTime(QDate(2074, 1, 1), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(LookupDate::TextToDateTime(text, *c.Locale, ReferenceYear), c.Expected)
            << c.Text << " in " << c.Locale->name().toStdString();
    }
}

// The date read, or an invalid date when the text is refused as no date.
QDate DateOrInvalid(const QString& text, const QLocale& locale) {
    try {
        return LookupDate::TextToDateTime(text, locale, ReferenceYear).date();
    } catch (const EConvertError&) {
        return QDate();
    }
}

// A session without LANG, or with C or C.UTF-8, has a short date with the month's name
// ("d MMM yyyy"); numeric dates are then read in its order with the usual separators.
TEST(LookupDate, ReadsNumericDatesUnderEveryLocaleASessionMayGet) {
    struct Case {
        const char* Text;
        // The date read under each locale of LocaleNames; an invalid date: refused.
        QDate Expected[std::size(LocaleNames)];
    };
    const QDate may3(2024, 5, 3);
    const QDate march5(2024, 3, 5);
    const QDate none;
    const Case cases[] = {
        //                       C      C.UTF-8  it_IT   de_DE   en_US   fr_FR
        {"03/05/2024", {may3, may3, may3, none, march5, may3}},
        {"03.05.2024", {may3, may3, none, may3, none, none}},
        {"03-05-2024", {may3, may3, none, none, none, none}},
        {"3/5/24", {may3, may3, may3, none, march5, may3}},
        {"2024-05-03", {may3, may3, may3, may3, may3, may3}},
        {"03/05.2024", {none, none, none, none, none, none}},
        {"03 May 2024", {none, none, none, none, none, none}},
        {"03/05/2024 10:30", {may3, may3, may3, none, march5, may3}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < std::size(LocaleNames); ++i) {
            const QLocale locale(QString::fromLatin1(LocaleNames[i]));
            const QString text = QString::fromUtf8(c.Text);
            const QString where =
                QStringLiteral("%1 in %2").arg(text, QLatin1String(LocaleNames[i]));
            EXPECT_EQ(DateOrInvalid(text, locale), c.Expected[i]) << where.toStdString();
        }
    }
}

TEST(LookupDate, RefusesTextsThatAreNoDateOfTheLocale) {
    const struct {
        const QLocale* Locale;
        const char* Text;
    } cases[] = {
        {&Italian, ""},           {&Italian, "   "},         {&Italian, "abc"},
        {&Italian, "03/05"},      {&Italian, "03-05-2024"},  {&Italian, "31/02/2024"},
        {&Italian, "03/13/2024"}, {&Italian, "03/05/2024x"}, {&Italian, "03/05/2024 25:00"},
        {&Italian, "-3/05/2024"}, {&German, "03/05/2024"},   {&Italian, "03/05/20245"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(
            LookupDate::TextToDateTime(QString::fromUtf8(c.Text), *c.Locale, ReferenceYear),
            EConvertError)
            << c.Text;
    }
}

// What the short date shows must read back as the same date in every locale.
TEST(LookupDate, ShortDateTextReadsBack) {
    const QDateTime value(QDate(2024, 5, 3), QTime(0, 0));
    for (const QLocale* locale : {&Italian, &American, &German, &Japanese}) {
        const QString text = LookupDate::ShortDateText(value, *locale);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(LookupDate::TextToDateTime(text, *locale, ReferenceYear), value)
            << text.toStdString();
    }
    EXPECT_EQ(LookupDate::ShortDateText(QDateTime(), Italian), QString());
}

} // namespace
