/*
 * Opens addresses through QDesktopServices, with one shared desktop opener built on first use.
 */
#include "forms/UrlOpener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::Open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

UrlOpener& DesktopUrlOpener::Instance() {
    static DesktopUrlOpener opener;
    return opener;
}
