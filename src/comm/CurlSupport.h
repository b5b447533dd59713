#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <exception>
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

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

// A host as it is written in a URL: an IPv6 address goes into brackets.
QString UrlHost(const QString& host);

// A new easy handle; the library is initialised on first use.
EasyHandle NewEasyHandle();
void Append(StringList& list, const QByteArray& item);

// Certificates are always verified. The system's store is used unless SSL_CERT_FILE or
// SSL_CERT_DIR name another one, as for other OpenSSL programs.
void UseTrustStore(CURL* handle);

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

} // namespace Curl
