#include "comm/mxcomm.h"

#include "comm/Scramble.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnUtils.h"
#include "foundation/Settings.h"
#include "platform/AnsiCodec.h"
#include "platform/FilePaths.h"
#include "platform/IniFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>

TdmINet* dmINet = nullptr;

namespace {

const QString kProxySection = QStringLiteral("HTTP");

// Modification time stamp of a file, -1 when it does not exist. Nanoseconds, so that
// a file saved twice within one second still counts as changed.
qint64 FileAge(const QString& fileName) {
    std::error_code error;
    const auto stamp =
        std::filesystem::last_write_time(QFile::encodeName(fileName).toStdString(), error);
    return error ? -1 : static_cast<qint64>(stamp.time_since_epoch().count());
}

QString CannotCreateFile(const QString& fileName) {
    return QStringLiteral("Cannot create file %1").arg(fileName);
}

// Writes a download into its temporary file. Each stretch of kWriteBackBytes is handed to
// the disk on a worker thread as soon as it is complete, so that the final flush finds
// little left to do; starting that writing can block for a while, which the caller's
// window must not feel.
class DownloadWriter {
public:
    explicit DownloadWriter(QSaveFile& file) : FFile(file) {}
    ~DownloadWriter() { WaitForWriteBack(); }
    DownloadWriter(const DownloadWriter&) = delete;
    DownloadWriter& operator=(const DownloadWriter&) = delete;

    // False when the piece could not be written.
    bool Write(QByteArrayView piece) {
        if (FFile.write(piece.data(), piece.size()) != piece.size())
            return false;
        if (FFile.pos() - FWrittenBack < kWriteBackBytes || WriteBackRunning())
            return true;
        if (!FFile.flush())
            return false;
        const int handle = FFile.handle();
        const qint64 from = FWrittenBack;
        const qint64 length = FFile.pos() - from;
        // Only starts the writing; a failure shows in the final flush.
        FWriteBack = std::async(std::launch::async, [=] {
            ::sync_file_range(handle, from, length, SYNC_FILE_RANGE_WRITE);
        });
        FWrittenBack = FFile.pos();
        return true;
    }

    // Replaces the target by the complete file once it is on disk. The flush runs on a
    // worker thread, since after a large download it takes long; keepAlive runs every few
    // milliseconds meanwhile. What keepAlive throws passes on once the flush has ended,
    // and the temporary file is then removed with the file.
    bool Commit(const std::function<void()>& keepAlive) {
        if (!FFile.flush())
            return false;
        const int handle = FFile.handle();
        std::future<bool> flushed = std::async(std::launch::async, [this, handle] {
            WaitForWriteBack();
            return ::fdatasync(handle) == 0;
        });
        try {
            while (flushed.wait_for(kKeepAliveInterval) != std::future_status::ready)
                keepAlive();
        } catch (...) {
            flushed.wait();
            throw;
        }
        return flushed.get() && FFile.commit();
    }

private:
    static constexpr qint64 kWriteBackBytes = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kKeepAliveInterval{10};

