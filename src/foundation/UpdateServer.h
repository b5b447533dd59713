#pragma once

#include <QString>

// Default addresses on the maker's update server. The host is a deployment setting chosen
// when the programs are built (VORGO_UPDATE_HOST); every address can also be overridden in
// the configuration file.
namespace UpdateServer {
QString Host();
// "http://" + host + path.
QString Url(const QString& path);
} // namespace UpdateServer
