#pragma once

#include "comm/CurlSupport.h"
#include "comm/MailMessage.h"

#include <QString>

// Sends mails over SMTP, one connection per mail: greeting and EHLO, STARTTLS when the
// server offers it (with certificate checks), AUTH LOGIN when login is on and never
// otherwise, then the envelope and the message, and QUIT. The session fails when the
// server does not answer within the connect limit, or falls silent for the stall limit,
// and, with login on, before the envelope when the server offers no AUTH LOGIN. User name
// and password go out in Windows-1252.
class SmtpClient {
public:
    void SetHost(const QString& host) { FHost = host; }
    int Port() const { return FPort; }
    void SetPort(int port) { FPort = port; }
    void SetUseLogin(bool useLogin) { FUseLogin = useLogin; }
    void SetUserName(const QString& userName) { FUserName = userName; }
    void SetPassword(const QString& password) { FPassword = password; }
    void SetMailAgent(const QString& mailAgent) { FMailAgent = mailAgent; }
    void SetTimeLimits(const Curl::TimeLimits& limits) { FTimeLimits = limits; }

    // Raises an Exception with the server's reply ("535 ..."), an ESocketError when the
    // connection fails or a time limit runs out, or an Exception describing any other
    // failure (a login that did not take place, credentials with a character Windows-1252
    // cannot hold).
    void Send(const MailMessage& message) const;

private:
    QString FHost;
    int FPort = 25;
    bool FUseLogin = false;
    QString FUserName;
    QString FPassword;
    QString FMailAgent;
    Curl::TimeLimits FTimeLimits;
};
