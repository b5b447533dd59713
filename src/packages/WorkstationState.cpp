/*
 * Turns a workstation's state to and from the small JSON file kept per host. ToBytes writes one
 * compact object holding a format number, the host, two times, the last result and a package list.
 * FromBytes checks each field strictly and raises EConvertError through Damaged at the first one
 * that does not fit. Empty texts and invalid times are written as null, and null or a missing key
 * reads back as empty or invalid, so a state survives the round trip unchanged. OutcomeOf is the
 * inverse of OutcomeName, so both directions share one set of result names.
 */
#include "packages/WorkstationState.h"

#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The only format FromBytes accepts. A file with a missing "format" is rejected too, since toInt()
// gives 0 for a missing key.
constexpr int kFormat = 1;
// The longest host name FileNameFor accepts.
constexpr qsizetype kLongestHostName = 253;

// Empty text is written as null, which TextOf reads back as empty.
QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue TimeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(WorkstationState::TimeText(time)) : QJsonValue();
}

// Every reading failure ends here, so FromBytes never returns a partly filled state.
[[noreturn]] void Damaged(const QString& why) {
    throw EConvertError(why);
}

// A text or null; anything else is damage.
QString TextOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key counts as null, so optional texts may be left out of the file.
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isString())
        Damaged(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return value.toString();
}

QDateTime TimeOf(const QJsonObject& object, const char* key) {
    const QString text = TextOf(object, key);
    if (text.isEmpty())
        return {};
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    // Only times carrying a UTC mark are taken. "2026-12-14T21:30:05Z" passes, while the same time
    // written with "+01:00" or with no zone has another time spec and is damage.
    if (!time.isValid() || time.timeSpec() != Qt::UTC)
        Damaged(QStringLiteral("\"%1\" is not a UTC time").arg(QLatin1String(key)));
    return time;
}

// Unlike texts, flags have no null: a missing key is not a bool and so is damage.
bool FlagOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        Damaged(QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key)));
    return value.toBool();
}

// Tries each outcome's name in turn, so it accepts exactly the names OutcomeName writes; any other
// text, the empty one included, is damage.
InstallRunResult::Outcome OutcomeOf(const QString& name) {
    for (const auto outcome : {InstallRunResult::Outcome::Ok, InstallRunResult::Outcome::Failed,
                               InstallRunResult::Outcome::Stopped}) {
        if (name == WorkstationState::OutcomeName(outcome))
            return outcome;
    }
    Damaged(QStringLiteral("unknown install result \"%1\"").arg(name));
}

std::optional<InstallRunResult> ResultOf(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isObject())
        Damaged(QStringLiteral("\"lastResult\" is not an object"));
    const QJsonObject object = value.toObject();
    InstallRunResult result;
    result.Result = OutcomeOf(TextOf(object, "result"));
    const QJsonValue skipped = object.value(QLatin1String("skipped"));
    // toInt(-1) gives -1 for a number that is not whole, so 2.5 fails just as -3 does, while a
    // count such as 4 passes.
    if (!skipped.isDouble() || skipped.toInt(-1) < 0)
        Damaged(QStringLiteral("\"skipped\" is not a count"));
    result.Skipped = skipped.toInt();
    result.Package = TextOf(object, "package");
    result.Message = TextOf(object, "message");
    return result;
}

// No result is written as null, which ResultOf reads back as nullopt.
QJsonValue ResultValue(const std::optional<InstallRunResult>& result) {
    if (!result)
        return {};
    return QJsonObject{{QStringLiteral("result"), WorkstationState::OutcomeName(result->Result)},
                       {QStringLiteral("skipped"), result->Skipped},
                       {QStringLiteral("package"), OrNull(result->Package)},
                       {QStringLiteral("message"), OrNull(result->Message)}};
}

