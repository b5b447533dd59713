/*
 * Builds the HTML pages and the style sheet of a lookup pass from line templates. UpdatesPageLines
 * gives the skeleton shared by the internet and local pages, and PadLines pads each line to a
 * fixed width and ends it with CR LF. UpdatesPage then replaces the placeholder comments: the
 * count line, and the detail list built from one DetailBlock per descriptor. Each DetailBlock
 * fills its own placeholders with escaped values. Replacement matches the exact comment text that
 * the templates contain, so placeholders and templates must agree.
 */
#include "core/LookupReport.h"

#include "foundation/UpdateServer.h"

namespace {

// These texts must equal the comments written into the templates, apart from letter case, because
// every replace ignores case. If only one side changes, the placeholder stays unfilled in the
// page.
const QString AreaNamePlaceholder = QStringLiteral("<!-- ##AREA_NAME## -->");
const QString PkgNamePlaceholder = QStringLiteral("<!-- ##PKG_NAME## -->");
const QString PkgVersionPlaceholder = QStringLiteral("<!-- ##PKG_VERSION## -->");
const QString PkgDepDatePlaceholder = QStringLiteral("<!-- ##PKG_DEPDATE## -->");
const QString PkgCountPlaceholder = QStringLiteral("<!-- ##PKG_COUNT## -->");
const QString DetailListPlaceholder = QStringLiteral("<!-- ##DETAIL_LIST## -->");
const QString LineBreak = QStringLiteral("\r\n");

// The title sits between blank lines, and the instructions follow the opening CENTER. The count
// and detail placeholders are written here as literal text rather than through the constants
// above, so both must stay equal.
QStringList UpdatesPageLines(const QString& title, const QStringList& instructions) {
    // The information address comes from UpdateServer::Url and is escaped before it goes into the
    // HREF attribute.
    const QString information =
        UpdateServer::Url(QStringLiteral("/_updates/quendra-suite/qnup.html"));
    const QString site = LookupReport::MakerSiteHost();
    QStringList lines{
        QStringLiteral("<HTML>"),
        QStringLiteral("<HEAD>"),
        QStringLiteral("  <link rel=\"stylesheet\" type=\"text/css\" href=\"vorgo.css\">"),
        QStringLiteral("</HEAD>"),
        QStringLiteral("<BODY>"),
        QString(),
        title,
        QString(),
        QStringLiteral("<CENTER>"),
    };
    lines += instructions;
    // The link to the updates site comes before the package details, so that it shows
    // without scrolling in the small window however many packages follow.
    lines += QStringList{
        QStringLiteral("</CENTER>"),
        QStringLiteral("<BR>"),
        QStringLiteral("<FONT COLOR=\"#D2100B\">"),
        QStringLiteral("<CENTER><!-- ##PKG_COUNT## --></CENTER>"),
        QStringLiteral("</FONT>"),
        QStringLiteral("<CENTER>"),
        QStringLiteral("<A HREF=\"%1\" TARGET=\"_blank\">")
            .arg(LookupReport::EscapeHtml(information)),
        QStringLiteral("Per maggiorni informazioni<BR>"),
        QStringLiteral("visita il sito degli<BR>"),
        QStringLiteral("aggiornamenti Tramonda"),
        QStringLiteral("</A>"),
        QStringLiteral("<BR>su<BR>"),
        QStringLiteral("<A HREF=\"http://%1/\" TARGET=\"_blank\">%1</A>")
            .arg(LookupReport::EscapeHtml(site)),
        QStringLiteral("</CENTER>"),
        QStringLiteral("<HR>"),
        QStringLiteral("<!-- ##DETAIL_LIST## -->"),
        QString(),
        QStringLiteral("<BR>"),
        QString(),
        QStringLiteral("</BODY>"),
        QStringLiteral("</HTML>"),
    };
    return lines;
}

} // namespace

// lkLocal, and any value outside the enum, fall through to the local page. The paths use
// backslashes and are relative to the installation root.
QString LookupReport::PageFileName(TLookupKind kind) {
    switch (kind) {
    case TLookupKind::lkInternet:
        return QStringLiteral("var\\vorgo\\inetlookup.html");
    case TLookupKind::lkNews:
        return QStringLiteral("var\\vorgo\\inetnews.html");
    case TLookupKind::lkLocal:
        break;
    }
    return QStringLiteral("var\\vorgo\\loclookup.html");
}

QString LookupReport::MakerSiteHost() {
    return QStringLiteral("www.tramonda.example");
}

QString LookupReport::PadLines(const QStringList& lines, int width) {
    QString text;
    // leftJustified without truncation keeps a longer line whole. For example, "<BR>" at width 78
    // becomes 4 characters, 74 blanks and CR LF: 80 characters in all.
    for (const QString& line : lines)
        text += line.leftJustified(width, u' ') + LineBreak;
    return text;
}

QString LookupReport::InternetPageTemplate() {
    return PadLines(
        UpdatesPageLines(QStringLiteral("<H1>Aggiornamenti disponibili in Internet</H1>"),
                         {QStringLiteral("Per scaricare ed installare gli aggiornamenti premere "
                                         "il pulsante \"Aggiorna\".")}),
        PageLineWidth);
}

