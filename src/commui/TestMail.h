#pragma once

class NameValueList;
class QDateTime;
class TdmSendMail;

// Prepares the test mail of the settings dialog from mail settings named as in smtp.conf:
// from the sender to the service address, through the server and port given (25 when
// the port is empty or not a number), with login only when SMTP_USERAUTH is on. The body
// tells when the mail was sent.
void PrepareTestMail(TdmSendMail& mail, const NameValueList& settings, const QDateTime& now);
