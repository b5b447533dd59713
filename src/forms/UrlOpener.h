#pragma once

#include <QUrl>

// Opens an address with the desktop's handler for it (the web browser for http).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no handler could be started for the address.
    virtual bool Open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    bool Open(const QUrl& url) override;
    // The opener the forms use unless they are given another.
    static UrlOpener& Instance();
};
