#pragma once

#include <QString>

// The bytes an unprivileged user may still write on the file system holding path (an
// existing file or folder); -1 when the system cannot tell.
qint64 AvailableBytes(const QString& path);
// AvailableBytes of the path, or of its nearest existing folder while it does not exist yet
// (a file about to be written); -1 also when a part of the path cannot be examined for any
// other reason than its absence (no search right, a name too long, a volume that fails).
qint64 AvailableBytesAtOrAbove(const QString& path);
