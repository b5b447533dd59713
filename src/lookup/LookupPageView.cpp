#include "lookup/LookupPageView.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QTextDocument>

LookupPageView::LookupPageView(QWidget* parent) : QTextBrowser(parent) {
    setOpenExternalLinks(true);
}

void LookupPageView::LoadPage(const QString& fileName) {
    const QUrl url = QUrl::fromLocalFile(fileName);
    if (source() == url)
        reload();
    else
        setSource(url);
}

QVariant LookupPageView::loadResource(int type, const QUrl& name) {
    if ((type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource) &&
        name.isLocalFile()) {
        QFile file(name.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return QVariant();
        return AnsiCodec::Decode(file.readAll());
    }
    return QTextBrowser::loadResource(type, name);
}
