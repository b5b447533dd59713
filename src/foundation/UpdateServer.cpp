/*
 * Builds plain-HTTP addresses on the update host fixed at build time by VORGO_UPDATE_HOST.
 */
#include "foundation/UpdateServer.h"

namespace UpdateServer {

QString Host() {
    return QStringLiteral(VORGO_UPDATE_HOST);
}

QString Url(const QString& path) {
    return QStringLiteral("http://") + Host() + path;
}

} // namespace UpdateServer
