#pragma once

#include "comm/MailMessage.h"
#include "comm/SmtpClient.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Sends one plain-text mail and collects, instead of raising, whatever goes wrong.
// The caller passes every value; nothing is read from smtp.conf here.
class TdmSendMail {
public:
    TdmSendMail();

    void SetFromAddress(const QString& address) { idMailMessage.FromAddress = address; }
    // Replaces the recipients: text is split at the commas outside double quotes.
    void SetRecipients(const QString& text);
    void SetSubject(const QString& text) { idMailMessage.Subject = text; }
    // Line breaks in text separate the body lines; a final line break adds no empty line.
    void SetBody(const QString& text);
    void SetHost(const QString& host) { idSMTPclient.SetHost(host); }
    // Values of 0 or less leave the port as it was (25 unless set).
    void SetPort(int port);
    // Login with AUTH LOGIN when on; no login at all when off.
    void SetUseLogin(bool flag) { idSMTPclient.SetUseLogin(flag); }
    void SetUserName(const QString& name) { idSMTPclient.SetUserName(name); }
    void SetPassword(const QString& password) { idSMTPclient.SetPassword(password); }

    // Sends the message dated date (now when null), within the time limits of the
    // configuration file. A failure becomes one text at the top of the error list;
    // nothing is raised.
    void SendMail(const QDateTime& date = QDateTime());
    // The error texts of failed sends, newest first; empty when every send was accepted.
    const QStringList& GetErrors() const { return FErrors; }

    int Port() const { return idSMTPclient.Port(); }

private:
    SmtpClient idSMTPclient;
    MailMessage idMailMessage;
    QStringList FErrors;
};
