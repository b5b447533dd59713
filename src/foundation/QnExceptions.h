#pragma once

#include "platform/Exceptions.h"

#include <cstdint>

class EQnException : public Exception {
public:
    EQnException(const QString& message, std::int32_t errorCode, std::int32_t errorInfo)
        : Exception(message), ErrorCode(errorCode), ErrorInfo(errorInfo) {}
    EQnException(const QString& message, std::int32_t errorCode)
        : EQnException(message, errorCode, 0) {}

    std::int32_t ErrorCode;
    std::int32_t ErrorInfo;
};

class EQnError : public EQnException {
public:
    using EQnException::EQnException;
};

// Raised for programming errors, such as the wrong use of a base form.
class EQnInternalError : public EQnError {
public:
    using EQnError::EQnError;
};
