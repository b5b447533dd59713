/*
 * StrToInt and StrToIntDef both rest on TryStrToInt, and MessageOf turns any std::exception into
 * display text.
 */
#include "platform/Exceptions.h"

Exception::Exception(const QString& message, int helpContext)
    : FMessage(message), FWhat(message.toUtf8()), FHelpContext(helpContext) {
}

bool TryStrToInt(const QString& text, int& value) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Hex text is read as unsigned and then cast, so "$FFFFFFFF" gives -1. A "0x" prefix is
    // accepted as well.
    if (trimmed.startsWith(QLatin1Char('$')))
        value = static_cast<int>(trimmed.mid(1).toUInt(&ok, 16));
    else if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = static_cast<int>(trimmed.mid(2).toUInt(&ok, 16));
    else
        value = trimmed.toInt(&ok, 10);
    return ok;
}

int StrToInt(const QString& text) {
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

int StrToIntDef(const QString& text, int defaultValue) {
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

QString MessageOf(const std::exception& error) {
    const auto* known = dynamic_cast<const Exception*>(&error);
    return known ? known->Message() : QString::fromLocal8Bit(error.what());
}
