#pragma once

#include "comm/HttpClient.h"
#include "comm/NameValueList.h"
#include "platform/Exceptions.h"

#include <QLatin1String>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class PartialDownload;
class QObject;
struct Setting;

// Names of the settings in proxy.conf (section HTTP) and smtp.conf.
namespace CommSettings {
inline constexpr QLatin1String ProxyServer{"PROXY_SERVER"};
inline constexpr QLatin1String ProxyPort{"PROXY_PORT"};
inline constexpr QLatin1String ProxyUserName{"PROXY_USER_NAME"};
inline constexpr QLatin1String ProxyPassword{"PROXY_PASSWORD"};
inline constexpr QLatin1String SmtpServer{"SMTP_SERVER"};
inline constexpr QLatin1String SmtpPort{"SMTP_PORT"};
inline constexpr QLatin1String SmtpUserAuth{"SMTP_USERAUTH"};
inline constexpr QLatin1String SmtpUserName{"SMTP_USERNAME"};
inline constexpr QLatin1String SmtpUserPass{"SMTP_USERPASS"};
inline constexpr QLatin1String MailSender{"MAIL_SENDER"};
inline constexpr QLatin1String MailReferent{"MAIL_REFERENT"};
} // namespace CommSettings

// Raised when a downloaded body does not have the SHA-256 it was expected to have; the
// body has been discarded and the target left as it was.
class EChecksumMismatch : public Exception {
public:
    explicit EChecksumMismatch(const QString& fileName);
};

// What a download may ask for beyond a plain GET.
struct DownloadOptions {
    // Header lines sent with the request, such as the validators of a conditional one.
    QList<QByteArray> RequestHeaders;
    // A 304 Not Modified is an answer, not an error: it leaves the target as it was.
    bool AcceptNotModified = false;
    // Asks for a compressed transfer; the target, the hash and the size limit get the
    // decoded bytes.
    bool Compressed = false;
};

enum class TWorkState : std::uint8_t { wsBegin = 3, wsWork = 4, wsEnd = 5 };

// Progress of a download. Sender is always null and Text always empty; Position and Max
// count bytes (Max 0 when the length is not known). Setting Abort stops the download.
using TWorkCallback = std::function<void(QObject* Sender, qint64 Position, qint64 Max,
                                         TWorkState State, const QString& Text, bool& Abort)>;

// How often a download that broke off is tried again at once, and after what pause.
struct RetryPolicy {
    int Retries = 3;
    std::chrono::milliseconds Pause{1500};
};

// Downloads over HTTP through the proxy of proxy.conf, and reading and writing of the two
// communication settings files. The settings dialog keeps an instance of its own for the
// files; downloads go through dmINet.
class TdmxComm {
public:
    TdmxComm();
    virtual ~TdmxComm() = default;
    TdmxComm(const TdmxComm&) = delete;
    TdmxComm& operator=(const TdmxComm&) = delete;

    // The installation root's etc folder, with a trailing separator.
    static QString GetConfDir();
    static QString GetProxyConfFileName();
    const QString& GetSmtpConfFileName() const { return FSmtpConfFileName; }
    void SetSmtpConfFileName(const QString& fileName) { FSmtpConfFileName = fileName; }

    // The time limits of downloads and mail from the configuration file.
    static Curl::TimeLimits GetTimeLimits();
    // The slowest download accepted, from the configuration file.
    static MinimumSpeed GetMinimumSpeed();

    // Downloads url into fileName. The body goes into a temporary file beside fileName,
    // which replaces fileName only once the whole body has arrived and is on disk: on any
    // failure fileName is left as it was and the temporary file is removed. While the file
    // is flushed, work at the final position repeats (and may abort). Raises
    // EHttpProtocolError, ESocketError (also when a time limit runs out), EAbort,
    // EFCreateError "Cannot create file %s". Given an expected SHA-256 (hexadecimal, either
    // case), the body is hashed while it arrives and a body of another hash raises
    // EChecksumMismatch instead of replacing fileName. Given maxBytes (not negative), a
    // declared length or a body beyond it raises EBodyTooLarge at once. A body that comes
    // slower than GetMinimumSpeed raises ESocketError. Returns the response's head; with
    // options.AcceptNotModified, a 304 returns and leaves fileName as it was.
    //
    // A download with an expected SHA-256 goes into "<fileName>.part" instead (see
    // PartialDownload). When its transfer breaks off (a socket error, a time limit, a body
    // cut short) after a response that named a validator, what arrived is kept there, and
    // the download is tried again after a pause while attempts bring more of it (up to
    // RetryPolicy's retries), each asking only for the rest (Range and If-Range). A later
    // download of the same address and hash goes on from what was kept. An answer that is no
    // exact rest (a 416, a 206 for other bytes or of another length) gets the whole file
    // asked for at once; a 200 brings it anyway. Any other failure (the abort included)
    // removes the kept part. The pause repeats the wait event, so the receiver can abort.
    HttpResponse DownloadToFile(const QString& url, const QString& fileName,
                                const QString& expectedSha256 = QString(), qint64 maxBytes = -1,
                                const DownloadOptions& options = {});
    void SetRetryPolicy(const RetryPolicy& policy) { FRetryPolicy = policy; }
    // True when proxy.conf's time stamp differs from the one last applied.
    bool ProxyConfChanged() const;
    // Applies proxy.conf to the HTTP client; a missing file changes nothing.
    void LoadProxySettings();

