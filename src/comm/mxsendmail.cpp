#include "comm/mxsendmail.h"

#include "comm/mxcomm.h"
#include "platform/Exceptions.h"

#include <QRegularExpression>

TdmSendMail::TdmSendMail() {
    idSMTPclient.SetMailAgent(QStringLiteral("TR-Velcom"));
}

void TdmSendMail::SetRecipients(const QString& text) {
    idMailMessage.Recipients = MailMessage::SplitAddressList(text);
}

void TdmSendMail::SetBody(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    idMailMessage.Body = text.split(lineBreak);
    if (idMailMessage.Body.last().isEmpty())
        idMailMessage.Body.removeLast();
}

void TdmSendMail::SetPort(int port) {
    if (port > 0)
        idSMTPclient.SetPort(port);
}

void TdmSendMail::SendMail(const QDateTime& date) {
    // The date header is written in a fixed form that ignores the regional settings, so
    // there is no time separator to switch and restore around the send.
    idMailMessage.Date = date.isValid() ? date : QDateTime::currentDateTime();
    try {
        idSMTPclient.SetTimeLimits(TdmxComm::GetTimeLimits());
        idSMTPclient.Send(idMailMessage);
    } catch (const Exception& error) {
        FErrors.prepend(error.Message());
    } catch (const std::exception& error) {
        FErrors.prepend(QString::fromLocal8Bit(error.what()));
    }
}
