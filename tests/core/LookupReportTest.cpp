/*
 * Tests LookupReport, which fills fixed HTML templates with package descriptors to build the
 * update pages and the news page. Every template line is padded with blanks to a fixed width and
 * ends in CR LF. PaddedLines checks that layout and strips the padding, and UpdatesPageLines
 * rebuilds the expected update page around a title and its instruction lines. The tests check that
 * outside values are HTML-escaped, that detail blocks show the short date, that the count and
 * detail placeholders are filled only when packages exist, that the text encodes as Windows-1252,
 * and which file each page kind gets.
 */
#include "core/LookupReport.h"
#include "QtPrinters.h"
#include "foundation/UpdateServer.h"
#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

namespace {

// Detail blocks show their dates in this locale's short format.
const QLocale Italian(QLocale::Italian, QLocale::Italy);

// The lines of a text that must end every line with CR LF; each line is checked to be
// padded to width (or longer when its text is) and returned without the padding.
QStringList PaddedLines(const QString& text, int width) {
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // Splitting a text that ends in CR LF leaves an empty last piece, which the next line drops.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    QStringList content;
    for (const QString& line : lines) {
        // A lone CR or LF left inside a line would mean mixed line endings.
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
        QString trimmed = line;
        while (trimmed.endsWith(u' '))
            trimmed.chop(1);
        // A line shorter than width must be padded exactly to width, and a longer line must carry
        // no trailing blanks. For example, 20 characters of text at width 78 must give a line of
        // 78 characters.
        EXPECT_EQ(line.size(), std::max<qsizetype>(width, trimmed.size())) << line.toStdString();
        content.append(trimmed);
    }
    return content;
}

QStringList UpdatesPageLines(const char* title, const QStringList& instructions) {
    // Lays out the page shared by the internet and local update pages; only the title and the
    // instruction lines differ between them.
    QStringList lines{"<HTML>",
                      "<HEAD>",
                      "  <link rel=\"stylesheet\" type=\"text/css\" href=\"vorgo.css\">",
                      "</HEAD>",
                      "<BODY>",
                      "",
                      QString::fromUtf8(title),
                      "",
                      "<CENTER>"};
    lines += instructions;
    lines += QStringList{
        "</CENTER>",
        "<BR>",
        "<FONT COLOR=\"#D2100B\">",
        "<CENTER><!-- ##PKG_COUNT## --></CENTER>",
        "</FONT>",
        "<CENTER>",
        "<A HREF=\"" + UpdateServer::Url("/_updates/quendra-suite/qnup.html") +
            "\" TARGET=\"_blank\">",
        "Per maggiorni informazioni<BR>",
        "visita il sito degli<BR>",
        "aggiornamenti Tramonda",
        "</A>",
        "<BR>su<BR>",
        "<A HREF=\"http://www.tramonda.example/\" TARGET=\"_blank\">www.tramonda.example</A>",
        "</CENTER>",
        "<HR>",
        "<!-- ##DETAIL_LIST## -->",
        "",
        "<BR>",
        "",
        "</BODY>",
        "</HTML>"};
    return lines;
}

// Only area, program name and version vary; the package name is fixed, and the date is always 3
// May 2024 at midnight.
TPkgDescriptor Descriptor(const char* area, const char* swName, const char* version) {
    TPkgDescriptor d;
    d.AreaName = QString::fromUtf8(area);
    d.PkgName = QStringLiteral("PKG");
    d.SWName = QString::fromUtf8(swName);
    d.SWVersion = QString::fromUtf8(version);
    d.DepDate = QDateTime(QDate(2024, 5, 3), QTime(0, 0));
    return d;
}

TEST(LookupReport, TemplatesArePaddedLineByLine) {
    const QStringList internet = UpdatesPageLines(
        "<H1>Aggiornamenti disponibili in Internet</H1>",
        {"Per scaricare ed installare gli aggiornamenti premere il pulsante \"Aggiorna\"."});
    // 9 header lines, 1 instruction line and 21 footer lines make 31. The local page has two
    // instruction lines, giving 32.
    EXPECT_EQ(internet.size(), 31);
    EXPECT_EQ(PaddedLines(LookupReport::InternetPageTemplate(), 78), internet);

    const QStringList local =
        UpdatesPageLines("<H1>Aggiornamenti scaricati disponibili</H1>",
                         {"Sono disponibili aggiornamenti dei programmi nella cartella %s.<BR>",
                          "Per installare gli aggiornamenti premere il pulsante \"Aggiorna\"."});
    EXPECT_EQ(local.size(), 32);
    // The local template still holds "%s", which UpdatesPage later replaces with the folder.
    EXPECT_EQ(PaddedLines(LookupReport::LocalPageTemplate(), 78), local);

    // The detail block is padded to 51 columns, not 78 like the pages.
    EXPECT_EQ(PaddedLines(LookupReport::DetailBlockTemplate(), 51),
              (QStringList{"<!-- =================== -->", " Area: <!-- ##AREA_NAME## --><BR>",
                           " Pacchetto: <B><!-- ##PKG_NAME## --></B><BR>",
                           " Versione: <!-- ##PKG_VERSION## --><BR>",
                           " Data: <!-- ##PKG_DEPDATE## --><BR>", "<HR>",
                           "<!-- =================== -->"}));

    const QStringList news{"<HTML>",
                           "<HEAD>",
                           "  <link rel=\"stylesheet\" type=\"text/css\" href=\"vorgo.css\">",
                           "</HEAD>",
                           "<BODY>",
                           "<BR>",
                           "",
                           "<H1>TRAMONDA NEWS</H1>",
                           "",
                           "<BR>",
                           "<BR>",
                           "<CENTER>",
                           "<FONT COLOR=\"#FF3333\">",
                           "Nel sito Tramonda ci sono importanti informazioni.",
                           "</FONT>",
                           "<BR><BR>",
                           "<BR>",
                           "<BR>",
                           QString::fromUtf8("Per saperne di più clicca sul pulsante \"Leggi\""),
                           "<!--** ##NEWS_LINK## **-->",
                           "</CENTER>",
                           "</BODY>",
                           "</HTML>"};
    EXPECT_EQ(PaddedLines(LookupReport::NewsPageTemplate(), 78), news);
}

TEST(LookupReport, TextsAreWindows1252Bytes) {
    const QByteArray newsPage = AnsiCodec::Encode(LookupReport::NewsPageTemplate());
    // The 23 lines of the news page are each 78 characters plus CR LF, which gives 23 × 80 bytes.
    // So every character, "ù" included, takes exactly one byte.
    EXPECT_EQ(newsPage.size(), 23 * 80);
    // In Windows-1252, "ù" is the single byte 0xF9.
    EXPECT_TRUE(newsPage.contains(QByteArray("Per saperne di pi\xF9 clicca")));

    const QByteArray css = AnsiCodec::Encode(LookupReport::StyleSheetText());
    const QByteArray first = "body { background-color: rgb( 255, 255, 255); "
                             "font-family:verdana,sans-serif; font-size:10; }";
    const QByteArray second = "h1 { background-color: rgb(100,240,180); color: darkblue; "
                              "font-size:16; font-weight: bold; text-align: center; }";
    // The style sheet is padded to 112 columns. The first rule is padded with blanks, while the
    // second is exactly 112 characters long and gets no padding.
    EXPECT_EQ(css, first + QByteArray(112 - first.size(), ' ') + "\r\n" + second + "\r\n");
}

// The template's lines are padded before the values go in, so a filled line keeps the
// blanks its placeholder line had.
TEST(LookupReport, DetailBlockShowsSWNameAndTheShortDate) {
    const QString block =
        LookupReport::DetailBlock(Descriptor("Contabilità", "Bilancio", "2.1.0"), Italian);
    const QString date = Italian.toString(QDate(2024, 5, 3), QLocale::ShortFormat);
    const auto line = [](const QString& text, int blanks) {
        return text + QString(blanks, u' ') + QStringLiteral("\r\n");
    };
    const QString separator = QStringLiteral("<!-- =================== -->");
    // Blank counts come from the template's placeholder lines. The area line " Area: <!--
    // ##AREA_NAME## --><BR>" has 33 characters, so 51 − 33 = 18 blanks remain after it is filled.
    // The 28-character separator gets 23 blanks.
    EXPECT_EQ(block, line(separator, 23) + line(QString::fromUtf8(" Area: Contabilità<BR>"), 18) +
                         line(QStringLiteral(" Pacchetto: <B>Bilancio</B><BR>"), 7) +
                         line(QStringLiteral(" Versione: 2.1.0<BR>"), 12) +
                         line(" Data: " + date + "<BR>", 16) + line(QStringLiteral("<HR>"), 47) +
                         line(separator, 23));
    TPkgDescriptor undated = Descriptor("A", "B", "1");
    undated.DepDate = QDateTime();
    // An invalid date leaves the Data line empty rather than throwing.
    EXPECT_TRUE(LookupReport::DetailBlock(undated, Italian).contains(" Data: <BR>"));
}

TEST(LookupReport, ValuesFromOutsideAreEscaped) {
    const TPkgDescriptor nasty = Descriptor("<script>alert(1)</script>", "\"&", "<b>1</b>");
    // Area, program name, version and folder path all come from outside, so "<", ">", "&" and '"'
    // must come out as entities.
    const QString page = LookupReport::UpdatesPage(TLookupKind::lkLocal, {nasty},
                                                   QStringLiteral("/srv/<i>&up\"/"), Italian);
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>1")));
    EXPECT_FALSE(page.contains(QStringLiteral("<i>")));
    EXPECT_TRUE(page.contains(QStringLiteral(" Area: &lt;script&gt;alert(1)&lt;/script&gt;<BR>")));
    EXPECT_TRUE(page.contains(QStringLiteral(" Pacchetto: <B>&quot;&amp;</B><BR>")));
    EXPECT_TRUE(page.contains(QStringLiteral(" Versione: &lt;b&gt;1&lt;/b&gt;<BR>")));
    EXPECT_TRUE(page.contains(QStringLiteral("nella cartella /srv/&lt;i&gt;&amp;up&quot;/.<BR>")));
}

TEST(LookupReport, PageWithPackagesHasCountAndBlocksSeparatedByEmptyLines) {
    const QList<TPkgDescriptor> descriptors{Descriptor("A1", "Primo", "1"),
                                            Descriptor("A2", "Secondo", "2")};
    const QString page =
        LookupReport::UpdatesPage(TLookupKind::lkInternet, descriptors, QString(), Italian);
    const QString count = QStringLiteral("<CENTER>Sono disponibili <B>2</B> aggiornamenti<BR>"
                                         "</CENTER>");
    // The count placeholder line "<CENTER><!-- ##PKG_COUNT## --></CENTER>" has 39 characters. Its
    // 78 − 39 = 39 blanks stay after the count text is filled in.
    EXPECT_TRUE(page.contains(count + QString(78 - 39, u' ') + QStringLiteral("\r\n")));
    EXPECT_FALSE(page.contains(QStringLiteral("##PKG_COUNT##")));
    EXPECT_FALSE(page.contains(QStringLiteral("##DETAIL_LIST##")));
    // "<HR>" is padded with 74 blanks to reach 78. Each block is followed by an empty line. Next
    // come the 54 blanks left from the 24-character detail placeholder, then the empty line padded
    // to 78.
    const QString expectedDetails =
        QStringLiteral("<HR>") + QString(74, u' ') + QStringLiteral("\r\n") +
        LookupReport::DetailBlock(descriptors.at(0), Italian) + QStringLiteral("\r\n") +
        LookupReport::DetailBlock(descriptors.at(1), Italian) + QStringLiteral("\r\n") +
        QString(78 - 24, u' ') + QStringLiteral("\r\n") + QString(78, u' ') +
        QStringLiteral("\r\n<BR>");
    EXPECT_TRUE(page.contains(expectedDetails)) << page.toStdString();
    // Blocks keep the order of the descriptors.
    EXPECT_LT(page.indexOf(QStringLiteral("Primo")), page.indexOf(QStringLiteral("Secondo")));
}

TEST(LookupReport, PageWithoutPackagesKeepsTheCountPlaceholder) {
    for (const TLookupKind kind : {TLookupKind::lkInternet, TLookupKind::lkLocal}) {
        const QString page =
            LookupReport::UpdatesPage(kind, {}, QStringLiteral("/srv/x/"), Italian);
        // With no packages the count placeholder stays in the page, but the detail placeholder is
        // still removed.
        EXPECT_TRUE(page.contains(QStringLiteral("<CENTER><!-- ##PKG_COUNT## --></CENTER>")));
        EXPECT_FALSE(page.contains(QStringLiteral("##DETAIL_LIST##")));
        EXPECT_FALSE(page.contains(QStringLiteral("Sono disponibili <B>")));
    }
}

TEST(LookupReport, PagesAndTheirFiles) {
    // File names use backslashes whatever the platform.
    EXPECT_EQ(LookupReport::PageFileName(TLookupKind::lkInternet),
              QStringLiteral("var\\vorgo\\inetlookup.html"));
    EXPECT_EQ(LookupReport::PageFileName(TLookupKind::lkNews),
              QStringLiteral("var\\vorgo\\inetnews.html"));
    EXPECT_EQ(LookupReport::PageFileName(TLookupKind::lkLocal),
              QStringLiteral("var\\vorgo\\loclookup.html"));
    const QString local =
        LookupReport::UpdatesPage(TLookupKind::lkLocal, {}, QStringLiteral("/srv/agg/"), Italian);
    EXPECT_TRUE(local.contains(QStringLiteral("<H1>Aggiornamenti scaricati disponibili</H1>")));
    EXPECT_TRUE(local.contains(QStringLiteral(
        "Sono disponibili aggiornamenti dei programmi nella cartella /srv/agg/.<BR>")));
    // The folder goes in exactly as given, trailing slash included, followed by the template's
    // ".".
    EXPECT_FALSE(local.contains(QStringLiteral("%s")));
}

} // namespace