    bool WriteBackRunning() const {
        return FWriteBack.valid() &&
               FWriteBack.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
    void WaitForWriteBack() {
        if (FWriteBack.valid())
            FWriteBack.wait();
    }

    QSaveFile& FFile;
    qint64 FWrittenBack = 0;
    std::future<void> FWriteBack;
};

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
    if (ProxyConfChanged())
        LoadProxySettings();
    http.SetTimeLimits(GetTimeLimits());
    http.SetMinimumSpeed(GetMinimumSpeed());
    http.SetMaxBodyBytes(maxBytes);
    http.SetRequestHeaders(options.RequestHeaders);
    http.SetAcceptNotModified(options.AcceptNotModified);
    http.SetAcceptEncoding(options.Compressed ? QByteArray("gzip") : QByteArray());
    // An unfinished QSaveFile removes its temporary file when it goes out of scope.
    QSaveFile target(fileName);
    if (!target.open(QIODevice::WriteOnly))
        throw EFCreateError(CannotCreateFile(fileName));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    DownloadWriter writer(target);
    return http.Get(
        url,
        [&](QByteArrayView piece) {
            if (!writer.Write(piece))
                throw EFCreateError(CannotCreateFile(fileName));
            if (!expectedSha256.isEmpty())
                hash.addData(piece);
        },
        [&](const std::function<void()>& keepAlive) {
            if (!expectedSha256.isEmpty() &&
                QString::fromLatin1(hash.result().toHex()) != expectedSha256.toLower())
                throw EChecksumMismatch(fileName);
            if (!writer.Commit(keepAlive))
                throw EFCreateError(CannotCreateFile(fileName));
        });
}

bool TdmxComm::ProxyConfChanged() const {
    return FileAge(GetProxyConfFileName()) != FProxyConfAge;
}

void TdmxComm::LoadProxySettings() {
    const QString fileName = GetProxyConfFileName();
    const qint64 age = FileAge(fileName);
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
        if (settings.IndexOfName(key) < 0)
            settings.SetValue(key, file.ReadString(kProxySection, key, QString()));
    }
    settings.SetValue(CommSettings::ProxyPassword,
                      DecodePassword(settings.Value(CommSettings::ProxyPassword)));
    list = settings;
}

void TdmxComm::WriteProxySettings(const NameValueList& list, const QString& fileName) const {
    IniFile file(fileName.isEmpty() ? GetProxyConfFileName() : fileName,
                 NewFileRights::OwnerAndGroup);
    const std::pair<QLatin1String, QString> values[] = {
        {CommSettings::ProxyServer, list.Value(CommSettings::ProxyServer)},
        {CommSettings::ProxyPort, list.Value(CommSettings::ProxyPort)},
        {CommSettings::ProxyUserName, list.Value(CommSettings::ProxyUserName)},
        {CommSettings::ProxyPassword, EncodePassword(list.Value(CommSettings::ProxyPassword))},
    };
    for (const auto& [key, value] : values) {
        if (!file.WriteString(kProxySection, key, value))
            throw EInOutError(QStringLiteral("Unable to write to %1").arg(file.FileName()));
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
    NameValueList stored = list;
    stored.SetValue(CommSettings::SmtpUserPass,
                    EncodePassword(list.Value(CommSettings::SmtpUserPass)));
    AnsiCodec::WriteTextFile(fileName.isEmpty() ? GetSmtpConfFileName() : fileName, stored.Text(),
                             NewFileRights::OwnerAndGroup);
}

QString TdmxComm::EncodePassword(const QString& password) {
    const QByteArray scrambled =
        ScrambleStr(AnsiCodec::Encode(password), ScrambleSettings::PasswordKey());
    return QString::fromLatin1(scrambled.toHex().toUpper());
}

QString TdmxComm::DecodePassword(const QString& stored) {
    QByteArray scrambled;
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        if (!IsHexDigit(stored.at(i)) || !IsHexDigit(stored.at(i + 1)))
            break;
        scrambled.append(static_cast<char>(stored.mid(i, 2).toUInt(nullptr, 16)));
    }
    return AnsiCodec::Decode(UnscrambleStr(scrambled, ScrambleSettings::PasswordKey()));
}

TdmINet::TdmINet() {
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
    Report(0, true);
}

void TdmINet::httpWorkBegin(TWorkMode workMode, qint64 workCountMax) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsBegin;
    FWorkMax = workCountMax;
    Report(0, true);
}

void TdmINet::httpWork(TWorkMode workMode, qint64 workCount) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsWork;
    Report(workCount, true);
}

void TdmINet::httpWorkEnd(TWorkMode workMode) {
    if (workMode != TWorkMode::wmRead)
        return;
    FWorkState = TWorkState::wsEnd;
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
    return valid && bytes >= 1 ? bytes : setting.Default().toLongLong();
}
