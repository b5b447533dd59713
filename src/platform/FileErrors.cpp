#include "platform/FileErrors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a file does not open for reading, found by trying again (the file classes keep only
// a translated text); 0 when it opens now.
int OpenErrorCode(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    return 0;
}

} // namespace

EFOpenError FileOpenError(const QString& fileName) {
    const int code = OpenErrorCode(fileName);
    const QString message = QStringLiteral("Cannot open file %1").arg(fileName);
    if (code == 0)
        return EFOpenError(message);
    return EFOpenError(message + QStringLiteral(". ") + SystemErrorText(code));
}

QString SystemErrorText(int errorCode) {
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (english == locale_t(nullptr))
        return QString::fromLocal8Bit(std::strerror(errorCode));
    return QString::fromLocal8Bit(::strerror_l(errorCode, english));
}
