#pragma once

#include "platform/Exceptions.h"

class ZipException : public Exception {
public:
    using Exception::Exception;
};

// The file holds no zip directory (no end record, or impossible disk numbers). Only this
// failure calls a file no valid zip; a file that cannot be read gives a plain ZipException.
class ZipNotValidException : public ZipException {
public:
    using ZipException::ZipException;
};

// The directory was read, but the extraction engine refuses the archive because its records
// contradict each other or point past its end: the archive does not conform.
class ZipNonConformingException : public ZipException {
public:
    using ZipException::ZipException;
};
