#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// One plain-text mail as it is handed to the SMTP client.
struct MailMessage {
    QString FromAddress;
    QStringList Recipients; // "address" or "Display Name <address>" each
    QString Subject;
    QStringList Body; // the body lines
    QDateTime Date;

    // The message text as sent: header lines (with the "X-Mailer" header naming
    // mailAgent), a blank line and the body, as UTF-8 quoted-printable, lines ending in CR LF.
    QByteArray Compose(const QString& mailAgent) const;

    // Splits a list of addresses at the commas that are not inside double quotes; the
    // pieces are trimmed and empty ones skipped.
    static QStringList SplitAddressList(const QString& text);
    // The bare address of "Display Name <address>" or of a bare address.
    static QString AddressOf(const QString& entry);
    // The Internet form of a date, "Tue, 5 Mar 2024 09:04:03 +0100": English names and
    // ":" between the parts of the time, whatever the regional settings say.
    static QString InternetDate(const QDateTime& date);
};
