/*
 * Fetches a URL with one reused libcurl easy handle, driven step by step through a multi handle:
 * Get configures the handle, lets a TransferRunner run it, and turns the outcome into a response
 * head or an exception. Per-request state lives in a Transfer on Get's stack. libcurl's header and
 * body callbacks reach it through their user pointer and run inside its CallbackGuard, so what
 * they throw is thrown again once the runner returns. Between steps the speed check and quiet-time
 * events run.
 */
#include "comm/HttpClient.h"

#include "platform/AnsiCodec.h"

#include <QElapsedTimer>
#include <QList>
#include <QScopeGuard>

#include <cctype>
#include <optional>

namespace {

constexpr long kBufferSize = 64 * 1024;
// While nothing arrives, the wait or work event repeats at this interval, so that the
// receiver can keep its window alive and abort.
constexpr qint64 kQuietWorkIntervalMs = 500;
// While the body streams, the work event comes no more often than this: the receiver's
// window is kept alive without spending the transfer's time on it.
constexpr qint64 kWorkIntervalMs = 20;

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

// A 204 brings no body, and a 206 a part of one, which only a request for a range takes.
bool BringsExpectedBody(long status, bool askedForRange) {
    // BringsExpectedBody(206, false) is false, so CheckStatus raises; (206, true) and (200, false)
    // are true, and 204 is false either way.
    return status != 204 && (status != 206 || askedForRange);
}

// The value of a header line when it has that (lower-case) name.
std::optional<QByteArray> HeaderValue(const QByteArray& headerLine, const QByteArray& name) {
    // The colon must sit exactly where the name ends: "Content-Length: 12" matches
    // "content-length" (colon at 14) and yields "12", while "X-Content-Length: 12" or
    // "Content-Length : 12" do not match.
    const qsizetype colon = headerLine.indexOf(':');
    if (colon != name.size() || headerLine.left(colon).toLower() != name)
        return std::nullopt;
    return headerLine.mid(colon + 1).trimmed();
}

std::optional<qint64> ContentLength(const QByteArray& headerLine) {
    const std::optional<QByteArray> value = HeaderValue(headerLine, "content-length");
    if (!value)
        return std::nullopt;
    // A value that is not a whole number, or a negative one, is ignored as if the line were
    // absent.
    bool valid = false;
    const qint64 length = value->toLongLong(&valid);
    return valid && length >= 0 ? std::optional<qint64>(length) : std::nullopt;
}

bool AsksForRange(const QList<QByteArray>& headers) {
    for (const QByteArray& header : headers) {
        if (HeaderValue(header, "range"))
            return true;
    }
    return false;
}

enum class UrlPart { Path, Query, Fragment };

// The characters a browser escapes in each part of a URL, besides controls and non-ASCII.
bool MustEscape(char c, UrlPart part) {
    // Beyond the four always escaped, a backtick is kept only in the query, braces are escaped
    // only in the path and an apostrophe only in the query; DEL and every byte of a multi-byte
    // UTF-8 character fall to the default.
    switch (c) {
    case ' ':
    case '"':
    case '<':
    case '>':
        return true;
    case '`':
        return part != UrlPart::Query;
    case '{':
    case '}':
        return part == UrlPart::Path;
    case '\'':
        return part == UrlPart::Query;
    default:
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
    }
}

// Both hex digits must be there: in "a%4" the "%" has one digit after it, so it becomes "%25";
// "%41" and "%e9" stay.
bool StartsEscape(const QByteArray& text, qsizetype at) {
    return at + 2 < text.size() && isxdigit(static_cast<unsigned char>(text.at(at + 1))) &&
           isxdigit(static_cast<unsigned char>(text.at(at + 2)));
}

// The part is chosen for the character itself, so "?" and "#" count as part of what they open and
// are never escaped. A "#" ends any part, a "?" only the path.
UrlPart NextPart(char c, UrlPart part) {
    if (c == '#')
        return UrlPart::Fragment;
    if (c == '?' && part == UrlPart::Path)
        return UrlPart::Query;
    return part;
}

// Where the path starts: after the host and port, which follow "://" or, without a
// scheme, start the text.
qsizetype PathStart(const QByteArray& url) {
    const qsizetype scheme = url.indexOf("://");
    const qsizetype host = scheme < 0 ? 0 : scheme + 3;
    for (qsizetype i = host; i < url.size(); ++i) {
        if (url.at(i) == '/' || url.at(i) == '?' || url.at(i) == '#')
            return i;
    }
    return url.size();
}

} // namespace

