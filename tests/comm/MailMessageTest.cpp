/*
 * Checks the static helpers MailMessage uses for addresses and dates, and the exact bytes Compose
 * produces. Compose is expected to emit CRLF-terminated headers, then a blank line, then a
 * quoted-printable UTF-8 body. Each test builds its input directly and compares against literal
 * strings.
 */
#include "comm/MailMessage.h"
#include "CommTestSupport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Commas inside a quoted display name do not split an entry. Entries are trimmed, and empty or
// blank entries are dropped, so an empty string gives an empty list.
TEST(MailMessage, RecipientsSplitAtCommasOutsideQuotes) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"a@scuola.it, b@scuola.it",
         {QStringLiteral("a@scuola.it"), QStringLiteral("b@scuola.it")}},
        {"\"Rossi, Mario\" <mario@scuola.it>,anna@scuola.it",
         {QStringLiteral("\"Rossi, Mario\" <mario@scuola.it>"), QStringLiteral("anna@scuola.it")}},
        {" , a@x.it,, ,", {QStringLiteral("a@x.it")}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailMessage::SplitAddressList(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// When an entry has an angle-bracket part, only that part is returned; otherwise the whole entry
// comes back trimmed.
TEST(MailMessage, AddressOfAnEntry) {
    EXPECT_EQ(MailMessage::AddressOf(QStringLiteral("\"Rossi, Mario\" <mario@scuola.it>")),
              QStringLiteral("mario@scuola.it"));
    EXPECT_EQ(MailMessage::AddressOf(QStringLiteral(" anna@scuola.it ")),
              QStringLiteral("anna@scuola.it"));
}

// The offset comes from the value's own zone, not from UTC or local time: 3600 s gives +0100, and
// -(4*3600+30*60) = -16200 s gives -0430. The day of month has no leading zero, while the time
// fields are zero-padded.
TEST(MailMessage, InternetDate) {
    const QDateTime winter(QDate(2024, 3, 5), QTime(9, 4, 3), QTimeZone(3600));
    const QDateTime west(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone(-(4 * 3600 + 30 * 60)));
    EXPECT_EQ(MailMessage::InternetDate(winter), QStringLiteral("Tue, 5 Mar 2024 09:04:03 +0100"));
    EXPECT_EQ(MailMessage::InternetDate(west), QStringLiteral("Sun, 31 Dec 2023 23:59:59 -0430"));
}

TEST(MailMessage, ComposedText) {
    MailMessage message;
    message.FromAddress = QStringLiteral("Segreteria <segreteria@scuola.it>");
    message.Recipients = {QStringLiteral("a@scuola.it"),
                          QStringLiteral("\"Rossi, M.\" <m@scuola.it>")};
    // The CR LF inside the subject must come out as a single space, keeping the header on one
    // line.
    message.Subject = QStringLiteral("Prova\r\ninvio");
    // Each body line covers one encoding case. The é becomes its UTF-8 bytes =C3=A9 and '='
    // becomes =3D. A lone "." stays as it is. The 100-character line splits into 75 characters, a
    // soft break "=", then 25. The trailing space becomes =20.
    message.Body = {QStringLiteral("Perché 1+1=2"), QStringLiteral("."),
                    QString(QStringLiteral("x")).repeated(100), QStringLiteral("fine ")};
    message.Date = QDateTime(QDate(2024, 3, 5), QTime(9, 4, 3), QTimeZone(3600));
    const QByteArray text = message.Compose(QStringLiteral("TR-Velcom"));
    // The two recipients are folded: the first line ends at its comma, and the continuation line
    // starts with a space.
    const QByteArray expected = "From: Segreteria <segreteria@scuola.it>\r\n"
                                "To: a@scuola.it,\r\n \"Rossi, M.\" <m@scuola.it>\r\n"
                                "Subject: Prova invio\r\n"
                                "Date: Tue, 5 Mar 2024 09:04:03 +0100\r\n"
                                "X-Mailer: TR-Velcom\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=UTF-8\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n"
                                "\r\n"
                                "Perch=C3=A9 1+1=3D2\r\n"
                                ".\r\n" +
                                QByteArray(75, 'x') + "=\r\n" + QByteArray(25, 'x') + "\r\n" +
                                "fine=20\r\n";
    EXPECT_EQ(text, expected);
}

// A subject with non-ASCII characters is expected as one Base64 encoded word in the
// =?UTF-8?B?...?= form.
TEST(MailMessage, SubjectOutsideAsciiIsEncoded) {
    MailMessage message;
    message.Subject = QStringLiteral("Più è meglio");
    message.Date = QDateTime(QDate(2024, 3, 5), QTime(9, 4, 3), QTimeZone(0));
    const QByteArray text = message.Compose(QStringLiteral("TR-Velcom"));
    EXPECT_TRUE(
        text.contains("Subject: =?UTF-8?B?" + QByteArray("Più è meglio").toBase64() + "?=\r\n"))
        << text.constData();
}

} // namespace
