/*
 * Sends mail with TdmSendMail to a local SmtpTestServer. The server records the envelopes, the
 * message text, the AUTH attempts and the commands it got. Prepare fills in a complete mail with
 * login on, and each test then changes what it checks. One TdmSendMail keeps its errors over
 * several SendMail calls, newest first. The tests cover credentials, which must fit Windows-1252
 * and go out in it, and the need for an AUTH LOGIN offer when login is on. They also cover
 * STARTTLS with a certificate trusted through SSL_CERT_FILE, the configured time limits, the port
 * rules and the Date header.
 */
#include "CommPeers.h"
#include "CommTestSupport.h"
#include "TestRoot.h"
#include "comm/mxsendmail.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

const QString kUser = QStringLiteral("segreteria@scuola.it");
// The password holds a character outside ASCII, so the login also tests non-ASCII bytes.
const QString kPassword = QStringLiteral("pa55-wörd");

// A mail ready to go to server, with login on.
void Prepare(TdmSendMail& mail, const SmtpTestServer& server) {
    mail.SetHost(QStringLiteral("127.0.0.1"));
    mail.SetPort(server.Port());
    mail.SetUseLogin(true);
    mail.SetUserName(kUser);
    mail.SetPassword(kPassword);
    mail.SetFromAddress(QStringLiteral("Segreteria <segreteria@scuola.it>"));
    // The comma inside the quoted display name must not split the address; the envelope is
    // expected to hold just two recipients.
    mail.SetRecipients(QStringLiteral("\"Rossi, Mario\" <mario@scuola.it>, anna@scuola.it"));
    mail.SetSubject(QStringLiteral("Prova invio e-mail"));
    mail.SetBody(QStringLiteral("Prima riga\r\nSeconda riga"));
}

// Flattens a JSON array from the server's record; a non-string item would become an empty string.
QStringList Strings(const QJsonValue& value) {
    QStringList strings;
    for (const QJsonValue& item : value.toArray())
        strings.append(item.toString());
    return strings;
}

// The value of a header in the raw message, or a null text.
QString HeaderOf(const QString& content, const QString& name) {
    // With MultilineOption, "$" matches before each "\n", so "\r$" fits a CRLF-terminated header
    // line; only the first matching line is returned, and continuation lines are not joined.
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(name) +
                                      QStringLiteral(": (.*)\r$"),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(content);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(SendMail, MessageArrivesWithLogin) {
    const SmtpTestServer server(kUser, kPassword);
    TdmSendMail mail;
    Prepare(mail, server);
    // A fixed time with a one-hour offset, so the Date header has one exact expected text.
    mail.SendMail(QDateTime(QDate(2024, 3, 5), QTime(9, 4, 3), QTimeZone(3600)));
    EXPECT_TRUE(mail.GetErrors().isEmpty()) << qPrintable(mail.GetErrors().join(QLatin1Char('|')));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject& received = mails.at(0);
    EXPECT_EQ(received.value(QStringLiteral("mail_from")).toString(),
              QStringLiteral("segreteria@scuola.it"));
    EXPECT_EQ(Strings(received.value(QStringLiteral("rcpt_tos"))),
              (QStringList{QStringLiteral("mario@scuola.it"), QStringLiteral("anna@scuola.it")}));
    EXPECT_EQ(received.value(QStringLiteral("login")).toString(), kUser);
    // This server was built without a certificate, so the session stays in clear.
    EXPECT_FALSE(received.value(QStringLiteral("tls")).toBool());

    const QString content = received.value(QStringLiteral("content")).toString();
    EXPECT_EQ(HeaderOf(content, QStringLiteral("X-Mailer")), QStringLiteral("TR-Velcom"));
    EXPECT_EQ(HeaderOf(content, QStringLiteral("Date")),
              QStringLiteral("Tue, 5 Mar 2024 09:04:03 +0100"));
    EXPECT_EQ(HeaderOf(content, QStringLiteral("Subject")), QStringLiteral("Prova invio e-mail"));
    EXPECT_EQ(HeaderOf(content, QStringLiteral("From")),
              QStringLiteral("Segreteria <segreteria@scuola.it>"));
    // The body follows the blank line after the headers and gets a final CRLF.
    EXPECT_TRUE(content.endsWith(QStringLiteral("\r\n\r\nPrima riga\r\nSeconda riga\r\n")))
        << qPrintable(content);

    const auto attempts = server.AuthAttempts();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts.at(0).value(QStringLiteral("mechanism")).toString(),
              QStringLiteral("LOGIN"));
    EXPECT_TRUE(attempts.at(0).value(QStringLiteral("success")).toBool());
    // The session closes with QUIT after the message.
    EXPECT_EQ(server.Commands().last(), QStringLiteral("QUIT"));
}