EBodyTooLarge::EBodyTooLarge(const QString& url, qint64 maxBytes)
    : Exception(QStringLiteral("La risposta del server a %1 supera i %2 byte attesi: il file "
                               "scaricato è stato scartato.")
                    .arg(url, QString::number(maxBytes))) {
}

QString EscapeUrl(const QString& url) {
    const QByteArray bytes = url.toUtf8();
    const qsizetype pathStart = PathStart(bytes);
    QByteArray escaped = bytes.left(pathStart);
    UrlPart part = UrlPart::Path;
    for (qsizetype i = pathStart; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        part = NextPart(c, part);
        // Each escaped byte becomes two upper-case hex digits, padded with a zero: a space (0x20)
        // gives "%20", a line feed gives "a", padded and upper-cased to "%0A".
        if ((c == '%' && !StartsEscape(bytes, i)) || MustEscape(c, part))
            escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16)
                                 .rightJustified(2, '0')
                                 .toUpper();
        else
            escaped += c;
    }
    return QString::fromUtf8(escaped);
}

// Lives on Get's stack for one request; onBody and extras are held by pointer, so they are valid
// only during that call.
struct HttpClient::Transfer {
    Transfer(HttpClient* client, const QString& url, const BodyHandler* onBody,
             const HttpRequestExtras* extras)
        : Client(client), Url(url), OnBody(onBody), Extras(extras),
          AskedForRange(AsksForRange(extras->Headers)) {}

    // Counts the bytes of the response, its headers included, for the speed check.
    void NoteArrival(size_t count) {
        // Any byte, header or body, restarts the runner's stall clock.
        Runner->NoteProgress();
        if (!SpeedWindow.isValid())
            SpeedWindow.start();
        Arrived += static_cast<qint64>(count);
    }

    HttpClient* Client;
    QString Url;
    const BodyHandler* OnBody;
    const HttpRequestExtras* Extras;
    bool AskedForRange;
    Curl::TransferRunner* Runner = nullptr;
    QString StatusLine;
    HttpResponse Head;
    // Every Content-Length of the latest response; they must agree with the body as sent.
    QList<qint64> DeclaredLengths;
    // The latest response came content-encoded and libcurl decodes it: its declared lengths
    // count the encoded bytes, the body handler sees the decoded ones.
    bool Decoded = false;
    // Set once by BeginBody; until then quiet time brings wait events rather than work events.
    bool Begun = false;
    // Body bytes handed to onBody so far, after any decoding; Reported is the count last passed to
    // OnWork.
    qint64 Received = 0;
    qint64 Reported = 0;
    QElapsedTimer SinceWork;
    // All bytes of the response, headers included; ArrivedBeforeWindow holds this value from when
    // the current speed window began.
    qint64 Arrived = 0;
    qint64 ArrivedBeforeWindow = 0;
    QElapsedTimer SpeedWindow; // runs from the first byte of the response
    Curl::CallbackGuard Guard;
};

HttpClient::HttpClient() : FHandle(Curl::NewEasyHandle()), FMulti(Curl::NewMultiHandle()) {
}

