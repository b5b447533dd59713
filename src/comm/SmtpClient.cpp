/*
 * Sends one composed message per libcurl SMTP session, driven by a TransferRunner. An Exchange
 * record is shared by three callbacks: ReadCallback feeds Upload, ReplyCallback keeps the last
 * server reply and notes a 235, and BeforeEnvelope stops the session before the envelope when a
 * required login was not accepted. Exceptions from the callbacks are caught by the guard and
 * raised after Run. A failure is then reported as the server's 4xx or 5xx reply first, a refused
 * login method next, and the runner's error last.
 */
#include "comm/SmtpClient.h"

#include "platform/AnsiCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct Exchange {
    QByteArray Upload;
    // Bytes of Upload already handed to libcurl by ReadCallback.
    qsizetype Sent = 0;
    QString LastReply;
    // Set by ReplyCallback on a 235 reply, the SMTP code of a successful authentication.
    bool LoginAccepted = false;
    bool LoginRequired = false;
    Curl::TransferRunner* Runner = nullptr;
    Curl::CallbackGuard Guard;
};

size_t ReadCallback(char* buffer, size_t size, size_t count, void* userData) {
    auto& exchange = *static_cast<Exchange*>(userData);
    // Sent never passes Upload's size, so left is never negative; once everything is sent, length
    // is 0, which tells libcurl the upload has ended.
    const size_t left = static_cast<size_t>(exchange.Upload.size() - exchange.Sent);
    const size_t length = std::min(left, size * count);
    exchange.Runner->NoteProgress();
    std::memcpy(buffer, exchange.Upload.constData() + exchange.Sent, length);
    exchange.Sent += static_cast<qsizetype>(length);
    return length;
}

// libcurl hands the server's replies to the header callback; the last one explains a failure.
size_t ReplyCallback(char* data, size_t, size_t count, void* userData) {
    auto& exchange = *static_cast<Exchange*>(userData);
    exchange.Runner->NoteProgress();
    // When the body throws, Guard.Run returns false and the callback returns CURL_WRITEFUNC_ERROR,
    // which makes libcurl abort the transfer; Send raises what the guard caught through
    // RaisePending.
    const bool done = exchange.Guard.Run([&] {
        exchange.LastReply = QString::fromUtf8(data, static_cast<qsizetype>(count)).trimmed();
        if (exchange.LastReply.startsWith(QLatin1String("235")))
            exchange.LoginAccepted = true;
    });
    return done ? count : CURL_WRITEFUNC_ERROR;
}

[[noreturn]] void RaiseLoginNotOffered() {
    throw Exception(QStringLiteral("Il server non permette l'accesso con nome utente e password "
                                   "(AUTH LOGIN): l'e-mail non è stata inviata."));
}

// Runs once the session is set up, before the envelope goes out. libcurl skips the login
// when the server offers none, and would send the mail without it.
int BeforeEnvelope(void* userData, char*, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(userData);
    if (!exchange.LoginRequired || exchange.LoginAccepted)
        return CURL_PREREQFUNC_OK;
    // The exception is caught by the guard instead of crossing libcurl's C frames; Send raises it
    // after Run returns, ahead of any CURLcode.
    exchange.Guard.Run(&RaiseLoginNotOffered);
    return CURL_PREREQFUNC_ABORT;
}

// The login goes out in the code page of the settings files; a character it cannot hold
// would go as "?" and fail as a wrong password.
QByteArray Credential(const QString& text) {
    const QString refused = AnsiCodec::FirstUnencodable(text);
    if (!refused.isEmpty())
        throw Exception(QStringLiteral("Il nome utente o la password contiene il carattere "
                                       "\"%1\", che non si può usare per l'accesso al server.")
                            .arg(refused));
    return AnsiCodec::Encode(text);
}

QByteArray EnvelopeAddress(const QString& entry) {
    return '<' + MailMessage::AddressOf(entry).toUtf8() + '>';
}

QString ServerUrl(const QString& host, int port) {
    return QStringLiteral("smtp://%1:%2").arg(Curl::UrlHost(host), QString::number(port));
}

bool IsFailureReply(const QString& reply) {
    // SMTP replies starting with 4 or 5 are failures: "550 User unknown" counts, while a fragment
    // under three characters does not.
    return reply.size() >= 3 &&
           (reply.at(0) == QLatin1Char('4') || reply.at(0) == QLatin1Char('5'));
}

} // namespace

void SmtpClient::Send(const MailMessage& message) const {
    // libcurl writes its error text here during Run, so the buffer has to outlive the transfer.
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    Exchange exchange;
    exchange.Upload = message.Compose(FMailAgent);
    Curl::StringList recipients;
    for (const QString& recipient : message.Recipients)
        Curl::Append(recipients, EnvelopeAddress(recipient));

    const Curl::EasyHandle handle = Curl::NewEasyHandle();
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, ServerUrl(FHost, FPort).toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer.data());
    // STARTTLS when the server offers it; otherwise the session goes on in plain text.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    Curl::UseTrustStore(curl);
    if (FUseLogin) {
        // Set before Run, since BeforeEnvelope reads it while the session runs.
        exchange.LoginRequired = true;
        curl_easy_setopt(curl, CURLOPT_USERNAME, Credential(FUserName).constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, Credential(FPassword).constData());
        // Restricts authentication to LOGIN; a server offering only other mechanisms ends in
        // CURLE_LOGIN_DENIED, handled below.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, EnvelopeAddress(message.FromAddress).constData());
    // recipients stays alive until Run has returned, because libcurl keeps this list's pointer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(exchange.Upload.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReplyCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &BeforeEnvelope);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);

    const Curl::MultiHandle multi = Curl::NewMultiHandle();
    Curl::TransferRunner runner(multi.get(), curl, FTimeLimits);
    // Every callback dereferences Runner, so it is set before Run starts the transfer.
    exchange.Runner = &runner;
    const CURLcode result = runner.Run(nullptr);
    exchange.Guard.RaisePending();
    if (result == CURLE_OK)
        return;
    // The server's own failure reply is preferred over libcurl's generic code.
    if (IsFailureReply(exchange.LastReply))
        throw Exception(exchange.LastReply);
    // The server offers a login, but not by the LOGIN method.
    if (result == CURLE_LOGIN_DENIED)
        RaiseLoginNotOffered();
    runner.RaiseError(result, errorBuffer.data());
}