    // Lists of name=value lines, with the passwords in clear. An empty fileName means the
    // module's file. Reading a missing proxy.conf leaves list untouched; reading smtp.conf
    // always gives SMTP_PORT a value ("25" when it has none). Writing proxy.conf writes its
    // four keys (empty ones too) into section HTTP and raises EInOutError "Unable to write
    // to %s" on failure; writing smtp.conf replaces the file with the list's lines and raises
    // EFCreateError "Cannot create file %s" on failure.
    void ReadProxySettings(NameValueList& list, const QString& fileName = QString()) const;
    void WriteProxySettings(const NameValueList& list, const QString& fileName = QString()) const;
    void ReadSmtpSettings(NameValueList& list, const QString& fileName = QString()) const;
    void WriteSmtpSettings(const NameValueList& list, const QString& fileName = QString()) const;

    // The stored form of a password: scrambled under the password key, as upper-case
    // hexadecimal. Decoding accepts either case and stops at the first pair that is not
    // two hexadecimal digits.
    static QString EncodePassword(const QString& password);
    static QString DecodePassword(const QString& stored);

protected:
    // Bytes of the file the running transfer continues (0 for a whole one): its events
    // count from there.
    qint64 KeptBytes() const { return FKeptBytes; }

    HttpClient http;

private:
    HttpResponse DownloadWhole(const QString& url, const QString& fileName,
                               const QString& expectedSha256, const DownloadOptions& options);
    HttpResponse DownloadResuming(const QString& url, const QString& fileName,
                                  const QString& expectedSha256, qint64 maxBytes,
                                  PartialDownload& partial);
    // One attempt: the rest of what is kept, or the whole file.
    HttpResponse GetIntoPartial(const QString& url, const QString& fileName,
                                const QString& expectedSha256, qint64 maxBytes,
                                PartialDownload& partial);
    // One request, for the bytes from `from` on (0: the whole file).
    HttpResponse GetPart(const QString& url, const QString& fileName, const QString& expectedSha256,
                         qint64 maxBytes, PartialDownload& partial, qint64 from);
    void PauseBeforeRetry();

    QString FSmtpConfFileName;
    qint64 FProxyConfAge = -1;
    RetryPolicy FRetryPolicy;
    qint64 FKeptBytes = 0;
    qint64 FArrived = 0; // by the running attempt
};

// The module every download goes through; forwards the transfer events to one callback.
class TdmINet : public TdmxComm {
public:
    TdmINet();

    // Replaces the registered callback; an empty one removes it. A caller that installs
    // its own for a while reads WorkCallback first and puts it back afterwards.
    void SetWorkCallback(const TWorkCallback& callback) { FWorkCallback = callback; }
    const TWorkCallback& WorkCallback() const { return FWorkCallback; }
    TWorkState WorkState() const { return FWorkState; }
    qint64 WorkMax() const { return FWorkMax; }

private:
    // While the connection is made and the response awaited: work at position 0 of an
    // unknown length, before the begin event, which carries the declared length.
    void httpWait(TWorkMode workMode);
    void httpWorkBegin(TWorkMode workMode, qint64 workCountMax);
    void httpWork(TWorkMode workMode, qint64 workCount);
    void httpWorkEnd(TWorkMode workMode);
    // Calls the callback; raises EAbort when it asks to stop and abortable is set.
    void Report(qint64 position, bool abortable);

    TWorkState FWorkState = TWorkState::wsEnd;
    qint64 FWorkMax = 0;
    TWorkCallback FWorkCallback;
};

// Created by each program at start and kept until it ends.
extern TdmINet* dmINet;

// Downloads through dmINet; every failure is raised, so the result is always true.
bool DownloadFile(const QString& url, const QString& fileName,
                  const QString& expectedSha256 = QString(), qint64 maxBytes = -1);

// A largest size in bytes from the configuration file: what is not a whole number of at
// least 1 gives the tabled default.
qint64 ByteLimit(const Setting& setting);
