#pragma once

#include <QHash>
#include <QTextBrowser>

// The HTML view of the lookup's window. The pages and their style sheet are Windows-1252
// text without a charset declaration, so they are decoded as such instead of as UTF-8.
//
// The pages were written for a browser that reads them in its lenient mode, and Qt's reader
// differs in three ways that spoil the narrow view: it takes "font-size:16" without a unit
// for nothing (that browser for pixels), it sizes headings by its own scale whatever the
// style sheet says, and it draws blanks and line breaks that follow a heading inside the
// heading's coloured block. The view therefore reads lengths without a unit as pixels, gives
// headings the size of their rule, and drops the blanks after a block's end, which no
// browser shows; the files themselves stay as they are.
class LookupPageView : public QTextBrowser {
    Q_OBJECT
public:
    explicit LookupPageView(QWidget* parent = nullptr);

    // Shows the page file, reading it again when it is already shown.
    void LoadPage(const QString& fileName);

    QVariant loadResource(int type, const QUrl& name) override;

    // The style sheet with a pixel unit on every length that has none.
    static QString StyleSheetInPixels(const QString& styleSheet);
    // The page without the blanks (line ends included) that follow the end of a block.
    static QString WithoutBlanksAfterBlocks(const QString& page);

private:
    void ApplyHeadingSizes();

    // Pixel size of each heading level that the page's style sheet sets.
    QHash<int, int> FHeadingPixelSizes;
};
