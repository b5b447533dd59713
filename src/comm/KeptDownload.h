#pragma once

#include <QString>

// Downloads url into fileName through dmINet as DownloadFile does, for the small files of the
// update server that seldom change (the catalogue, the news switch, their signatures). The
// request is compressed, and conditional when a whole copy of url is kept: a 304 Not Modified
// writes the kept bytes into fileName, as if they had just arrived; a whole new body replaces
// the kept copy. A copy longer than maxBytes is not used, and a failed download leaves both
// fileName and the kept copy as they were. Raises what DownloadFile raises; the result is
// always true.
bool DownloadKeptFile(const QString& url, const QString& fileName, qint64 maxBytes);
