#pragma once

#include <QString>

// The bytes an unprivileged user may still write on the file system holding path (an
// existing file or folder); -1 when the system cannot tell.
qint64 AvailableBytes(const QString& path);
