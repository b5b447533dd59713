#include "comm/CurlSupport.h"

#include <QtGlobal>

#include <netdb.h>

ESocketError::ESocketError(int errorCode, const QString& systemText)
    : EOSError(QStringLiteral("Socket Error # %1\n%2").arg(QString::number(errorCode), systemText),
               errorCode) {
}

namespace Curl {

namespace {

void InitLibrary() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw Exception(QString::fromUtf8(curl_easy_strerror(initialised)));
}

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

QString UrlHost(const QString& host) {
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

void Append(StringList& list, const QByteArray& item) {
    curl_slist* appended = curl_slist_append(list.get(), item.constData());
    if (!appended)
        throw std::bad_alloc();
    list.release();
    list.reset(appended);
}

void UseTrustStore(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    if (!file.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, file.constData());
    const QByteArray folder = qgetenv("SSL_CERT_DIR");
    if (!folder.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAPATH, folder.constData());
}

void RaiseTransferError(CURL* handle, CURLcode code, const char* errorBuffer) {
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
        throw ESocketError(EAI_NONAME, QString::fromLocal8Bit(gai_strerror(EAI_NONAME)));
    long osError = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
    if (IsSocketFailure(code) && osError != 0)
        throw ESocketError(static_cast<int>(osError), qt_error_string(static_cast<int>(osError)));
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    throw Exception(detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail);
}

} // namespace Curl
