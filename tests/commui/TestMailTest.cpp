/*
 * Tests the test-mail action of the communication dialog against a loopback SMTP server, and the
 * port fallback of PrepareTestMail. Each fixture test writes the SMTP settings with the server's
 * port, opens the dialog, queues an answer in the presenter and clicks the send button. It then
 * checks the boxes shown, what the server received, the cursor, and that the stored settings did
 * not change. Loops delete the dialog at the end of each pass, before the next Open.
 */
#include "commui/TestMail.h"
#include "CommDialogFixture.h"
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "comm/mxcomm.h"
#include "comm/mxsendmail.h"
#include "foundation/QnMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace CommSettings;

// These are the credentials the test server is built with, and StoreSettings writes the same ones.
// Login therefore succeeds unless a test builds its server with another password.
const QString kUser = QStringLiteral("segreteria@scuola.it");
const QString kPassword = QStringLiteral("m4il-pw");
const QString kSender = QStringLiteral("segreteria@scuola.it");
const QString kReferent = QStringLiteral("assistenza@scuola.it");

// An empty, non-numeric or zero port setting falls back to 25. Only a valid number such as 2525 is
// used as it stands.
TEST(PrepareTestMail, PortIs25WhenTheSettingIsNotAPort) {
    const struct {
        QString port;
        int used;
    } cases[] = {{QString(), 25},
                 {QStringLiteral("abc"), 25},
                 {QStringLiteral("0"), 25},
                 {QStringLiteral("2525"), 2525}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        NameValueList settings;
        settings.SetValue(SmtpServer, QStringLiteral("127.0.0.1"));
        settings.SetValue(SmtpPort, c.port);
        TdmSendMail mail;
        PrepareTestMail(mail, settings, QDateTime::currentDateTime());
        EXPECT_EQ(mail.Port(), c.used);
    }
}

// Collects a JSON array's items as strings. A value that is not an array gives an empty list.
QStringList Strings(const QJsonValue& value) {
    QStringList strings;
    for (const QJsonValue& item : value.toArray())
        strings.append(item.toString());
    return strings;
}

class TestMailTest : public CommDialogTest {
protected:
    // smtp.conf naming server, with login on.
    static void StoreSettings(int port) {
        NameValueList values;
        values.SetValue(SmtpServer, QStringLiteral("127.0.0.1"));
        values.SetValue(SmtpPort, QString::number(port));
        values.SetBoolValue(SmtpUserAuth, true);
        values.SetValue(SmtpUserName, kUser);
        values.SetValue(SmtpUserPass, kPassword);
        values.SetValue(MailSender, kSender);
        values.SetValue(MailReferent, kReferent);
        WriteSmtpFile(values);
    }
};

