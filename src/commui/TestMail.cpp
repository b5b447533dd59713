/*
 * Fills a TdmSendMail with the test mail from a settings list: addresses, a fixed subject, a body
 * stamped with now, then server, port and login.
 */
#include "commui/TestMail.h"

#include "comm/NameValueList.h"
#include "comm/mxcomm.h"
#include "comm/mxsendmail.h"
#include "platform/Exceptions.h"

#include <QDateTime>

void PrepareTestMail(TdmSendMail& mail, const NameValueList& settings, const QDateTime& now) {
    using namespace CommSettings;
    mail.SetFromAddress(settings.Value(MailSender));
    mail.SetRecipients(settings.Value(MailReferent));
    mail.SetSubject(QStringLiteral("E-Mail di prova"));
    mail.SetBody(QStringLiteral("E-Mail di prova\r\ninviata il ") +
                 now.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(" alle ") +
                 now.toString(QStringLiteral("hh:mm:ss")));
    // StrToIntDef gives 25 for an empty or non-numeric port; an explicit 0 passes through, and
    // SetPort then leaves the client's port as it was.
    mail.SetPort(StrToIntDef(settings.Value(SmtpPort), 25));
    mail.SetHost(settings.Value(SmtpServer));
    const bool useLogin = settings.BoolValue(SmtpUserAuth);
    mail.SetUseLogin(useLogin);
    if (useLogin) {
        mail.SetUserName(settings.Value(SmtpUserName));
        mail.SetPassword(settings.Value(SmtpUserPass));
    }
}
