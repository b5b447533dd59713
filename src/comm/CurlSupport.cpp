/*
 * Wraps libcurl for the transfers. It provides a one-time global init, handle creation,
 * string-list appends and TLS verification settings, and maps curl failures to socket errors or
 * plain exceptions. TransferRunner drives one easy handle through a multi handle in steps of at
 * most kStepMs. Between steps it checks a connect limit until a connection exists, and a stall
 * limit from then on, and it runs the caller's callback. Run returns the finished code; RaiseError
 * turns a failed code into an exception, rewording libcurl's own timeouts as whichever watched
 * limit fits.
 */
#include "comm/CurlSupport.h"

#include <QScopeGuard>
#include <QtGlobal>

#include <cerrno>
#include <netdb.h>

// The message puts the error code on the first line and the system text on the second, and the
// same code is passed on as the OS error.
ESocketError::ESocketError(int errorCode, const QString& systemText)
    : EOSError(QStringLiteral("Socket Error # %1\n%2").arg(QString::number(errorCode), systemText),
               errorCode) {
}

namespace Curl {

namespace {

// The longest time control stays inside libcurl while a transfer waits.
constexpr int kStepMs = 100;

void InitLibrary() {
    // A function-local static runs curl_global_init once, on first use, in a thread-safe way. A
    // failed result is kept and raised again on every later call.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw Exception(QString::fromUtf8(curl_easy_strerror(initialised)));
}

qint64 Milliseconds(int seconds) {
    // Widened before multiplying, so large second counts cannot overflow int.
    return qint64{seconds} * 1000;
}

// The failures whose OS error number is worth reporting as a socket error.
bool IsSocketFailure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

} // namespace

void RaiseTimeout(const QString& reason) {
    throw ESocketError(ETIMEDOUT, reason);
}

QString UrlHost(const QString& host) {
    // IPv6 literals need brackets in a URL: "::1" becomes "[::1]". An already bracketed literal,
    // or a name without a colon, passes unchanged.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

EasyHandle NewEasyHandle() {
    InitLibrary();
    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw Exception(QStringLiteral("Cannot start the transfer library"));
    return handle;
}

MultiHandle NewMultiHandle() {
    InitLibrary();
    MultiHandle handle(curl_multi_init());
    if (!handle)
        throw Exception(QStringLiteral("Cannot start the transfer library"));
    return handle;
}

void Append(StringList& list, const QByteArray& item) {
    // On success, curl returns the head of a list that still holds the old nodes. The old pointer
    // is released, not freed, so those nodes end up owned only once. On failure the list is left
    // as it was.
    curl_slist* appended = curl_slist_append(list.get(), item.constData());
    if (!appended)
        throw std::bad_alloc();
    list.release();
    list.reset(appended);
}

void UseTrustStore(CURL* handle) {
    // Turns peer certificate checking on; the value 2 requires the certificate to match the host
    // name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The environment overrides the CA locations only when a variable is set and non-empty.
    // libcurl copies string options, so these local buffers may go out of scope.
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    if (!file.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, file.constData());
    const QByteArray folder = qgetenv("SSL_CERT_DIR");
    if (!folder.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAPATH, folder.constData());
}

void RaiseTransferError(CURL* handle, CURLcode code, const char* errorBuffer) {
    // Every name-resolution failure, for a host or a proxy, is reported as EAI_NONAME, whatever
    // the resolver said.
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
        throw ESocketError(EAI_NONAME, QString::fromLocal8Bit(gai_strerror(EAI_NONAME)));
    long osError = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
    // Used only when the system supplied an error number; otherwise the curl text below is used.
    if (IsSocketFailure(code) && osError != 0)
        throw ESocketError(static_cast<int>(osError), qt_error_string(static_cast<int>(osError)));
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    // The handle's error buffer is preferred for its detail; an empty buffer falls back to the
    // generic text for the code.
    throw Exception(detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail);
}

TransferRunner::TransferRunner(CURLM* multi, CURL* handle, const TimeLimits& limits)
    : FMulti(multi), FHandle(handle), FLimits(limits) {
    // The limits are watched between the steps, where their failure can say which limit ran
    // out. libcurl's own limits are only a backstop: its connect limit would also cover the
    // TLS handshake and a mail server's greeting, and it awaits a mail server's replies for
    // two minutes.
    const long backstop = static_cast<long>(limits.ConnectSeconds) + limits.StallSeconds;
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, backstop);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, backstop);
}

