#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base exception carrying a message and a help context; everything the programs raise
// derives from it, so one handler can show any failure in an error box.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message, int helpContext = 0);

    const QString& Message() const { return FMessage; }
    int HelpContext() const { return FHelpContext; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
    int FHelpContext;
};

// The silent abort: ends a handler without any message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EInOutError : public Exception {
public:
    using Exception::Exception;
};

class EOSError : public Exception {
public:
    EOSError(const QString& message, int errorCode) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Integer conversion as the class library does it: decimal (optionally signed, surrounding
// blanks allowed) or $-prefixed hexadecimal; anything else raises EConvertError.
int StrToInt(const QString& text);
int StrToIntDef(const QString& text, int defaultValue);
// The same without a default: false when the text is no integer.
bool TryStrToInt(const QString& text, int& value);

// The message of any exception: an Exception's own, otherwise what() in the local encoding.
QString MessageOf(const std::exception& error);