TEST_F(TestMailTest, SendsTheFieldsAsTypedAfterAsking) {
    // Runs once with login as stored and once after unticking the login box. Without login, no
    // AUTH attempt reaches the server and the mail's login field is empty.
    for (const bool useLogin : {true, false}) {
        SCOPED_TRACE(useLogin);
        const SmtpTestServer server(kUser, kPassword);
        StoreSettings(server.Port());
        // Kept for the final check: sending must not write the retyped referent back to the file.
        const NameValueList stored = ReadSmtpFile();
        Open(TfmxComm::ProxyPage | TfmxComm::MailPage);
        // Not saved: the test uses the fields as they are.
        Retype("edEMailReferent",
               QStringLiteral("\"Rossi, Mario\" <mario@scuola.it>, anna@scuola.it"));
        if (!useLogin)
            ClickLoginBox();

        // Messages accumulate across loop passes, so every index is taken relative to first.
        const auto first = presenter.Messages().size();
        // The queued OK answers the confirmation question, and the send happens only after it.
        presenter.QueueAnswer(MsgBox::IdOk);
        // One second is taken off because the body prints whole seconds. For example, a click at
        // 10:00:00.700 prints 10:00:00, which is earlier than an unrounded before.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Click("buTestSendMail");
        const QDateTime after = QDateTime::currentDateTime();

        // Exactly one box is shown, the question: a successful send adds no further message.
        ASSERT_EQ(presenter.Messages().size(), first + 1);
        const auto& question = presenter.Messages().at(first);
        EXPECT_EQ(question.caption, QString());
        EXPECT_EQ(question.text,
                  QStringLiteral("Verrà inviata una e-mail di prova da <segreteria@scuola.it> a "
                                 "<\"Rossi, Mario\" <mario@scuola.it>, anna@scuola.it>"));
        EXPECT_EQ(question.flags, MsgBox::OkCancel | MsgBox::IconInformation);
        EXPECT_FALSE(presenter.HourglassShown.at(first));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        const auto mails = server.Mails();
        ASSERT_EQ(mails.size(), 1);
        const QJsonObject& mail = mails.at(0);
        EXPECT_EQ(mail.value(QStringLiteral("mail_from")).toString(), kSender);
        // The referent list is split at commas outside quotes. The quoted name "Rossi, Mario"
        // keeps its comma, and only the two bare addresses reach RCPT TO.
        EXPECT_EQ(
            Strings(mail.value(QStringLiteral("rcpt_tos"))),
            (QStringList{QStringLiteral("mario@scuola.it"), QStringLiteral("anna@scuola.it")}));
        EXPECT_EQ(server.AuthAttempts().size(), useLogin ? 1 : 0);
        EXPECT_EQ(mail.value(QStringLiteral("login")).toString(), useLogin ? kUser : QString());

        // The raw content uses CRLF line ends. It must carry the subject header and end with a
        // body giving the send date and time in dd-MM-yyyy hh:mm:ss.
        const QString content = mail.value(QStringLiteral("content")).toString();
        EXPECT_TRUE(content.contains(QStringLiteral("\r\nSubject: E-Mail di prova\r\n")))
            << qPrintable(content);
        const QRegularExpression body(
            QStringLiteral("\r\n\r\nE-Mail di prova\r\ninviata il (\\d\\d-\\d\\d-\\d{4}) alle "
                           "(\\d\\d:\\d\\d:\\d\\d)\r\n$"));
        const auto match = body.match(content);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(content);
        const QDateTime sent =
            QDateTime::fromString(match.captured(1) + QLatin1Char(' ') + match.captured(2),
                                  QStringLiteral("dd-MM-yyyy hh:mm:ss"));
        EXPECT_LE(before, sent);
        EXPECT_LE(sent, after);

        // The retyped referent was not saved, and the dialog stays open after the send.
        EXPECT_EQ(ReadSmtpFile(), stored);
        EXPECT_TRUE(dialog->isVisible());
        delete dialog.data();
    }
}

// Cancel leaves the question as the only box, and the server receives no command at all.
TEST_F(TestMailTest, AnythingButOkSendsNothing) {
    const SmtpTestServer server(kUser, kPassword);
    StoreSettings(server.Port());
    Open(TfmxComm::MailPage);
    presenter.QueueAnswer(MsgBox::IdCancel);
    Click("buTestSendMail");
    EXPECT_EQ(presenter.Messages().size(), 1);
    EXPECT_TRUE(server.Commands().isEmpty());
    EXPECT_TRUE(server.Mails().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Two failures are tested. A server built with another password rejects the login, so the text
// starts with its 535 reply. A port with no listener gives a socket error built from ECONNREFUSED
// and the system's text for it.
TEST_F(TestMailTest, AFailedSendShowsItsErrors) {
    const int closedPort = FreeLoopbackPort();
    const QString refused = QStringLiteral("Socket Error # %1\n%2")
                                .arg(ECONNREFUSED)
                                .arg(qt_error_string(ECONNREFUSED));
    const SmtpTestServer server(kUser, QStringLiteral("another password"));
    const struct {
        int port;
        QString error; // the start of the text
    } cases[] = {{server.Port(), QStringLiteral("535")}, {closedPort, refused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        StoreSettings(c.port);
        Open(TfmxComm::MailPage);
        const auto first = presenter.Messages().size();
        presenter.QueueAnswer(MsgBox::IdOk);
        Click("buTestSendMail");

        // The question is followed by one error box, which has the application name as caption and
        // only an OK button. Neither box is shown with the hourglass.
        ASSERT_EQ(presenter.Messages().size(), first + 2);
        const auto& shown = presenter.Messages().at(first + 1);
        EXPECT_TRUE(shown.text.startsWith(c.error)) << qPrintable(shown.text);
        EXPECT_EQ(shown.flags, MsgBox::Ok);
        EXPECT_EQ(shown.caption, QApplication::applicationName());
        EXPECT_EQ(presenter.HourglassShown.mid(first), (QList<bool>{false, false}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(dialog->isVisible());
        delete dialog.data();
    }
}

} // namespace
