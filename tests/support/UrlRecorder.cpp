/*
 * Makes this object's Open slot the handler for http and https while it lives, and removes both
 * handlers when it is destroyed.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder() {
    for (const char* scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
}

UrlRecorder::~UrlRecorder() {
    for (const char* scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}
