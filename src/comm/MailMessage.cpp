/*
 * Builds the text of a plain-text mail. Header values are flattened to one line, and those outside
 * ASCII become base64 encoded words of UTF-8, folded onto continuation lines. Body lines are
 * encoded one by one as quoted-printable with soft breaks. Static helpers split address lists,
 * take the bare address out of an entry and format dates in the Internet form.
 */
#include "comm/MailMessage.h"

namespace {

// The quoted-printable line limit; the "=" of a soft break takes one column, so tokens may fill at
// most 75.
constexpr qsizetype kQuotedLineLength = 76;
// 45 bytes give 60 base64 characters, and with "=?UTF-8?B?" and "?=" an encoded word of 72
// characters.
constexpr qsizetype kEncodedWordBytes = 45;

// Header values are one line: line breaks inside a value would start new headers.
QString OneLine(const QString& value) {
    QString line = value;
    // CR LF is replaced first, so the pair becomes one blank, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

bool IsAscii(const QString& text) {
    for (const QChar c : text) {
        // Control characters count as ASCII here; DEL (0x7F) and above do not.
        if (c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Text outside ASCII as encoded words of UTF-8, each holding whole characters.
QByteArray EncodedWords(const QString& text) {
    QList<QByteArray> words;
    QByteArray word;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken whole, so a character outside the BMP is never split between
        // two words; a lone high surrogate at the end is taken alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length;
        // With 44 bytes in the word and a 2-byte character next, 46 exceeds 45, so the word closes
        // at 44 and the character opens the next one.
        if (word.size() + bytes.size() > kEncodedWordBytes) {
            words.append(word);
            word.clear();
        }
        word += bytes;
    }
    words.append(word);
    QByteArray result;
    for (const QByteArray& piece : words) {
        // Each further word goes on a continuation line: CR LF and a blank fold the header.
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + piece.toBase64() + "?=";
    }
    return result;
}

QByteArray HeaderText(const QString& value) {
    const QString line = OneLine(value);
    return IsAscii(line) ? line.toUtf8() : EncodedWords(line);
}

// One body line in quoted-printable form, with soft breaks keeping lines short.
QByteArray QuotedPrintableLine(const QByteArray& line) {
    QByteArray result;
    qsizetype column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line.at(i));
        const bool last = i == line.size() - 1;
        const bool blank = byte == ' ' || byte == '\t';
        // A blank is literal only when other bytes follow it on the line, so "a " becomes "a=20";
        // "=" is always escaped, because it starts escapes and soft breaks.
        const bool literal = (byte >= 33 && byte <= 126 && byte != '=') || (blank && !last);
        const QByteArray token =
            literal ? QByteArray(1, static_cast<char>(byte))
                    : "=" + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        // Tokens are never split: at column 73 the three-character "=C3" would reach 76, so a soft
        // break comes first.
        if (column + token.size() > kQuotedLineLength - 1) {
            result += "=\r\n";
            column = 0;
        }
        result += token;
        column += token.size();
    }
    return result;
}

} // namespace

QByteArray MailMessage::Compose(const QString& mailAgent) const {
    QByteArray text;
    const auto header = [&text](const char* name, const QByteArray& value) {
        text += QByteArray(name) + ": " + value + "\r\n";
    };
    QStringList recipients;
    for (const QString& recipient : Recipients)
        recipients.append(OneLine(recipient));
    // From and To only pass through OneLine and go out as UTF-8, with no encoded words.
    header("From", OneLine(FromAddress).toUtf8());
    header("To", recipients.join(QStringLiteral(",\r\n ")).toUtf8());
    header("Subject", HeaderText(Subject));
    header("Date", InternetDate(Date).toLatin1());
    header("X-Mailer", HeaderText(mailAgent));
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "quoted-printable");
    // The blank line ends the headers. Each Body entry gets its own CR LF, so an empty Body leaves
    // the text ending at this blank line.
    text += "\r\n";
    for (const QString& line : Body)
        text += QuotedPrintableLine(line.toUtf8()) + "\r\n";
    return text;
}

// Each '"' flips the quoted state and is kept in the piece, so "\"Doe, J\" <j@x>, k@y" yields two
// pieces.
QStringList MailMessage::SplitAddressList(const QString& text) {
    QStringList pieces;
    QString current;
    bool quoted = false;
    const auto finish = [&] {
        const QString piece = current.trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted)
            finish();
        else
            current += c;
    }
    finish();
    return pieces;
}

QString MailMessage::AddressOf(const QString& entry) {
    // The last '<' and the first '>' after it: "A <a@x>" gives "a@x". Without both, the whole
    // entry is returned trimmed.
    const qsizetype open = entry.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = entry.indexOf(QLatin1Char('>'), open);
    if (open < 0 || close < 0)
        return entry.trimmed();
    return entry.mid(open + 1, close - open - 1).trimmed();
}

QString MailMessage::InternetDate(const QDateTime& date) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    const QTime time = date.time();
    // offsetFromUtc is in seconds: 3600 gives 60 minutes and "+0100", -16200 gives -270 and
    // "-0430".
    const int offset = date.offsetFromUtc() / 60;
    const int absolute = offset < 0 ? -offset : offset;
    // dayOfWeek counts Monday as 1, hence the -1 to index the table.
    return QString::asprintf("%s, %d %s %d %02d:%02d:%02d %c%02d%02d", days[day.dayOfWeek() - 1],
                             day.day(), months[day.month() - 1], day.year(), time.hour(),
                             time.minute(), time.second(), offset < 0 ? '-' : '+', absolute / 60,
                             absolute % 60);
}
