#pragma once

#include "comm/CurlSupport.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <functional>

// A response whose status is not 2xx; the message is the status line without the protocol,
// such as "404 Not Found".
class EHttpProtocolError : public Exception {
public:
    EHttpProtocolError(int errorCode, const QString& statusLine)
        : Exception(statusLine), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// A body longer than the client was told to accept: what arrived has been discarded.
class EBodyTooLarge : public Exception {
public:
    EBodyTooLarge(const QString& url, qint64 maxBytes);
};

// A body that ended before the length its response declared (or a response that declared
// lengths that differ), or a connection closed before the body's end.
class EIncompleteBody : public Exception {
public:
    explicit EIncompleteBody(const QString& message) : Exception(message) {}
};

enum class TWorkMode { wmRead, wmWrite };

// The slowest answer a transfer accepts: once the response has begun, at least
// BytesPerSecond must arrive on average over every stretch of WindowSeconds. A
// BytesPerSecond of 0 accepts any speed.
struct MinimumSpeed {
    int BytesPerSecond = 0;
    int WindowSeconds = 60;
};

struct HttpProxy {
    QString Server; // empty: no proxy
    int Port = 0;
    QString UserName; // empty: no Proxy-Authorization header
    QString Password;
};

// What the head of a response says: its status, the length of its body, and the validators
// a later conditional or range request can send back. Values are those of the headers,
// blanks around them removed; empty when the response did not carry the header.
struct HttpResponse {
    long Status = 0;
    qint64 ContentLength = -1; // -1: not declared (or encoded)
    QByteArray ETag;
    QByteArray LastModified;
    QByteArray ContentRange;
    QByteArray Date;
};

// What a request adds to the usual GET: header lines ("Name: value", such as the validators
// of a conditional request or a range), whether a 304 Not Modified is an answer rather than
// an error, the content encodings asked for (decoded by libcurl before the body handler sees
// them, "gzip"; empty: none), and a look at the head of a 2xx response once it is in, before
// any of its body is handed over (what OnHead throws stops the transfer and leaves Get).
struct HttpRequestExtras {
    QList<QByteArray> Headers;
    bool AcceptNotModified = false;
    QByteArray AcceptEncoding;
    std::function<void(const HttpResponse& head)> OnHead;
};

// url with what a browser escapes escaped in its path, query and fragment: blanks, control
// and non-ASCII characters (as UTF-8) and a "%" that does not start an escape. Escapes
// already there stay as they are; so do the scheme and the host.
QString EscapeUrl(const QString& url);

// HTTP/1.1 client for GET requests: the default scheme is http, https certificates are
// verified, redirections are not followed, and only a proxy set here is used (never one
// from the environment). Transfer events report the wait for the response and the body
// as it arrives.
class HttpClient {
public:
    using BodyHandler = std::function<void(QByteArrayView piece)>;
    // Runs once the whole body has arrived, before the end event. While it waits it calls
    // keepAlive often, which repeats the work event at the final position, so that the
    // receiver can keep its window alive and abort.
    using CompletionHandler = std::function<void(const std::function<void()>& keepAlive)>;

    HttpClient();

    void SetAccept(const QString& accept) { FAccept = accept; }
    void SetUserAgent(const QString& userAgent) { FUserAgent = userAgent; }
    const HttpProxy& Proxy() const { return FProxy; }
    void SetProxy(const HttpProxy& proxy) { FProxy = proxy; }
    void SetTimeLimits(const Curl::TimeLimits& limits) { FTimeLimits = limits; }
    void SetMinimumSpeed(const MinimumSpeed& speed) { FMinimumSpeed = speed; }
    // The longest body the next requests accept; negative: any length. With decoding, the
    // decoded body counts.
    void SetMaxBodyBytes(qint64 maxBytes) { FMaxBodyBytes = maxBytes; }

    // Wait repeats every 500 ms while the connection is made and the response awaited.
    // Events of a successful response: begin with the declared length (0 when unknown),
    // work with the bytes received so far (at most every 20 ms while the body streams,
    // always for the last piece, and repeated every 500 ms while the body stalls), end
    // when the body is complete. An exception thrown by a handler stops the transfer and
    // leaves Get.
    std::function<void(TWorkMode mode)> OnWait;
    std::function<void(TWorkMode mode, qint64 workCountMax)> OnWorkBegin;
    std::function<void(TWorkMode mode, qint64 workCount)> OnWork;
    std::function<void(TWorkMode mode)> OnWorkEnd;

    // Sends a GET for url, escaped by EscapeUrl, with the extras, and hands the body of a 2xx
    // response to onBody piece by piece, then runs onComplete once the whole body has
    // arrived; returns the response's head. A 304 that the extras accept brings no body:
    // begin (length 0) and end are reported, onBody and onComplete are not called. Raises
    // EHttpProtocolError for any other status, for a 204, which brings no body, and for a 206
    // unless the request asked for a range (a "Range" header among the extras); EBodyTooLarge
    // as soon as the declared length or the body passes the largest accepted;
    // EIncompleteBody when the body falls short of its declared length; ESocketError when
    // the connection fails, a time limit runs out or the body comes too slowly; and Exception
    // for other transfer failures.
    HttpResponse Get(const QString& url, const BodyHandler& onBody,
                     const CompletionHandler& onComplete = {},
                     const HttpRequestExtras& extras = {});

private:
    struct Transfer;

    void Configure(Transfer& transfer, const QString& url, const QList<QByteArray>& extraHeaders,
                   Curl::StringList& headers);
    void ConfigureProxy();
    void ReceiveBody(Transfer& transfer, QByteArrayView piece);
    void BeginBody(Transfer& transfer);
    // The bytes of the body as the server sent them, before any decoding.
    qint64 BytesAsSent(const Transfer& transfer) const;
    void CheckBodyLength(const Transfer& transfer) const;
    void ReportWork(Transfer& transfer);
    void BetweenSteps(Transfer& transfer);
    void ReportQuietTime(Transfer& transfer);
    void WatchSpeed(Transfer& transfer) const;
    long ResponseCode() const;
    bool IsAcceptedNotModified(const Transfer& transfer) const;
    void CheckStatus(const Transfer& transfer) const;
    [[noreturn]] void RaiseStatus(const Transfer& transfer, long code) const;
    [[noreturn]] void RaiseIncomplete(const Transfer& transfer) const;
    static void ReadHeader(Transfer& transfer, const QByteArray& line);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* transfer);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* transfer);

    // Declared first: libcurl may still write to it while the handle is cleaned up.
    std::array<char, CURL_ERROR_SIZE> FErrorBuffer{};
    Curl::EasyHandle FHandle;
    // Keeps the open connection between requests.
    Curl::MultiHandle FMulti;
    Curl::TimeLimits FTimeLimits;
    MinimumSpeed FMinimumSpeed;
    qint64 FMaxBodyBytes = -1;
    QString FAccept;
    QString FUserAgent;
    HttpProxy FProxy;
};
