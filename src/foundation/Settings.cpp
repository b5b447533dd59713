/*
 * Defines the table of configuration values. Each Setting pairs an ini section and key with a
 * function that gives its default text. Every read goes through ReadIniString, so the file is
 * consulted at each use and the default function runs on each Read, including the update server
 * addresses built from the build-time host. Numeric and flag settings are stored as text and
 * converted on demand by the ReadInt, ReadIntOr and ReadBool paths. ThisWorkstationName and
 * LockWait derive ready-to-use values from two of the entries.
 */
#include "foundation/Settings.h"

#include "foundation/QnUtils.h"
#include "foundation/UpdateServer.h"
#include "platform/Exceptions.h"

#include <QSysInfo>

namespace {

QString Empty() {
    return QString();
}
QString Zero() {
    return QStringLiteral("0");
}
QString None() {
    return QStringLiteral("none");
}
QString Dash() {
    return QStringLiteral("-");
}
// Numeric defaults are decimal text because they pass through the same parsing as values stored in
// the file.
QString ThirtySeconds() {
    return QStringLiteral("30");
}
QString SixtySeconds() {
    return QStringLiteral("60");
}
// The key the programs were built with; the Latin-1 literal keeps it readable in the binary,
// where the package test looks for it.
QString BuiltInCataloguePublicKey() {
    return QLatin1String(VORGO_CATALOGUE_PUBLIC_KEY);
}
QString OneKilobyte() {
    return QStringLiteral("1024");
}
QString SixtyFourMegabytes() {
    // 64 × 1024 × 1024 bytes.
    return QStringLiteral("67108864");
}
QString SixtyFourKilobytes() {
    // 64 × 1024 bytes.
    return QStringLiteral("65536");
}
QString OneMegabyte() {
    // 1024 × 1024 bytes.
    return QStringLiteral("1048576");
}
QString TenSeconds() {
    return QStringLiteral("10");
}
QString TenMinutes() {
    // 10 × 60 seconds.
    return QStringLiteral("600");
}
QString CatalogueUrl() {
    return UpdateServer::Url(QStringLiteral("/_updates/quendra-suite/ziplist.cds"));
}
QString RepositoryUrl() {
    return UpdateServer::Url(QStringLiteral("/_updates/quendra-suite/repos/"));
}
QString NewsSwitchUrl() {
    return UpdateServer::Url(QStringLiteral("/_updates/note/news/news.switch"));
}
QString NewsPageUrl() {
    return UpdateServer::Url(QStringLiteral("/_updates/note/news/news.html"));
}

} // namespace

QString Setting::Read() const {
    // A missing key gives the text of this setting's Default function.
    return ReadOr(Default());
}

QString Setting::ReadOr(const QString& defaultValue) const {
    return ReadIniString(Section, Key, defaultValue);
}

int Setting::ReadInt() const {
    return StrToInt(Read());
}

int Setting::ReadInt(int minimum, int maximum) const {
    // For example, LockWaitSeconds.ReadInt(1, 86400) with a stored "0" gives 10, parsed from
    // TenSeconds.
    return ReadIntOr(minimum, maximum, StrToInt(Default()));
}

int Setting::ReadIntOr(int minimum, int maximum, int defaultValue) const {
    int value = 0;
    // Only a stored value that does not parse, or lies outside the range, gets the caller's
    // default. A missing key reads as the tabled default text instead. For example, ReadIntOr(1,
    // 100, 5) with default "30" gives 30 for a missing key, and 5 for "abc" or "500".
    if (!TryStrToInt(Read(), value))
        return defaultValue;
    return value >= minimum && value <= maximum ? value : defaultValue;
}

bool Setting::ReadBool() const {
    // The match is exact: " 1" or "true" reads as false.
    return Read() == QLatin1String("1");
}

void Setting::Write(const QString& value) const {
    WriteIniString(Section, Key, value);
}

