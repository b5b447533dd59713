#pragma once

#include "platform/Exceptions.h"

#include <QString>

// The error of a file that could not be opened for reading: the class library's text
// "Cannot open file %s" with the path, followed by the system's reason (in English, the
// language of that text) when there is one.
EFOpenError FileOpenError(const QString& fileName);

// The system's text for an errno value, in English whatever the locale.
QString SystemErrorText(int errorCode);
