/*
 * Carries out downloads through the proxy given in proxy.conf, and reads and writes proxy.conf and
 * smtp.conf, whose passwords are stored scrambled as hexadecimal. DownloadToFile reloads the proxy
 * when proxy.conf's time stamp moved. It then writes a fresh file whole, or, given an expected
 * SHA-256 and a partial file that opens, goes through DownloadResuming, which retries
 * GetIntoPartial, which issues GetPart requests for the rest or the whole. FKeptBytes, set when a
 * response head arrives, is the state shared with TdmINet's event handlers, which add it to
 * positions and lengths so that progress counts from the file's start. TdmINet forwards read
 * events to one registered callback, which may abort the transfer.
 */
#include "comm/mxcomm.h"

#include "comm/DownloadWriter.h"
#include "comm/PartialDownload.h"
#include "comm/Scramble.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/AnsiCodec.h"
#include "platform/FilePaths.h"
#include "platform/IniFile.h"
#include "platform/SharedFile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <thread>

// Null until a program creates the module; DownloadFile refuses to run before that.
TdmINet* dmINet = nullptr;

namespace {

const QString kProxySection = QStringLiteral("HTTP");

// Modification time stamp of a file, -1 when it does not exist. Nanoseconds, so that
// a file saved twice within one second still counts as changed.
qint64 FileAge(const QString& fileName) {
    std::error_code error;
    const auto stamp =
        std::filesystem::last_write_time(QFile::encodeName(fileName).toStdString(), error);
    // The error_code overload of last_write_time reports a missing file through error instead of
    // throwing, and that gives -1.
    return error ? -1 : static_cast<qint64>(stamp.time_since_epoch().count());
}

QString CannotCreateFile(const QString& fileName) {
    return QStringLiteral("Cannot create file %1").arg(fileName);
}

// Raised when a response to a request for the rest of a kept file does not bring exactly
// that rest: the kept part is dropped and the whole file asked for.
class EResumeRefused : public Exception {
public:
    EResumeRefused() : Exception(QStringLiteral("resume refused")) {}
};

// A transfer that broke off: what arrived may be kept for the next attempt.
bool IsDrop(const std::exception& error) {
    // Only ESocketError and EIncompleteBody, or types derived from them, count as a drop.
    return dynamic_cast<const ESocketError*>(&error) ||
           dynamic_cast<const EIncompleteBody*>(&error);
}

bool HasHash(const QByteArray& digest, const QString& expectedSha256) {
    // toHex gives lower-case digits, so lowering the expected value lets either case match.
    return QString::fromLatin1(digest.toHex()) == expectedSha256.toLower();
}

// Longest sleep between two wait events while pausing, so an abort asked for during the pause
// takes effect within about this time.
constexpr std::chrono::milliseconds kPauseStep{50};
constexpr int kRangeNotSatisfiable = 416;

bool IsHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

EChecksumMismatch::EChecksumMismatch(const QString& fileName)
    : Exception(QStringLiteral("Il checksum dell'archivio %1 non corrisponde: il file scaricato "
                               "è stato scartato.")
                    .arg(fileName)) {
}

TdmxComm::TdmxComm() {
    http.SetAccept(QStringLiteral("text/html, */*"));
    http.SetUserAgent(QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    SetSmtpConfFileName(GetConfDir() + QStringLiteral("smtp.conf"));
    // Also records proxy.conf's time stamp, which ProxyConfChanged compares against on each
    // download.
    LoadProxySettings();
}

QString TdmxComm::GetConfDir() {
    return FilePaths::WithTrailingSeparator(
        FilePaths::Join(GetInstallRoot(), QStringLiteral("etc")));
}

QString TdmxComm::GetProxyConfFileName() {
    return GetConfDir() + QStringLiteral("proxy.conf");
}

Curl::TimeLimits TdmxComm::GetTimeLimits() {
    return {Settings::ConnectTimeout.ReadInt(1, INT_MAX),
            Settings::StallTimeout.ReadInt(1, INT_MAX)};
}

MinimumSpeed TdmxComm::GetMinimumSpeed() {
    return {Settings::MinimumSpeed.ReadInt(1, INT_MAX), Settings::SpeedWindow.ReadInt(1, INT_MAX)};
}

HttpResponse TdmxComm::DownloadToFile(const QString& url, const QString& fileName,
                                      const QString& expectedSha256, qint64 maxBytes,
                                      const DownloadOptions& options) {
    // proxy.conf is read again only when its time stamp moved, so edits take effect at the next
    // download without a restart.
    if (ProxyConfChanged())
        LoadProxySettings();
    http.SetTimeLimits(GetTimeLimits());
    http.SetMinimumSpeed(GetMinimumSpeed());
    // -1 means no limit; GetPart checks the limit only when maxBytes is not negative.
    http.SetMaxBodyBytes(maxBytes);
    // Resets FKeptBytes on every way out, throws included, so the progress events of a later whole
    // download do not add a stale offset.
    const auto noKeptBytes = qScopeGuard([this] { FKeptBytes = 0; });
    // Only a hash can tell that a file joined from two transfers is whole.
    if (!expectedSha256.isEmpty()) {
        PartialDownload partial(fileName, url, expectedSha256.toLower());
        // When the partial file cannot be opened, the download falls back to a whole one into a
        // fresh file.
        if (partial.Open())
            return DownloadResuming(url, fileName, expectedSha256, maxBytes, partial);
    }
    return DownloadWhole(url, fileName, expectedSha256, options);
}

HttpResponse TdmxComm::DownloadWhole(const QString& url, const QString& fileName,
                                     const QString& expectedSha256,
                                     const DownloadOptions& options) {
    HttpRequestExtras extras;
    extras.Headers = options.RequestHeaders;
    extras.AcceptNotModified = options.AcceptNotModified;
    if (options.Compressed)
        extras.AcceptEncoding = "gzip";
    // An unfinished fresh file is removed when it goes out of scope.
    FreshFile target(fileName, NewFileRights::Shared);
    if (!target.IsOpen())
        throw EFCreateError(CannotCreateFile(fileName));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    DownloadWriter writer(target.File());
    return http.Get(
        url,
        [&](QByteArrayView piece) {
            if (!writer.Write(piece))
                throw EFCreateError(CannotCreateFile(fileName));
            // The hash is fed only when a checksum is expected, so unchecked downloads do no
            // hashing.
            if (!expectedSha256.isEmpty())
                hash.addData(piece);
        },
        [&](const std::function<void()>& keepAlive) {
            // Runs after the last piece: the hash is checked before Flush and Commit, so a body
            // with another hash never replaces fileName.
            if (!expectedSha256.isEmpty() && !HasHash(hash.result(), expectedSha256))
                throw EChecksumMismatch(fileName);
            if (!writer.Flush(keepAlive) || !target.Commit())
                throw EFCreateError(CannotCreateFile(fileName));
        },
        extras);
}

HttpResponse TdmxComm::DownloadResuming(const QString& url, const QString& fileName,
                                        const QString& expectedSha256, qint64 maxBytes,
                                        PartialDownload& partial) {
    try {
        for (int retry = 0;; ++retry) {
            // Reset for each attempt, so the retry test below sees only what this attempt brought.
            FArrived = 0;
            try {
                return GetIntoPartial(url, fileName, expectedSha256, maxBytes, partial);
            } catch (const std::exception& error) {
                // Another attempt only while attempts bring more of the file.
                if (!IsDrop(error) || !partial.Resumable() || FArrived == 0 ||
                    retry >= FRetryPolicy.Retries)
                    throw;
            }
            PauseBeforeRetry();
        }
    } catch (const std::exception& error) {
        // A drop keeps what arrived for a later download only while partial is still Resumable;
        // any other failure discards it.
        if (IsDrop(error) && partial.Resumable())
            partial.Keep();
        else
            partial.Discard();
        throw;
    } catch (...) {
        // Exceptions not derived from std::exception discard the kept part too.
        partial.Discard();
        throw;
    }
}

HttpResponse TdmxComm::GetIntoPartial(const QString& url, const QString& fileName,
                                      const QString& expectedSha256, qint64 maxBytes,
                                      PartialDownload& partial) {
    partial.TakeUpKept(maxBytes);
    // Nothing kept: a plain request for the whole file, with no refusal to fall back from.
    if (partial.Size() == 0)
        return GetPart(url, fileName, expectedSha256, maxBytes, partial, 0);
    try {
        return GetPart(url, fileName, expectedSha256, maxBytes, partial, partial.Size());
    } catch (const EResumeRefused&) {
        // The kept bytes are dropped (empty validator, unknown length) and the whole file is asked
        // for at once, without using up a retry.
        partial.Restart(QByteArray(), -1);
        return GetPart(url, fileName, expectedSha256, maxBytes, partial, 0);
    } catch (const EHttpProtocolError& error) {
        // Only a 416 means the kept part cannot be continued; any other HTTP error goes up to
        // DownloadResuming.
        if (error.ErrorCode() != kRangeNotSatisfiable)
            throw;
        partial.Restart(QByteArray(), -1);
        return GetPart(url, fileName, expectedSha256, maxBytes, partial, 0);
    }
}

HttpResponse TdmxComm::GetPart(const QString& url, const QString& fileName,
                               const QString& expectedSha256, qint64 maxBytes,
                               PartialDownload& partial, qint64 from) {
    HttpRequestExtras extras;
    // For from 1000 this sends "Range: bytes=1000-" and If-Range with the kept validator, so a
    // changed file comes back whole with a 200.
    if (from > 0)
        extras.Headers = {"Range: bytes=" + QByteArray::number(from) + '-',
                          "If-Range: " + partial.Validator()};
    bool resumed = false;
    std::optional<DownloadWriter> writer;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    extras.OnHead = [&](const HttpResponse& head) {
        // A 200 to a range request is not a resume: the file is restarted below and the body is
        // hashed as it arrives.
        resumed = from > 0 && head.Status == 206;
        if (resumed && !BringsRestFrom(head, from, partial.Length(), maxBytes))
            throw EResumeRefused();
        if (!resumed)
            partial.Restart(ValidatorOf(head), head.ContentLength);
        // Set in OnHead, before any body event, so httpWorkBegin and httpWork already add the kept
        // bytes.
        FKeptBytes = resumed ? from : 0;
        // The writer exists only once OnHead has run; the body callback relies on the head coming
        // first.
        writer.emplace(partial.File());
    };
    return http.Get(
        url,
        [&](QByteArrayView piece) {
            // The limit counts the kept bytes too: maxBytes 5000, file position 4800 and a piece
            // of 300 give 5100 and raise.
            if (maxBytes >= 0 && partial.File().pos() + piece.size() > maxBytes)
                throw EBodyTooLarge(url, maxBytes);
            if (!writer->Write(piece))
                throw EFCreateError(CannotCreateFile(fileName));
            FArrived += piece.size();
            // A resumed body is only part of the file, so its hash is taken over the whole file at
            // the end instead.
            if (!resumed)
                hash.addData(piece);
        },
        [&](const std::function<void()>& keepAlive) {
            const QByteArray digest = resumed ? partial.Sha256(keepAlive) : hash.result();
            if (!HasHash(digest, expectedSha256))
                throw EChecksumMismatch(fileName);
            // Flush gets keepAlive so that work events can repeat while the data reaches the disk.
            if (!writer->Flush(keepAlive) || !partial.Commit())
                throw EFCreateError(CannotCreateFile(fileName));
        },
        extras);
}

void TdmxComm::PauseBeforeRetry() {
    QElapsedTimer paused;
    paused.start();
    // With Pause 1500 ms the loop sleeps in 50 ms steps, about 30 of them, raising the wait event
    // before each; the clamp keeps the last step from going negative.
    do {
        // TdmINet's httpWait reports abortably, so the callback can end the pause with EAbort.
        if (http.OnWait)
            http.OnWait(TWorkMode::wmRead);
        const auto left = FRetryPolicy.Pause - std::chrono::milliseconds(paused.elapsed());
        std::this_thread::sleep_for(std::clamp(left, std::chrono::milliseconds(0), kPauseStep));
    } while (!paused.hasExpired(FRetryPolicy.Pause.count()));
}

bool TdmxComm::ProxyConfChanged() const {
    return FileAge(GetProxyConfFileName()) != FProxyConfAge;
}

void TdmxComm::LoadProxySettings() {
    const QString fileName = GetProxyConfFileName();
    const qint64 age = FileAge(fileName);
    // A missing proxy.conf leaves the proxy and the recorded time stamp as they were, so each
    // download checks the file again.
    if (age == -1)
        return;
    FProxyConfAge = age;
    NameValueList settings;
    ReadProxySettings(settings, fileName);
    HttpProxy proxy;
    proxy.Server = settings.Value(CommSettings::ProxyServer);
    proxy.Port = StrToIntDef(settings.Value(CommSettings::ProxyPort), 0);
    proxy.UserName = settings.Value(CommSettings::ProxyUserName);
    proxy.Password = settings.Value(CommSettings::ProxyPassword);
    http.SetProxy(proxy);
}

void TdmxComm::ReadProxySettings(NameValueList& list, const QString& fileName) const {
    const QString name = fileName.isEmpty() ? GetProxyConfFileName() : fileName;
    if (!QFileInfo::exists(name))
        return;
    const IniFile file(name);
    NameValueList settings;
    for (const QString& key : file.ReadSectionKeys(kProxySection)) {
        // A key listed twice is added only once.
        if (settings.IndexOfName(key) < 0)
            settings.SetValue(key, file.ReadString(kProxySection, key, QString()));
    }
    // The file holds the password scrambled; callers get it in clear.
    settings.SetValue(CommSettings::ProxyPassword,
                      DecodePassword(settings.Value(CommSettings::ProxyPassword)));
    // list is replaced as a whole, so any entries it held before are lost.
    list = settings;
}

void TdmxComm::WriteProxySettings(const NameValueList& list, const QString& fileName) const {
    IniFile file(fileName.isEmpty() ? GetProxyConfFileName() : fileName,
                 NewFileRights::OwnerAndGroup, Settings::LockWait());
    const std::pair<QLatin1String, QString> values[] = {
        {CommSettings::ProxyServer, list.Value(CommSettings::ProxyServer)},
        {CommSettings::ProxyPort, list.Value(CommSettings::ProxyPort)},
        {CommSettings::ProxyUserName, list.Value(CommSettings::ProxyUserName)},
        {CommSettings::ProxyPassword, EncodePassword(list.Value(CommSettings::ProxyPassword))},
    };
    for (const auto& [key, value] : values) {
        if (!file.WriteString(kProxySection, key, value))
            throw EInOutError(
                QStringLiteral("Unable to write to %1").arg(file.FileName()) +
                (file.LockBusy() ? QStringLiteral(": ") + file.ErrorString() : QString()));
    }
}

void TdmxComm::ReadSmtpSettings(NameValueList& list, const QString& fileName) const {
    const QString name = fileName.isEmpty() ? GetSmtpConfFileName() : fileName;
    if (QFileInfo::exists(name))
        list.SetText(AnsiCodec::ReadTextFile(name));
    if (list.Value(CommSettings::SmtpPort).isEmpty())
        list.SetValue(CommSettings::SmtpPort, QStringLiteral("25"));
    list.SetValue(CommSettings::SmtpUserPass,
                  DecodePassword(list.Value(CommSettings::SmtpUserPass)));
}

void TdmxComm::WriteSmtpSettings(const NameValueList& list, const QString& fileName) const {
    const QString name = fileName.isEmpty() ? GetSmtpConfFileName() : fileName;
    // A copy, so the caller's list keeps the password in clear.
    NameValueList stored = list;
    stored.SetValue(CommSettings::SmtpUserPass,
                    EncodePassword(list.Value(CommSettings::SmtpUserPass)));
    try {
        AnsiCodec::WriteTextFile(name, stored.Text(), NewFileRights::OwnerAndGroup,
                                 Settings::LockWait());
    } catch (const EFCreateError&) {
        // Rewrapped so that the message names the file.
        throw EFCreateError(CannotCreateFile(name));
    }
}

QString TdmxComm::EncodePassword(const QString& password) {
    const QByteArray scrambled =
        ScrambleStr(AnsiCodec::Encode(password), ScrambleSettings::PasswordKey());
    // Two upper-case digits per scrambled byte: bytes 0x0A 0xFF give 0AFF.
    return QString::fromLatin1(scrambled.toHex().toUpper());
}

QString TdmxComm::DecodePassword(const QString& stored) {
    QByteArray scrambled;
    // An odd final character is ignored, and "0AFFZ1" yields the two bytes 0A FF before stopping
    // at Z1.
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        if (!IsHexDigit(stored.at(i)) || !IsHexDigit(stored.at(i + 1)))
            break;
        scrambled.append(static_cast<char>(stored.mid(i, 2).toUInt(nullptr, 16)));
    }
    // Since the key advances by the clear bytes, a stored value cut short still decodes to a
    // prefix of the password.
    return AnsiCodec::Decode(UnscrambleStr(scrambled, ScrambleSettings::PasswordKey()));
}

TdmINet::TdmINet() {
    // The four events are bound once; each handler ignores anything but read work.
    http.OnWait = [this](TWorkMode mode) { httpWait(mode); };
    http.OnWorkBegin = [this](TWorkMode mode, qint64 max) { httpWorkBegin(mode, max); };
    http.OnWork = [this](TWorkMode mode, qint64 count) { httpWork(mode, count); };
    http.OnWorkEnd = [this](TWorkMode mode) { httpWorkEnd(mode); };
}

void TdmINet::httpWait(TWorkMode workMode) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsWork;
    FWorkMax = 0;
    // Max 0: the length is not known until the begin event.
    Report(0, true);
}