// The "%s" is not a printf format; UpdatesPage replaces it as plain text with the escaped folder.
QString LookupReport::LocalPageTemplate() {
    return PadLines(
        UpdatesPageLines(
            QStringLiteral("<H1>Aggiornamenti scaricati disponibili</H1>"),
            {QStringLiteral("Sono disponibili aggiornamenti dei programmi nella cartella %s.<BR>"),
             QStringLiteral("Per installare gli aggiornamenti premere il pulsante \"Aggiorna\".")}),
        PageLineWidth);
}

QString LookupReport::DetailBlockTemplate() {
    return PadLines({QStringLiteral("<!-- =================== -->"),
                     QStringLiteral(" Area: <!-- ##AREA_NAME## --><BR>"),
                     QStringLiteral(" Pacchetto: <B><!-- ##PKG_NAME## --></B><BR>"),
                     QStringLiteral(" Versione: <!-- ##PKG_VERSION## --><BR>"),
                     QStringLiteral(" Data: <!-- ##PKG_DEPDATE## --><BR>"), QStringLiteral("<HR>"),
                     QStringLiteral("<!-- =================== -->")},
                    DetailLineWidth);
}

// The news-link comment placeholder is left as it stands here; this file never fills it.
QString LookupReport::NewsPageTemplate() {
    return PadLines(
        {QStringLiteral("<HTML>"),
         QStringLiteral("<HEAD>"),
         QStringLiteral("  <link rel=\"stylesheet\" type=\"text/css\" href=\"vorgo.css\">"),
         QStringLiteral("</HEAD>"),
         QStringLiteral("<BODY>"),
         QStringLiteral("<BR>"),
         QString(),
         QStringLiteral("<H1>TRAMONDA NEWS</H1>"),
         QString(),
         QStringLiteral("<BR>"),
         QStringLiteral("<BR>"),
         QStringLiteral("<CENTER>"),
         QStringLiteral("<FONT COLOR=\"#FF3333\">"),
         QStringLiteral("Nel sito Tramonda ci sono importanti informazioni."),
         QStringLiteral("</FONT>"),
         QStringLiteral("<BR><BR>"),
         QStringLiteral("<BR>"),
         QStringLiteral("<BR>"),
         QStringLiteral("Per saperne di più clicca sul pulsante \"Leggi\""),
         QStringLiteral("<!--** ##NEWS_LINK## **-->"),
         QStringLiteral("</CENTER>"),
         QStringLiteral("</BODY>"),
         QStringLiteral("</HTML>")},
        PageLineWidth);
}

// Only the first rule is padded, to 112 characters; the second ends right after its text.
QString LookupReport::StyleSheetText() {
    return QStringLiteral("body { background-color: rgb( 255, 255, 255); "
                          "font-family:verdana,sans-serif; font-size:10; }")
               .leftJustified(StyleSheetFirstLineWidth, u' ') +
           LineBreak +
           QStringLiteral("h1 { background-color: rgb(100,240,180); color: darkblue; "
                          "font-size:16; font-weight: bold; text-align: center; }") +
           LineBreak;
}

// Each value is escaped before it replaces its placeholder. The date is first formatted by
// FormatDepDate for the given locale.
QString LookupReport::DetailBlock(const TPkgDescriptor& descriptor, const QLocale& locale) {
    QString block = DetailBlockTemplate();
    block.replace(AreaNamePlaceholder, EscapeHtml(descriptor.AreaName), Qt::CaseInsensitive);
    block.replace(PkgNamePlaceholder, EscapeHtml(descriptor.SWName), Qt::CaseInsensitive);
    block.replace(PkgVersionPlaceholder, EscapeHtml(descriptor.SWVersion), Qt::CaseInsensitive);
    block.replace(PkgDepDatePlaceholder, EscapeHtml(FormatDepDate(descriptor, locale)),
                  Qt::CaseInsensitive);
    return block;
}

QString LookupReport::UpdatesPage(TLookupKind kind, const QList<TPkgDescriptor>& descriptors,
                                  const QString& zipDir, const QLocale& locale) {
    // Only the local template holds "%s"; the internet template is used unchanged.
    QString page = kind == TLookupKind::lkLocal
                       ? LocalPageTemplate().replace(QStringLiteral("%s"), EscapeHtml(zipDir))
                       : InternetPageTemplate();
    // With 3 descriptors the count line reads "Sono disponibili <B>3</B> aggiornamenti<BR>". With
    // none, the placeholder stays an HTML comment, so nothing shows.
    if (!descriptors.isEmpty())
        page.replace(
            PkgCountPlaceholder,
            QStringLiteral("Sono disponibili <B>%1</B> aggiornamenti<BR>").arg(descriptors.size()),
            Qt::CaseInsensitive);
    // Every block gets one more CR LF after it. An empty list leaves details empty, which removes
    // the list placeholder from the page.
    QString details;
    for (const TPkgDescriptor& descriptor : descriptors)
        details += DetailBlock(descriptor, locale) + LineBreak;
    page.replace(DetailListPlaceholder, details, Qt::CaseInsensitive);
    return page;
}

// toHtmlEscaped turns <, >, & and the double quote into entities, so the result is also safe
// inside a quoted attribute.
QString LookupReport::EscapeHtml(const QString& text) {
    return text.toHtmlEscaped();
}