TEST(SendMail, LoginOffSendsNoCredentials) {
    const SmtpTestServer server(kUser, kPassword);
    TdmSendMail mail;
    Prepare(mail, server);
    mail.SetUseLogin(false);
    mail.SendMail();
    EXPECT_TRUE(mail.GetErrors().isEmpty()) << qPrintable(mail.GetErrors().join(QLatin1Char('|')));
    ASSERT_EQ(server.Mails().size(), 1);
    // A null login field means the server saw no login at all.
    EXPECT_TRUE(server.Mails().at(0).value(QStringLiteral("login")).isNull());
    EXPECT_TRUE(server.AuthAttempts().isEmpty());
    EXPECT_FALSE(server.Commands().contains(QStringLiteral("AUTH")));
}

// The server compares the bytes it receives with the Windows-1252 form of its login.
TEST(SendMail, LoginGoesOutInWindows1252) {
    // Each case gives the credentials and the bytes the server must receive, as hex; the user must
    // log in with them for the mail to pass.
    const struct {
        QString user;
        QString password;
        const char* userHex;
        const char* passwordHex;
    } cases[] = {
        {QStringLiteral("segreteria"), QStringLiteral("pàss"), "73656772657465726961", "70e07373"},
        {QStringLiteral("Françoise"), QStringLiteral("€uro-œ"), "4672616ee76f697365",
         "8075726f2d9c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passwordHex);
        // A new server per case, expecting exactly these credentials.
        const SmtpTestServer server(c.user, c.password);
        TdmSendMail mail;
        Prepare(mail, server);
        mail.SetUserName(c.user);
        mail.SetPassword(c.password);
        mail.SendMail();
        EXPECT_TRUE(mail.GetErrors().isEmpty())
            << qPrintable(mail.GetErrors().join(QLatin1Char('|')));
        const auto attempts = server.AuthAttempts();
        ASSERT_EQ(attempts.size(), 1);
        EXPECT_EQ(attempts.at(0).value(QStringLiteral("login_hex")).toString(),
                  QLatin1String(c.userHex));
        EXPECT_EQ(attempts.at(0).value(QStringLiteral("password_hex")).toString(),
                  QLatin1String(c.passwordHex));
        EXPECT_EQ(server.Mails().size(), 1);
    }
}

// A character Windows-1252 cannot hold would go out as "?": the mail is not sent at all.
TEST(SendMail, CredentialsOutsideWindows1252AreRefused) {
    // One server for every case, so the checks after the loop cover all of them.
    const SmtpTestServer server(kUser, kPassword);
    const struct {
        QString user;
        QString password;
        QString refused;
    } cases[] = {
        {kUser, QStringLiteral("has\u0142o"), QStringLiteral("\u0142")},
        {QStringLiteral("\u0141ukasz"), kPassword, QStringLiteral("\u0141")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused.toStdString());
        TdmSendMail mail;
        Prepare(mail, server);
        mail.SetUserName(c.user);
        mail.SetPassword(c.password);
        mail.SendMail();
        // Only the first refused character is named, in a single error.
        ASSERT_EQ(mail.GetErrors().size(), 1);
        EXPECT_EQ(mail.GetErrors().at(0),
                  QStringLiteral("Il nome utente o la password contiene il carattere \"%1\", che "
                                 "non si può usare per l'accesso al server.")
                      .arg(c.refused));
    }
    // No command at all reached the server: the refusal happens before any SMTP exchange.
    EXPECT_TRUE(server.Commands().isEmpty());
    EXPECT_TRUE(server.Mails().isEmpty());

    // With login off they are not used, and do not matter.
    TdmSendMail mail;
    Prepare(mail, server);
    mail.SetUseLogin(false);
    // The password cannot be encoded, but login is off, so the mail still goes.
    mail.SetPassword(QStringLiteral("has\u0142o"));
    mail.SendMail();
    EXPECT_TRUE(mail.GetErrors().isEmpty()) << qPrintable(mail.GetErrors().join(QLatin1Char('|')));
    EXPECT_EQ(server.Mails().size(), 1);
}

// With login on, a mail goes only after a login: a server that offers no AUTH LOGIN gets
// no envelope. One that offers it after STARTTLS gets the login there.
TEST(SendMail, LoginOnNeedsAServerThatOffersIt) {
    const TestCertificate certificate;
    // Makes the test certificate trusted, so the STARTTLS case can log in after the handshake.
    const ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.CertFile()));
    using Logins = SmtpTestServer::Options::Logins;
    const struct {
        const char* name;
        Logins offers;
        bool tls;
        bool useLogin;
        bool sent;
    } cases[] = {
        {"no AUTH", Logins::None, false, true, false},
        {"AUTH PLAIN only", Logins::PlainOnly, false, true, false},
        {"no AUTH, login off", Logins::None, false, false, true},
        {"AUTH after STARTTLS", Logins::None, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer::Options options;
        options.Offers = c.offers;
        // A null certificate makes a server without STARTTLS.
        options.Tls = c.tls ? &certificate : nullptr;
        const SmtpTestServer server(kUser, kPassword, options);
        TdmSendMail mail;
        Prepare(mail, server);
        mail.SetUseLogin(c.useLogin);
        mail.SendMail();
        EXPECT_EQ(server.Mails().size(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_TRUE(mail.GetErrors().isEmpty())
                << qPrintable(mail.GetErrors().join(QLatin1Char('|')));
            continue;
        }
        // Exactly this one error, whether the server offers no AUTH or only PLAIN.
        EXPECT_EQ(mail.GetErrors(),
                  QStringList{QStringLiteral("Il server non permette l'accesso con nome utente e "
                                             "password (AUTH LOGIN): l'e-mail non è stata "
                                             "inviata.")});
        // Refused before the envelope: no MAIL command and no AUTH attempt.
        EXPECT_FALSE(server.Commands().contains(QStringLiteral("MAIL")));
        EXPECT_TRUE(server.AuthAttempts().isEmpty());
    }
}

TEST(SendMail, ErrorsAreCollectedNewestFirst) {
    const SmtpTestServer server(kUser, kPassword);
    TdmSendMail mail;
    Prepare(mail, server);
    // The server answers a wrong password with a 535 reply, which becomes the error text.
    mail.SetPassword(QStringLiteral("wrong"));
    EXPECT_NO_THROW(mail.SendMail());
    ASSERT_EQ(mail.GetErrors().size(), 1);
    EXPECT_TRUE(mail.GetErrors().at(0).startsWith(QStringLiteral("535")))
        << qPrintable(mail.GetErrors().at(0));
    // The error text does not reveal the password that was tried.
    EXPECT_FALSE(mail.GetErrors().at(0).contains(QStringLiteral("wrong")));
    EXPECT_TRUE(server.Mails().isEmpty());

    // No server on the port: one more error, at the top.
    mail.SetPort(FreeLoopbackPort());
    EXPECT_NO_THROW(mail.SendMail());
    ASSERT_EQ(mail.GetErrors().size(), 2);
    EXPECT_EQ(mail.GetErrors().at(0), QStringLiteral("Socket Error # %1\n%2")
                                          .arg(ECONNREFUSED)
                                          .arg(qt_error_string(ECONNREFUSED)));
    // The earlier 535 error has moved down to the second place.
    EXPECT_TRUE(mail.GetErrors().at(1).startsWith(QStringLiteral("535")));
}

TEST(SendMail, ServersThatFallSilentEndAtTheTimeLimit) {
    TestRoot::Clean();
    // Both configured limits are 2 seconds; the expected messages show one for connecting and one
    // for silence.
    SetTimeLimits(2, 2);
    const HttpTestServer noGreeting; // an HTTP server waits for the client to speak first
    const UnacceptingListener noConnection;
    SmtpTestServer::Options options;
    // This server stops answering once it gets MAIL.
    options.NeverAnswerMail = true;
    const SmtpTestServer noAnswerToMail(kUser, kPassword, options);
    const struct {
        const char* name;
        int port;
        QString reason;
    } cases[] = {
        {"no greeting", noGreeting.Port(),
         QStringLiteral("Dal server non è arrivato più nulla per 2 secondi.")},
        {"no connection", noConnection.Port(),
         QStringLiteral("Il server non ha accettato la connessione entro 2 secondi.")},
        {"no answer to MAIL", noAnswerToMail.Port(),
         QStringLiteral("Dal server non è arrivato più nulla per 2 secondi.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TdmSendMail mail;
        // Prepare needs a server, so it takes noAnswerToMail; each case then points the port
        // elsewhere.
        Prepare(mail, noAnswerToMail);
        mail.SetPort(c.port);
        QElapsedTimer clock;
        clock.start();
        mail.SendMail();
        ASSERT_EQ(mail.GetErrors().size(), 1);
        EXPECT_EQ(mail.GetErrors().at(0),
                  QStringLiteral("Socket Error # %1\n%2").arg(ETIMEDOUT).arg(c.reason));
        // Far below the built-in limits of 30 and 60 seconds: the configured ones applied.
        EXPECT_LT(clock.elapsed(), 20000);
    }
    // The third case reached MAIL before the time ran out, but no mail was delivered.
    EXPECT_TRUE(noAnswerToMail.Commands().contains(QStringLiteral("MAIL")));
    EXPECT_TRUE(noAnswerToMail.Mails().isEmpty());
    // Removes the configured limits so that later tests get the built-in ones.
    TestRoot::Clean();
}

TEST(SendMail, PortsOfZeroOrLessAreIgnored) {
    const SmtpTestServer server(kUser, kPassword);
    TdmSendMail mail;
    // The built-in port is 25; zero and negative ports leave it unchanged.
    EXPECT_EQ(mail.Port(), 25);
    mail.SetPort(0);
    mail.SetPort(-587);
    EXPECT_EQ(mail.Port(), 25);
    // Prepare sets the server's port, and the invalid ports after it are ignored too.
    Prepare(mail, server);
    mail.SetPort(0);
    mail.SetPort(-1);
    mail.SendMail();
    EXPECT_TRUE(mail.GetErrors().isEmpty()) << qPrintable(mail.GetErrors().join(QLatin1Char('|')));
    EXPECT_EQ(server.Mails().size(), 1);
}

TEST(SendMail, DateHeaderIgnoresTheRegionalTimeSeparator) {
    const QLocale saved;
    const QLocale finnish(QLocale::Finnish, QLocale::Finland);
    // The long time format of this locale uses a dot as separator; without one, the test would
    // prove nothing.
    ASSERT_TRUE(finnish.timeFormat(QLocale::LongFormat).contains(QLatin1Char('.')));
    QLocale::setDefault(finnish);

    const SmtpTestServer server(kUser, kPassword);
    TdmSendMail mail;
    Prepare(mail, server);
    mail.SendMail();
    // SendMail must leave the default locale as it found it; the default is restored before the
    // ASSERT below can end the test.
    EXPECT_EQ(QLocale(), finnish);
    QLocale::setDefault(saved);

    ASSERT_EQ(server.Mails().size(), 1);
    const QString date = HeaderOf(server.Mails().at(0).value(QStringLiteral("content")).toString(),
                                  QStringLiteral("Date"));
    // English day and month names, colons in the time and a numeric offset, whatever the locale.
    const QRegularExpression form(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} "
                                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                                                 " \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    EXPECT_TRUE(form.match(date).hasMatch()) << qPrintable(date);
}

TEST(SendMail, StartTlsWhenTheServerOffersIt) {
    const TestCertificate certificate;
    // Given a certificate, the server offers STARTTLS.
    const SmtpTestServer server(kUser, kPassword, &certificate);
    TdmSendMail mail;
    Prepare(mail, server);

    // An unknown certificate ends the session before anything is sent in clear.
    mail.SendMail();
    ASSERT_EQ(mail.GetErrors().size(), 1);
    EXPECT_TRUE(mail.GetErrors().at(0).contains(QStringLiteral("certificate")))
        << qPrintable(mail.GetErrors().at(0));
    EXPECT_TRUE(server.AuthAttempts().isEmpty());
    EXPECT_TRUE(server.Mails().isEmpty());

    // Trusts the certificate until the end of the test.
    const ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(certificate.CertFile()));
    mail.SendMail();
    // The first error is still there; the successful send adds none.
    EXPECT_EQ(mail.GetErrors().size(), 1);
    ASSERT_EQ(server.Mails().size(), 1);
    EXPECT_TRUE(server.Mails().at(0).value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(server.Mails().at(0).value(QStringLiteral("login")).toString(), kUser);
}

} // namespace