WorkstationPackage PackageOf(const QJsonValue& value) {
    if (!value.isObject())
        Damaged(QStringLiteral("a package is not an object"));
    const QJsonObject object = value.toObject();
    WorkstationPackage package;
    package.PkgName = TextOf(object, "package");
    // A null or missing "package" reads as empty and is rejected: every package needs a name.
    if (package.PkgName.isEmpty())
        Damaged(QStringLiteral("a package has no name"));
    package.HasTestFile = FlagOf(object, "testFile");
    package.Installed = FlagOf(object, "installed");
    package.InstalledVersion = TextOf(object, "installedVersion");
    package.FolderVersion = TextOf(object, "folderVersion");
    package.ServerVersion = TextOf(object, "serverVersion");
    return package;
}

} // namespace

QString WorkstationState::FolderOf(const QString& zipFolder) {
    return FilePaths::Join(zipFolder, FolderName());
}

// Example: "PC-Lab.01" gives "pc-lab.01.json". "../x" fails on its first character, and "a/b"
// fails on the slash, since only the listed characters pass.
std::optional<QString> WorkstationState::FileNameFor(const QString& host) {
    if (host.isEmpty() || host.size() > kLongestHostName || host.startsWith(u'.') ||
        host.startsWith(u'-'))
        return std::nullopt;
    for (const QChar c : host) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        if (!plain)
            return std::nullopt;
    }
    return host.toLower() + QStringLiteral(".json");
}

QString WorkstationState::TimeText(const QDateTime& time) {
    // Converts to UTC first, so a local time is written as the same instant with the Z mark that
    // TimeOf requires.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QString WorkstationState::OutcomeName(InstallRunResult::Outcome outcome) {
    // Ok, and any value outside the three named ones, falls through to "ok".
    switch (outcome) {
    case InstallRunResult::Outcome::Failed:
        return QStringLiteral("failed");
    case InstallRunResult::Outcome::Stopped:
        return QStringLiteral("stopped");
    case InstallRunResult::Outcome::Ok:
        break;
    }
    return QStringLiteral("ok");
}

QByteArray WorkstationState::ToBytes() const {
    QJsonArray packages;
    for (const WorkstationPackage& package : Packages) {
        packages.append(QJsonObject{
            {QStringLiteral("package"), package.PkgName},
            {QStringLiteral("testFile"), package.HasTestFile},
            {QStringLiteral("installed"), package.Installed},
            {QStringLiteral("installedVersion"), OrNull(package.InstalledVersion)},
            {QStringLiteral("folderVersion"), OrNull(package.FolderVersion)},
            {QStringLiteral("serverVersion"), OrNull(package.ServerVersion)},
        });
    }
    const QJsonObject state{{QStringLiteral("format"), kFormat},
                            {QStringLiteral("host"), Host},
                            {QStringLiteral("lastLook"), TimeOrNull(LastLook)},
                            {QStringLiteral("lastInstall"), TimeOrNull(LastInstall)},
                            {QStringLiteral("lastResult"), ResultValue(LastResult)},
                            {QStringLiteral("packages"), packages}};
    // Compact JSON ending in a newline: the whole state is a single line.
    return QJsonDocument(state).toJson(QJsonDocument::Compact) + '\n';
}

WorkstationState WorkstationState::FromBytes(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The parser's own message and byte offset go into the error, to locate the damage.
    if (error.error != QJsonParseError::NoError)
        Damaged(
            QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        Damaged(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("format")).toInt() != kFormat)
        Damaged(QStringLiteral("unknown format"));
    WorkstationState state;
    state.Host = TextOf(object, "host");
    // A file must name its host; the times and the result may be null.
    if (state.Host.isEmpty())
        Damaged(QStringLiteral("no host name"));
    state.LastLook = TimeOf(object, "lastLook");
    state.LastInstall = TimeOf(object, "lastInstall");
    state.LastResult = ResultOf(object.value(QLatin1String("lastResult")));
    const QJsonValue packages = object.value(QLatin1String("packages"));
    // The list must be present even when empty. Each element must be a well-formed package, so one
    // bad package rejects the whole file.
    if (!packages.isArray())
        Damaged(QStringLiteral("\"packages\" is not a list"));
    for (const QJsonValue& package : packages.toArray())
        state.Packages.append(PackageOf(package));
    return state;
}