HttpResponse HttpClient::Get(const QString& url, const BodyHandler& onBody,
                             const CompletionHandler& onComplete, const HttpRequestExtras& extras) {
    Transfer transfer(this, url, &onBody, &extras);
    Curl::StringList headers;
    // The options point into this call's frame. Resetting them when it ends keeps the open
    // connection for the next request.
    const auto reset = qScopeGuard([this] { curl_easy_reset(FHandle.get()); });
    Configure(transfer, url, extras.Headers, headers);
    Curl::TransferRunner runner(FMulti.get(), FHandle.get(), FTimeLimits);
    // NoteArrival calls through this pointer, so it is set before the runner starts the transfer.
    transfer.Runner = &runner;
    transfer.SinceWork.start();
    const CURLcode result = runner.Run([&] { BetweenSteps(transfer); });
    // An exception from a callback makes libcurl stop with a write error; throwing it first
    // reports its own cause, such as EBodyTooLarge or what OnHead threw.
    transfer.Guard.RaisePending();
    if (result != CURLE_OK) {
        long connectStatus = 0;
        // A proxy that refused the tunnel, say with 407, leaves that status here and it is raised
        // as such.
        curl_easy_getinfo(FHandle.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        if (connectStatus != 0 && !IsSuccess(connectStatus))
            RaiseStatus(transfer, connectStatus);
        // A non-2xx status is raised first, so a cut-off 404 reports itself rather than the
        // missing bytes.
        if (result == CURLE_PARTIAL_FILE) {
            CheckStatus(transfer);
            RaiseIncomplete(transfer);
        }
        runner.RaiseError(result, FErrorBuffer.data());
    }
    // Set here because a 304 with no body never reaches BeginBody.
    transfer.Head.Status = ResponseCode();
    if (IsAcceptedNotModified(transfer)) {
        if (OnWorkBegin)
            OnWorkBegin(TWorkMode::wmRead, 0);
        if (OnWorkEnd)
            OnWorkEnd(TWorkMode::wmRead);
        return transfer.Head;
    }
    // Checked here for a body with no bytes, where ReceiveBody never ran: an empty 200 passes, a
    // 204 raises.
    CheckStatus(transfer);
    if (!transfer.Begun)
        BeginBody(transfer);
    // libcurl ended without error, yet every declared length must match: Content-Length headers of
    // 100 and 120 with 100 bytes sent raise EIncompleteBody.
    CheckBodyLength(transfer);
    // The 20 ms throttle may have held back the work event for the last piece.
    if (transfer.Reported != transfer.Received)
        ReportWork(transfer);
    if (onComplete)
        onComplete([&] { ReportWork(transfer); });
    if (OnWorkEnd)
        OnWorkEnd(TWorkMode::wmRead);
    return transfer.Head;
}

void HttpClient::Configure(Transfer& transfer, const QString& url,
                           const QList<QByteArray>& extraHeaders, Curl::StringList& headers) {
    CURL* handle = FHandle.get();
    curl_easy_setopt(handle, CURLOPT_URL, EscapeUrl(url).toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    FErrorBuffer.fill('\0');
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, FErrorBuffer.data());
    // Both callbacks get this request's Transfer; the reset in Get drops these pointers before
    // that frame ends.
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpClient::HeaderCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpClient::BodyCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, FUserAgent.toUtf8().constData());
    Curl::Append(headers, "Accept: " + FAccept.toUtf8());
    for (const QByteArray& header : extraHeaders)
        Curl::Append(headers, header);
    // Without this option libcurl neither asks for nor decodes an encoding, which ReadHeader
    // assumes when setting Decoded.
    if (!transfer.Extras->AcceptEncoding.isEmpty())
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING,
                         transfer.Extras->AcceptEncoding.constData());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    Curl::UseTrustStore(handle);
    ConfigureProxy();
}

void HttpClient::ConfigureProxy() {
    CURL* handle = FHandle.get();
    // An empty proxy also keeps libcurl from taking one from the environment.
    if (FProxy.Server.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        return;
    }
    // The port is always written out: libcurl would take port 0 to mean its own default.
    const QString proxy = QStringLiteral("http://%1:%2")
                              .arg(Curl::UrlHost(FProxy.Server), QString::number(FProxy.Port));
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.toUtf8().constData());
    // An empty exception list sends every host through the proxy, whatever the environment's
    // no_proxy names.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    if (FProxy.UserName.isEmpty())
        return;
    // Basic alone makes libcurl send the credentials with every request, unasked. libcurl
    // encodes the bytes it is given, which are those of the settings file's code page.
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, AnsiCodec::Encode(FProxy.UserName).constData());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, AnsiCodec::Encode(FProxy.Password).constData());
}

void HttpClient::ReceiveBody(Transfer& transfer, QByteArrayView piece) {
    // The status is checked and the begin event fired before the first byte reaches onBody, so a
    // non-2xx body is never handed over.
    if (!transfer.Begun) {
        CheckStatus(transfer);
        BeginBody(transfer);
    }
    // With a limit of 100 and 90 received, a piece of 20 gives 110 and raises before onBody sees
    // it; exactly 100 is accepted.
    if (FMaxBodyBytes >= 0 && transfer.Received + piece.size() > FMaxBodyBytes)
        throw EBodyTooLarge(transfer.Url, FMaxBodyBytes);
    (*transfer.OnBody)(piece);
    transfer.Received += piece.size();
    if (transfer.SinceWork.elapsed() >= kWorkIntervalMs)
        ReportWork(transfer);
}

