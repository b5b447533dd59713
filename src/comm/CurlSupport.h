#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <curl/curl.h>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

// The socket layer's error: "Socket Error # %d" with the system's text on the next line.
class ESocketError : public EOSError {
public:
    ESocketError(int errorCode, const QString& systemText);
};

// What the libcurl clients of this module share: handles owned by RAII, the trust store,
// and turning a failed transfer into the error the programs report.
namespace Curl {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

// A host as it is written in a URL: an IPv6 address goes into brackets.
QString UrlHost(const QString& host);

// A new easy handle; the library is initialised on first use.
EasyHandle NewEasyHandle();
MultiHandle NewMultiHandle();
void Append(StringList& list, const QByteArray& item);

// Certificates are always verified. The system's store is used unless SSL_CERT_FILE or
// SSL_CERT_DIR name another one, as for other OpenSSL programs.
void UseTrustStore(CURL* handle);

// Raises the error of a time limit that ran out: ESocketError with ETIMEDOUT and reason as
// its text.
[[noreturn]] void RaiseTimeout(const QString& reason);

// Raises the error for a transfer that ended with code: ESocketError when the socket layer
// failed, otherwise an Exception with libcurl's description.
[[noreturn]] void RaiseTransferError(CURL* handle, CURLcode code, const char* errorBuffer);

// An exception cannot cross libcurl's C frames: code run from a callback goes through Run,
// which keeps what it throws, and RaisePending throws it again once libcurl has returned.
class CallbackGuard {
public:
    template <class Function> bool Run(Function&& function) noexcept {
        try {
            std::forward<Function>(function)();
            return true;
        } catch (...) {
            FPending = std::current_exception();
            return false;
        }
    }
    void RaisePending() {
        if (FPending)
            std::rethrow_exception(std::exchange(FPending, nullptr));
    }

private:
    std::exception_ptr FPending;
};

// How long a transfer may wait: the connection (to the server, or to the proxy) must be
// made within ConnectSeconds; once it is, the transfer fails when nothing arrives or
// leaves for StallSeconds.
struct TimeLimits {
    int ConnectSeconds = 30;
    int StallSeconds = 60;
};

// Runs one transfer through a multi handle and gives control back between its steps, at
// least every 100 ms even while nothing arrives (curl_easy_perform gives it back only once a
// second), so that a wait can be reported, aborted and timed out.
class TransferRunner {
public:
    // handle must not be added to multi yet.
    TransferRunner(CURLM* multi, CURL* handle, const TimeLimits& limits);

    // Called by the transfer's callbacks whenever bytes arrive or leave.
    void NoteProgress() { FSinceProgress.start(); }

    // Runs the transfer to its end and returns libcurl's result. betweenSteps runs after
    // every step; what it throws abandons the transfer and leaves Run. Raises ESocketError
    // when a time limit runs out: the connect limit until the connection (to the server or
    // the proxy) is made, then the stall limit.
    CURLcode Run(const std::function<void()>& betweenSteps);

    // Raises the error for a transfer that ended with code; a timeout names the limit that
    // ran out.
    [[noreturn]] void RaiseError(CURLcode code, const char* errorBuffer) const;

private:
    bool ConnectionMade() const;
    void WatchLimits();
    [[noreturn]] void RaiseConnectTimeout() const;
    [[noreturn]] void RaiseStallTimeout() const;
    CURLcode Result() const;

    CURLM* FMulti;
    CURL* FHandle;
    TimeLimits FLimits;
    bool FConnected = false;
    QElapsedTimer FSinceStart;
    QElapsedTimer FSinceProgress;
};

} // namespace Curl