void TdmINet::httpWorkBegin(TWorkMode workMode, qint64 workCountMax) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsBegin;
    // A resumed transfer declares only the rest: kept 1000 and a declared 4000 give Max 5000; an
    // unknown length stays 0.
    FWorkMax = workCountMax > 0 ? KeptBytes() + workCountMax : 0;
    Report(0, true);
}

void TdmINet::httpWork(TWorkMode workMode, qint64 workCount) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsWork;
    Report(KeptBytes() + workCount, true);
}

void TdmINet::httpWorkEnd(TWorkMode workMode) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsEnd;
    // The end event reports the full Max and is not abortable, so an abort asked for here is
    // ignored.
    Report(FWorkMax, false);
}

void TdmINet::Report(qint64 position, bool abortable) {
    if (!FWorkCallback)
        return;
    // A copy, because the callback may register another one while it runs.
    const TWorkCallback callback = FWorkCallback;
    bool abort = false;
    callback(nullptr, position, FWorkMax, FWorkState, QString(), abort);
    if (abort && abortable)
        throw EAbort();
}

bool DownloadFile(const QString& url, const QString& fileName, const QString& expectedSha256,
                  qint64 maxBytes) {
    if (!dmINet)
        throw EQnInternalError(QStringLiteral("dmINet has not been created"), 0);
    dmINet->DownloadToFile(url, fileName, expectedSha256, maxBytes);
    return true;
}

qint64 ByteLimit(const Setting& setting) {
    bool valid = false;
    const qint64 bytes = setting.Read().trimmed().toLongLong(&valid);
    // The value is trimmed first; "0", "-5" or "12MB" give the default, while "  2048 " gives
    // 2048.
    return valid && bytes >= 1 ? bytes : setting.Default().toLongLong();
}