// Restarting SinceWork makes both the 20 ms throttle and the 500 ms quiet repeat count from the
// latest event.
void HttpClient::ReportWork(Transfer& transfer) {
    transfer.SinceWork.start();
    transfer.Reported = transfer.Received;
    if (OnWork)
        OnWork(TWorkMode::wmRead, transfer.Received);
}

// The speed check runs first, so a transfer that is too slow fails before any event is sent.
void HttpClient::BetweenSteps(Transfer& transfer) {
    WatchSpeed(transfer);
    ReportQuietTime(transfer);
}

// Once the body has begun, a quiet stretch repeats OnWork at the current count instead of OnWait.
void HttpClient::ReportQuietTime(Transfer& transfer) {
    if (transfer.SinceWork.elapsed() < kQuietWorkIntervalMs)
        return;
    if (transfer.Begun) {
        ReportWork(transfer);
        return;
    }
    transfer.SinceWork.start();
    if (OnWait)
        OnWait(TWorkMode::wmRead);
}

// Only an expired window is judged, so its average counts: at 1000 bytes per second over 60
// seconds, fewer than 60000 bytes raise, otherwise the next window starts. The product is 64-bit,
// since 50000000 times 60 passes an int. A window of 0 restarts at every step and never raises.
void HttpClient::WatchSpeed(Transfer& transfer) const {
    const int window = FMinimumSpeed.WindowSeconds;
    if (FMinimumSpeed.BytesPerSecond <= 0 || !transfer.SpeedWindow.isValid() ||
        !transfer.SpeedWindow.hasExpired(qint64{window} * 1000))
        return;
    if (transfer.Arrived - transfer.ArrivedBeforeWindow <
        qint64{FMinimumSpeed.BytesPerSecond} * window)
        Curl::RaiseTimeout(
            QStringLiteral("Il server invia i dati troppo lentamente: meno di %1 byte al secondo "
                           "negli ultimi %2 secondi.")
                .arg(FMinimumSpeed.BytesPerSecond)
                .arg(window));
    transfer.SpeedWindow.start();
    transfer.ArrivedBeforeWindow = transfer.Arrived;
}

