#pragma once

#include <QTextBrowser>

// The HTML view of the lookup's window. The pages and their style sheet are Windows-1252
// text without a charset declaration, so they are decoded as such instead of as UTF-8.
class LookupPageView : public QTextBrowser {
    Q_OBJECT
public:
    explicit LookupPageView(QWidget* parent = nullptr);

    // Shows the page file, reading it again when it is already shown.
    void LoadPage(const QString& fileName);

    QVariant loadResource(int type, const QUrl& name) override;
};