namespace Settings {

QString DefaultZipDir() {
#ifdef Q_OS_WIN
    // The update folder default differs per operating system, and each path ends with its
    // separator.
    return QStringLiteral("C:\\quendradata\\aggiornamenti\\");
#else
    return QStringLiteral("/srv/quendradata/aggiornamenti/");
#endif
}

const Setting LastMode{QLatin1String("Param"), QLatin1String("LastMode"), Zero};
const Setting ZipDir{QLatin1String("Param"), QLatin1String("ZipDir"), DefaultZipDir};
const Setting ZipListURL{QLatin1String("Param"), QLatin1String("ZipListURL"), CatalogueUrl};
const Setting ZipReposURL{QLatin1String("Param"), QLatin1String("ZipReposURL"), RepositoryUrl};
// With the key absent from the file, the built-in key applies rather than no key.
const Setting CataloguePublicKey{QLatin1String("Param"), QLatin1String("CataloguePublicKey"),
                                 BuiltInCataloguePublicKey};
const Setting AcceptSignaturesWithoutExpiry{QLatin1String("Param"),
                                            QLatin1String("AcceptSignaturesWithoutExpiry"), Zero};
const Setting NewsSwitchURL{QLatin1String("News"), QLatin1String("NewsSwitchURL"), NewsSwitchUrl};
const Setting NewsLink{QLatin1String("News"), QLatin1String("NewsLink"), NewsPageUrl};
const Setting NewsID{QLatin1String("News"), QLatin1String("NewsID"), None};
const Setting SpecID{QLatin1String("SpecNews"), QLatin1String("SpecID"), None};
const Setting RenameSetup{QLatin1String("WindowsInstaller"), QLatin1String("RenameSetup"), Zero};
const Setting QnCode{QLatin1String("SedInfo"), QLatin1String("QnCode"), Dash};
const Setting CodMin{QLatin1String("SedInfo"), QLatin1String("CodMin"), Dash};
const Setting CustGrp{QLatin1String("Lookup"), QLatin1String("CustGrp"), Empty};
const Setting FirstGrp{QLatin1String("Lookup"), QLatin1String("FirstGrp"), Empty};
const Setting LookupDelay{QLatin1String("Lookup"), QLatin1String("Delay"), Empty};
const Setting PasswordKey{QLatin1String("Comm"), QLatin1String("PasswordKey"), Empty};
const Setting ScrambleMultiplier{QLatin1String("Comm"), QLatin1String("ScrambleMultiplier"), Empty};
const Setting ScrambleAddend{QLatin1String("Comm"), QLatin1String("ScrambleAddend"), Empty};
const Setting ConnectTimeout{QLatin1String("Comm"), QLatin1String("ConnectTimeout"), ThirtySeconds};
const Setting StallTimeout{QLatin1String("Comm"), QLatin1String("StallTimeout"), SixtySeconds};
const Setting MinimumSpeed{QLatin1String("Comm"), QLatin1String("MinimumSpeed"), OneKilobyte};
const Setting SpeedWindow{QLatin1String("Comm"), QLatin1String("SpeedWindow"), SixtySeconds};
const Setting MaxCatalogueBytes{QLatin1String("Comm"), QLatin1String("MaxCatalogueBytes"),
                                SixtyFourMegabytes};
const Setting MaxSignatureBytes{QLatin1String("Comm"), QLatin1String("MaxSignatureBytes"),
                                SixtyFourKilobytes};
const Setting MaxNewsSwitchBytes{QLatin1String("Comm"), QLatin1String("MaxNewsSwitchBytes"),
                                 OneMegabyte};
const Setting LookupTimeLimit{QLatin1String("Lookup"), QLatin1String("TimeLimit"), TenMinutes};
const Setting LockWaitSeconds{QLatin1String("Param"), QLatin1String("LockWaitSeconds"), TenSeconds};
const Setting HistoryMaxBytes{QLatin1String("Param"), QLatin1String("HistoryMaxBytes"),
                              OneMegabyte};
const Setting WorkstationName{QLatin1String("Param"), QLatin1String("WorkstationName"), Empty};

QString ThisWorkstationName() {
    // The value is trimmed, so a value of only blanks also falls back to the host name.
    const QString name = WorkstationName.Read().trimmed();
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

std::chrono::milliseconds LockWait() {
    // The range is 1 to 86400 seconds (24 × 60 × 60). A value such as "90000" or "abc" gives the
    // 10-second default, so 10000 ms.
    return std::chrono::seconds(LockWaitSeconds.ReadInt(1, 24 * 60 * 60));
}

} // namespace Settings
