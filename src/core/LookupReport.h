#pragma once

#include "core/LookupComparison.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// What the lookup's window shows.
enum class TLookupKind { lkInternet = 0, lkNews = 1, lkLocal = 2 };

// The HTML pages and the style sheet a lookup pass writes. Texts end their lines with CR LF
// and are meant to be written in the Windows-1252 code page. Values from the catalogue, the
// update folder and the configuration are HTML-escaped, so a name like "<script>" shows as
// text.
class LookupReport {
public:
    static constexpr int PageLineWidth = 78;
    static constexpr int DetailLineWidth = 51;
    static constexpr int StyleSheetFirstLineWidth = 112;

    // The page of a kind, relative to the installation root.
    static QString PageFileName(TLookupKind kind);
    static QString StyleSheetFileName() { return QStringLiteral("vorgo.css"); }
    // The home of the maker's web site, linked from the update pages.
    static QString MakerSiteHost();

    // Each line padded with blanks to width (a longer line is kept whole), then CR LF.
    static QString PadLines(const QStringList& lines, int width);

    static QString InternetPageTemplate();
    // Holds "%s" where the update folder goes.
    static QString LocalPageTemplate();
    static QString DetailBlockTemplate();
    static QString NewsPageTemplate();
    static QString StyleSheetText();

    // The detail block of one package: area, SWName, version and date.
    static QString DetailBlock(const TPkgDescriptor& descriptor, const QLocale& locale);
    // The page of the server (lkInternet) or update-folder (lkLocal) kind listing the
    // descriptors. With none the count placeholder stays in the page.
    static QString UpdatesPage(TLookupKind kind, const QList<TPkgDescriptor>& descriptors,
                               const QString& zipDir, const QLocale& locale);

    static QString EscapeHtml(const QString& text);
};