CURLcode TransferRunner::Run(const std::function<void()>& betweenSteps) {
    const CURLMcode added = curl_multi_add_handle(FMulti, FHandle);
    if (added != CURLM_OK)
        throw Exception(QString::fromUtf8(curl_multi_strerror(added)));
    // Removing an unfinished transfer closes its connection.
    const auto remove = qScopeGuard([this] { curl_multi_remove_handle(FMulti, FHandle); });
    FSinceStart.start();
    for (;;) {
        int running = 0;
        CURLMcode code = curl_multi_perform(FMulti, &running);
        // Nothing still running means the transfer finished; Result reads how it ended.
        if (code == CURLM_OK && running == 0)
            return Result();
        if (code == CURLM_OK) {
            WatchLimits();
            if (betweenSteps)
                betweenSteps();
            // Waits at most kStepMs for activity, so the limits and the callback are checked at
            // least that often.
            code = curl_multi_poll(FMulti, nullptr, 0, kStepMs, nullptr);
        }
        if (code != CURLM_OK)
            throw Exception(QString::fromUtf8(curl_multi_strerror(code)));
    }
}

bool TransferRunner::ConnectionMade() const {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(FHandle, CURLINFO_CONNECT_TIME_T, &connectTime);
    // A connection left open by an earlier transfer has no connect time of its own; it
    // counts as made once the request goes out.
    curl_off_t pretransferTime = 0;
    curl_easy_getinfo(FHandle, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime);
    // Both times stay zero until a connection is made or the request is sent; either one above
    // zero counts as connected.
    return connectTime > 0 || pretransferTime > 0;
}

void TransferRunner::WatchLimits() {
    // FConnected only ever turns true. After the first connection the connect limit is no longer
    // checked and only the stall limit applies.
    if (!FConnected && ConnectionMade()) {
        FConnected = true;
        NoteProgress(); // the stall limit counts from here
    }
    // For example, with ConnectSeconds at 15, still having no connection after 15000 ms raises the
    // connect timeout.
    if (!FConnected && FSinceStart.hasExpired(Milliseconds(FLimits.ConnectSeconds)))
        RaiseConnectTimeout();
    if (FConnected && FSinceProgress.hasExpired(Milliseconds(FLimits.StallSeconds)))
        RaiseStallTimeout();
}

void TransferRunner::RaiseConnectTimeout() const {
    RaiseTimeout(QStringLiteral("Il server non ha accettato la connessione entro %1 secondi.")
                     .arg(FLimits.ConnectSeconds));
}

void TransferRunner::RaiseStallTimeout() const {
    RaiseTimeout(QStringLiteral("Dal server non è arrivato più nulla per %1 secondi.")
                     .arg(FLimits.StallSeconds));
}

CURLcode TransferRunner::Result() const {
    int left = 0;
    // Drains the queued messages, looking for this handle's completion.
    while (const CURLMsg* message = curl_multi_info_read(FMulti, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == FHandle)
            return message->data.result;
    }
    // When there is no completion message for this handle, the result is CURLE_FAILED_INIT.
    return CURLE_FAILED_INIT;
}

void TransferRunner::RaiseError(CURLcode code, const char* errorBuffer) const {
    // Every code other than a libcurl timeout goes to RaiseTransferError, which always throws.
    if (code != CURLE_OPERATION_TIMEDOUT)
        RaiseTransferError(FHandle, code, errorBuffer);
    // A libcurl timeout is reworded as one of the watched limits, chosen by whether a connection
    // was made.
    if (ConnectionMade())
        RaiseStallTimeout();
    RaiseConnectTimeout();
}

} // namespace Curl