void HttpClient::BeginBody(Transfer& transfer) {
    transfer.Begun = true;
    // Head was cleared at the latest status line, so the status is set again for the response
    // whose body begins.
    transfer.Head.Status = ResponseCode();
    // The decoded length of an encoded body is not known before it has arrived; the decoded
    // bytes are checked against the limit as they come.
    qint64 length = -1;
    if (!transfer.Decoded) {
        // Every declared length is held against the limit, not only the one libcurl reports.
        for (const qint64 declared : transfer.DeclaredLengths) {
            if (FMaxBodyBytes >= 0 && declared > FMaxBodyBytes)
                throw EBodyTooLarge(transfer.Url, FMaxBodyBytes);
        }
        curl_off_t declared = -1;
        curl_easy_getinfo(FHandle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        // libcurl gives -1 when no length was declared; the head keeps -1 and the begin event gets
        // 0.
        length = declared >= 0 ? static_cast<qint64>(declared) : -1;
    }
    transfer.Head.ContentLength = length;
    if (transfer.Extras->OnHead)
        transfer.Extras->OnHead(transfer.Head);
    if (OnWorkBegin)
        OnWorkBegin(TWorkMode::wmRead, length > 0 ? length : 0);
}

qint64 HttpClient::BytesAsSent(const Transfer& transfer) const {
    if (!transfer.Decoded)
        return transfer.Received;
    curl_off_t sent = 0;
    curl_easy_getinfo(FHandle.get(), CURLINFO_SIZE_DOWNLOAD_T, &sent);
    return static_cast<qint64>(sent);
}

void HttpClient::CheckBodyLength(const Transfer& transfer) const {
    // With no Content-Length nothing is checked, so a body of any length passes.
    for (const qint64 declared : transfer.DeclaredLengths) {
        if (declared != BytesAsSent(transfer))
            RaiseIncomplete(transfer);
    }
}

long HttpClient::ResponseCode() const {
    long status = 0;
    curl_easy_getinfo(FHandle.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool HttpClient::IsAcceptedNotModified(const Transfer& transfer) const {
    return transfer.Extras->AcceptNotModified && transfer.Head.Status == 304;
}

// A 3xx or 404 reports its status line; a 204 or an unasked 206 gets a message naming its status.
void HttpClient::CheckStatus(const Transfer& transfer) const {
    const long status = ResponseCode();
    if (!IsSuccess(status))
        RaiseStatus(transfer, status);
    if (!BringsExpectedBody(status, transfer.AskedForRange))
        throw EHttpProtocolError(
            static_cast<int>(status),
            QStringLiteral("Il server ha risposto \"%1\" senza inviare il file intero.")
                .arg(transfer.StatusLine.isEmpty() ? QString::number(status)
                                                   : transfer.StatusLine));
}

// Names the first differing declared length: 500 declared with 320 sent gives "arrivati 320 byte
// dei 500". With none declared, or all matching, it reports the closed connection.
void HttpClient::RaiseIncomplete(const Transfer& transfer) const {
    const qint64 sent = BytesAsSent(transfer);
    for (const qint64 declared : transfer.DeclaredLengths) {
        if (declared != sent)
            throw EIncompleteBody(
                QStringLiteral("La risposta del server a %1 è incompleta: arrivati %2 byte dei %3 "
                               "annunciati.")
                    .arg(transfer.Url, QString::number(sent), QString::number(declared)));
    }
    throw EIncompleteBody(QStringLiteral("La risposta del server a %1 è incompleta: la "
                                         "connessione si è chiusa dopo %2 byte.")
                              .arg(transfer.Url, QString::number(sent)));
}

void HttpClient::RaiseStatus(const Transfer& transfer, long code) const {
    throw EHttpProtocolError(static_cast<int>(code), transfer.StatusLine.isEmpty()
                                                         ? QString::number(code)
                                                         : transfer.StatusLine);
}

void HttpClient::ReadHeader(Transfer& transfer, const QByteArray& line) {
    // Each status line, a 100 Continue, a proxy's CONNECT reply or the final one, starts a new
    // response and drops the state of the one before; "HTTP/1.1 404 Not Found" leaves "404 Not
    // Found".
    if (line.startsWith("HTTP/")) {
        const qsizetype blank = line.indexOf(' ');
        transfer.StatusLine =
            blank < 0 ? QString() : QString::fromLatin1(line.mid(blank + 1)).trimmed();
        transfer.DeclaredLengths.clear();
        transfer.Decoded = false;
        transfer.Head = HttpResponse();
    } else if (const std::optional<qint64> length = ContentLength(line)) {
        transfer.DeclaredLengths.append(*length);
    } else if (const std::optional<QByteArray> encoding = HeaderValue(line, "content-encoding")) {
        // Set only when an encoding was asked for and the server used one other than identity.
        transfer.Decoded = !transfer.Extras->AcceptEncoding.isEmpty() &&
                           encoding->compare("identity", Qt::CaseInsensitive) != 0;
    } else if (const std::optional<QByteArray> tag = HeaderValue(line, "etag")) {
        transfer.Head.ETag = *tag;
    } else if (const std::optional<QByteArray> date = HeaderValue(line, "last-modified")) {
        transfer.Head.LastModified = *date;
    } else if (const std::optional<QByteArray> range = HeaderValue(line, "content-range")) {
        transfer.Head.ContentRange = *range;
    } else if (const std::optional<QByteArray> date = HeaderValue(line, "date")) {
        transfer.Head.Date = *date;
    }
}

// libcurl passes 1 as size, so count is the byte count. CURL_WRITEFUNC_ERROR ends the transfer
// with an error, after which Get throws what the guard kept.
size_t HttpClient::HeaderCallback(char* data, size_t, size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.NoteArrival(count);
    const bool done = transfer.Guard.Run(
        [&] { ReadHeader(transfer, QByteArray(data, static_cast<qsizetype>(count)).trimmed()); });
    return done ? count : CURL_WRITEFUNC_ERROR;
}

size_t HttpClient::BodyCallback(char* data, size_t, size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    // An empty call is answered with its own count, 0, and neither counts as arrival nor reaches
    // ReceiveBody.
    if (count == 0)
        return 0;
    transfer.NoteArrival(count);
    const bool done = transfer.Guard.Run([&] {
        transfer.Client->ReceiveBody(transfer, QByteArrayView(data, static_cast<qsizetype>(count)));
    });
    return done ? count : CURL_WRITEFUNC_ERROR;
}
