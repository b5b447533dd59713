#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Records the http and https addresses handed to the system's browser while it lives.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};
