/*
 * Tests for the updates and news window, run over page files and a style sheet that SetUp writes
 * under the test root. Each test builds a TfmLookupShowUpd, calls SetKind before show() so the
 * page of that kind is loaded, then checks the captions, the layout the style sheet gives, and the
 * size that follows the logo bitmap. The button tests attach a TdmLookup before clicking Aggiorna,
 * which writes the package list and the mode and starts the updater. Leggi goes through a
 * UrlOpener and stores the news IDs only when the opener reports success.
 */
#include "LookupFixture.h"

#include "TestRoot.h"
#include "forms/UrlOpener.h"
#include "foundation/Settings.h"
#include "lookup/Lookup.h"
#include "lookup/LookupShowUpd.h"
#include "platform/AnsiCodec.h"
#include "platform/FilePaths.h"
#include "platform/PeResources.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

namespace {

// The window on its own, over pages written by a pass.
class LookupWindow : public LookupFixture {
protected:
    // Writes one page per kind: the two updates kinds list the same package twice, and the news
    // kind gets the fixed template; the style sheet is written last into var\vorgo, the folder
    // made first.
    void SetUp() override {
        LookupFixture::SetUp();
        QDir().mkpath(RootFile(QStringLiteral("var\\vorgo")));
        for (const TLookupKind kind :
             {TLookupKind::lkInternet, TLookupKind::lkLocal, TLookupKind::lkNews}) {
            TPkgDescriptor descriptor;
            descriptor.AreaName = QStringLiteral("Contabilità");
            // The name carries markup characters and the area an accented letter, so
            // PageValuesShowAsTextInWindows1252 can check that both come back as plain text after
            // the Windows-1252 round trip.
            descriptor.SWName = QStringLiteral("<Bilancio & Co>");
            descriptor.SWVersion = QStringLiteral("2.1.0");
            descriptor.DepDate = QDateTime(QDate(2024, 5, 3), QTime(0, 0));
            // Only the news kind takes the template; the others build a list from the descriptors,
            // the folder path and the default locale.
            const QString page =
                kind == TLookupKind::lkNews
                    ? LookupReport::NewsPageTemplate()
                    : LookupReport::UpdatesPage(kind, {descriptor, descriptor},
                                                QStringLiteral("/srv/quendradata/aggiornamenti/"),
                                                QLocale());
            AnsiCodec::WriteTextFile(RootFile(LookupReport::PageFileName(kind)), page);
        }
        AnsiCodec::WriteTextFile(RootFile(QStringLiteral("var\\vorgo\\vorgo.css")),
                                 LookupReport::StyleSheetText());
    }

    // findChild returns null when no child has that object name, so the tests depend on the names
    // buExec and buClose staying as they are.
    static QPushButton* Button(QWidget& window, const char* name) {
        return window.findChild<QPushButton*>(QLatin1String(name));
    }

    // Saves what the window shows when a screenshot folder is given.
    static void Screenshot(QWidget& window, const QString& name) {
        // Screenshots are written only when VORGO_SCREENSHOT_DIR is set and not empty; the name
        // "internet" becomes <folder>/internet.png.
        const QString folder = qEnvironmentVariable("VORGO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// The logo library is placed first, so every case runs in the size the logo gives; the two buttons
// share x 260 and size 81x25, with buClose 30 pixels below buExec.
TEST_F(LookupWindow, KindsShowTheirPageAndFirstButton) {
    PlaceLogoLibrary();
    // Caption is the expected buExec text, Text a heading the page must contain, and Shot names
    // both the screenshot and the failing case in messages.
    const struct {
        TLookupKind Kind;
        const char* Caption;
        const char* Text;
        const char* Shot;
    } cases[] = {
        {TLookupKind::lkInternet, "Aggiorna", "Aggiornamenti disponibili in Internet", "internet"},
        {TLookupKind::lkLocal, "Aggiorna", "Aggiornamenti scaricati disponibili", "local"},
        {TLookupKind::lkNews, "Leggi", "TRAMONDA NEWS", "news"},
    };
    for (const auto& c : cases) {
        TfmLookupShowUpd window;
        window.SetKind(c.Kind);
        window.show();
        auto* page = window.findChild<QTextBrowser*>(QStringLiteral("wbrMain"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Aggiornamenti TRAMONDA disponibili"));
        EXPECT_EQ(Button(window, "buExec")->text(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(Button(window, "buClose")->text(), QStringLiteral("Chiudi"));
        EXPECT_TRUE(page->toPlainText().contains(QString::fromUtf8(c.Text)));
        EXPECT_EQ(page->width(), TfmLookupShowUpd::PageWidth);
        EXPECT_EQ(Button(window, "buExec")->geometry(), QRect(260, 10, 81, 25));
        EXPECT_EQ(Button(window, "buClose")->geometry(), QRect(260, 40, 81, 25));
        // The style sheet beside the page applies to the heading.
        const QTextBlock heading = page->document()->find(QString::fromUtf8(c.Text)).block();
        ASSERT_TRUE(heading.isValid()) << c.Shot;
        // Masking with AlignHCenter ignores any vertical flags the block format also holds.
        EXPECT_EQ(heading.blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << c.Shot;
        EXPECT_EQ(heading.blockFormat().background().color(), QColor(100, 240, 180)) << c.Shot;
        Screenshot(window, QString::fromUtf8(c.Shot));
    }
}

// The pages read as their style sheet means them in the narrow view: the heading's coloured
// block holds the heading alone, in the rule's 16 pixels, with the body's text in 10, so the
// first package's details show without scrolling in the smallest window.
TEST_F(LookupWindow, PageLayoutFollowsTheStyleSheetSoTheFirstPackageShows) {
    const struct {
        TLookupKind Kind;
        const char* Heading;
        const char* Text;
        const char* Shot;
    } cases[] = {
        {TLookupKind::lkInternet, "Aggiornamenti disponibili in Internet", "Per scaricare",
         "internet-layout"},
        {TLookupKind::lkNews, "TRAMONDA NEWS", "Nel sito", "news-layout"},
    };
    for (const auto& c : cases) {
        TfmLookupShowUpd window;
        // No logo library is placed in this test, so the window keeps its size without the logo.
        ASSERT_EQ(window.size(), TfmLookupShowUpd::SizeWithoutLogo);
        window.SetKind(c.Kind);
        window.show();
        Screenshot(window, QString::fromUtf8(c.Shot));
        auto* page = window.findChild<QTextBrowser*>(QStringLiteral("wbrMain"));
        const QTextBlock heading = page->document()->find(QString::fromUtf8(c.Heading)).block();
        ASSERT_TRUE(heading.isValid()) << c.Shot;
        EXPECT_EQ(heading.text(), QString::fromUtf8(c.Heading)) << c.Shot;
        // The first fragment's pixel size is the size the style rule sets; the heading must be 16
        // and the body text 10.
        EXPECT_EQ(heading.begin().fragment().charFormat().font().pixelSize(), 16) << c.Shot;
        const QTextBlock text = page->document()->find(QString::fromUtf8(c.Text)).block();
        EXPECT_EQ(text.begin().fragment().charFormat().font().pixelSize(), 10) << c.Shot;
        // Only the internet case lists packages, so only there the bottom of the first "Data:"
        // block must lie within the viewport's height, which means it shows without scrolling.
        if (c.Kind == TLookupKind::lkInternet) {
            const QTextBlock firstDate = page->document()->find(QStringLiteral("Data:")).block();
            ASSERT_TRUE(firstDate.isValid());
            EXPECT_LE(page->document()->documentLayout()->blockBoundingRect(firstDate).bottom(),
                      page->viewport()->height());
        }
    }
}

// The link to the updates site shows without scrolling in the window's size, with or without
// the logo, however many packages the page lists.
TEST_F(LookupWindow, TheInformationLinkShowsWithoutScrolling) {
    TPkgDescriptor descriptor;
    descriptor.AreaName = QStringLiteral("Contabilità");
    descriptor.SWName = QStringLiteral("Bilancio");
    descriptor.SWVersion = QStringLiteral("2.1.0");
    descriptor.DepDate = QDateTime(QDate(2024, 5, 3), QTime(0, 0));
    // Six copies make a long list, and the page files are rewritten below, replacing the pages
    // that SetUp wrote.
    const QList<TPkgDescriptor> descriptors(6, descriptor);
    // The run without the logo must come first, because PlaceLogoLibrary stays in effect for the
    // rest of the test.
    for (const bool logo : {false, true}) {
        if (logo)
            PlaceLogoLibrary();
        for (const TLookupKind kind : {TLookupKind::lkInternet, TLookupKind::lkLocal}) {
            AnsiCodec::WriteTextFile(
                RootFile(LookupReport::PageFileName(kind)),
                LookupReport::UpdatesPage(kind, descriptors,
                                          QStringLiteral("/srv/quendradata/aggiornamenti/"),
                                          QLocale()));
            TfmLookupShowUpd window;
            window.SetKind(kind);
            window.show();
            // The name reads, for example, "logo internet", and the screenshot becomes "link-logo
            // internet".
            const std::string name = std::string(logo ? "logo " : "") +
                                     (kind == TLookupKind::lkInternet ? "internet" : "local");
            Screenshot(window, QStringLiteral("link-") + QString::fromStdString(name));
            auto* page = window.findChild<QTextBrowser*>(QStringLiteral("wbrMain"));
            // A scroll value of 0 means the page is shown from its top, so the link has to fit in
            // the first screen.
            EXPECT_EQ(page->verticalScrollBar()->value(), 0) << name;
            // These are the link's first and last words; both must be anchors for the whole link
            // to be checked.
            const QTextCursor first =
                page->document()->find(QStringLiteral("Per maggiorni informazioni"));
            const QTextCursor last =
                page->document()->find(QStringLiteral("aggiornamenti Tramonda"));
            ASSERT_FALSE(first.isNull()) << name;
            ASSERT_FALSE(last.isNull()) << name;
            EXPECT_TRUE(first.charFormat().isAnchor()) << name;
            EXPECT_TRUE(last.charFormat().isAnchor()) << name;
            // Each found cursor ends at the end of its match; a copy moved to the selection start
            // gives the first character, so both ends of both words must have their cursor
            // rectangle inside the viewport.
            for (const QTextCursor& end : {first, last}) {
                QTextCursor start = end;
                start.setPosition(end.selectionStart());
                EXPECT_TRUE(page->viewport()->rect().contains(page->cursorRect(start)))
                    << name << " " << end.selectedText().toStdString();
                EXPECT_TRUE(page->viewport()->rect().contains(page->cursorRect(end)))
                    << name << " " << end.selectedText().toStdString();
            }
        }
    }
}

// The values written in SetUp must read back literally, so "<Bilancio & Co>" appears as text
// rather than as markup, and "Contabilità" keeps its accented letter.
TEST_F(LookupWindow, PageValuesShowAsTextInWindows1252) {
    TfmLookupShowUpd window;
    window.SetKind(TLookupKind::lkInternet);
    window.show();
    const QString text = window.findChild<QTextBrowser*>(QStringLiteral("wbrMain"))->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Pacchetto: <Bilancio & Co>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Area: Contabilità")));
}

TEST_F(LookupWindow, SizeFollowsTheLogoOrFallsBack) {
    {
        // This window is built before any logo library is placed, so it has the plain size.
        TfmLookupShowUpd window;
        EXPECT_EQ(window.size(), TfmLookupShowUpd::SizeWithoutLogo);
        window.SetKind(TLookupKind::lkLocal);
        window.show();
        Screenshot(window, QStringLiteral("local-without-logo"));
    }
    PlaceLogoLibrary();
    QImage logo;
    ASSERT_TRUE(logo.loadFromData(
        PeResources::BitmapFile(QStringLiteral(VORGO_LOGO_LIBRARY), QStringLiteral("BACKGROUND")),
        "BMP"));
    TfmLookupShowUpd window;
    // With the logo the window is the bitmap's width plus 250 by its height; a 400x300 bitmap
    // would give 650x300.
    EXPECT_EQ(window.size(), QSize(logo.width() + 250, logo.height()));
    const auto* image = window.findChild<QLabel*>(QStringLiteral("imLogo"));
    ASSERT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(image->pixmap().size(), logo.size());
    // A library without the bitmap gives the plain window.
    QFile::remove(RootFile(QStringLiteral("lib/qnlcommon.dll")));
    TestRoot::WriteBytes(RootFile(QStringLiteral("lib/qnlcommon.dll")), "MZ kein PE");
    EXPECT_EQ(TfmLookupShowUpd().size(), TfmLookupShowUpd::SizeWithoutLogo);
}

TEST_F(LookupWindow, DelayLabel) {
    TfmLookupShowUpd window;
    const auto* label = window.findChild<QLabel*>(QStringLiteral("laDelayInfo"));
    // The label starts as "-" until SetDelayInfo replaces its text.
    EXPECT_EQ(label->text(), QStringLiteral("-"));
    window.SetDelayInfo(QStringLiteral("(c p r)"));
    EXPECT_EQ(label->text(), QStringLiteral("(c p r)"));
    // right() is the last pixel column, so the label's right edge sits at the window's width minus
    // 5.
    EXPECT_EQ(label->geometry().right(), window.width() - 5);
}

// For each update kind, clicking with the updater placed writes mode 1 for internet and 0 for
// local over the earlier 2, moves the window to (1,1), keeps it open and writes updatedpkg.txt.
TEST_F(LookupWindow, AggiornaWritesTheListAndModeThenStartsTheUpdater) {
    PlaceUpdater();
    for (const TLookupKind kind : {TLookupKind::lkInternet, TLookupKind::lkLocal}) {
        // The list file is removed on each run, so finding it afterwards shows that this click
        // wrote it.
        QFile::remove(RootFile(QStringLiteral("usr\\dati\\vorgo\\updatedpkg.txt")));
        Settings::LastMode.Write(QStringLiteral("2"));
        TdmLookup lookup;
        TfmLookupShowUpd window;
        lookup.Attach(window);
        window.SetKind(kind);
        window.show();
        Button(window, "buExec")->click();
        EXPECT_EQ(Settings::LastMode.Read(),
                  kind == TLookupKind::lkInternet ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(window.pos(), QPoint(1, 1));
        EXPECT_TRUE(window.isVisible()) << "the window stays open";
        EXPECT_TRUE(QFile::exists(RootFile(QStringLiteral("usr\\dati\\vorgo\\updatedpkg.txt"))));
    }
    // Both clicks must each have started the updater once and shown no message.
    EXPECT_EQ(UpdaterStarts(2), (QStringList{"started 0", "started 0"}));
    EXPECT_TRUE(FPresenter->Messages().isEmpty());
}

// Without the updater the list file is still written, but the mode stays 2 and the window does not
// move.
TEST_F(LookupWindow, AggiornaWithoutTheUpdaterOnlyRewritesTheList) {
    Settings::LastMode.Write(QStringLiteral("2"));
    TdmLookup lookup;
    TfmLookupShowUpd window;
    lookup.Attach(window);
    window.SetKind(TLookupKind::lkInternet);
    window.show();
    Button(window, "buExec")->click();
    EXPECT_EQ(Settings::LastMode.Read(), QStringLiteral("2"));
    EXPECT_TRUE(QFile::exists(RootFile(QStringLiteral("usr\\dati\\vorgo\\updatedpkg.txt"))));
    EXPECT_NE(window.pos(), QPoint(1, 1));
}

TEST_F(LookupWindow, UpdaterThatCannotStartIsReportedAsSystemError) {
    PlaceUpdater();
    // The updater's path is filled with bytes that cannot run, so the start fails.
    TestRoot::WriteBytes(QCoreApplication::applicationDirPath() + QStringLiteral("/vorgo"),
                         QByteArray("\x7f"
                                    "ELF broken",
                                    11));
    TdmLookup lookup;
    TfmLookupShowUpd window;
    lookup.Attach(window);
    window.SetKind(TLookupKind::lkLocal);
    window.show();
    Button(window, "buExec")->click();
    // The failure gives exactly one message beginning with the system error text and code 8; the
    // mode is still written as 0 and the window still moved and kept open.
    ASSERT_EQ(FPresenter->Messages().size(), 1);
    EXPECT_TRUE(FPresenter->Messages().first().text.startsWith(
        QStringLiteral("System Error.  Code: 8.\r\n")))
        << FPresenter->Messages().first().text.toStdString();
    EXPECT_EQ(Settings::LastMode.Read(), QStringLiteral("0"));
    EXPECT_EQ(window.pos(), QPoint(1, 1));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(LookupWindow, ChiudiEscAndTheCloseBoxRecordNothing) {
    UrlRecorder browser;
    // The three ways are the Chiudi button, the Escape key and a plain close().
    const std::function<void(QWidget&)> ways[] = {
        [](QWidget& w) { w.findChild<QPushButton*>(QStringLiteral("buClose"))->click(); },
        [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); },
        [](QWidget& w) { w.close(); },
    };
    // Each way must hide the news window without requesting the end, and afterwards both IDs must
    // still read "none" with no URL opened.
    for (const auto& close : ways) {
        TfmLookupShowUpd window;
        window.SetKind(TLookupKind::lkNews);
        window.FNewsID = QStringLiteral("N1");
        window.FSpecID = QStringLiteral("S1");
        window.show();
        close(window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.EndRequested());
    }
    EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("none"));
    EXPECT_EQ(Settings::SpecID.Read(), QStringLiteral("none"));
    EXPECT_TRUE(browser.Urls.isEmpty());
}

// The window comes up on a timer while the operator may be typing in another program: it
// takes no focus, and no key press starts the updater or opens the news.
TEST_F(LookupWindow, ShowsWithoutTakingTheFocusAndEnterStartsNothing) {
    // Mode 2 is written first, so it can show at the end that no Enter or Return started the
    // updater.
    PlaceUpdater();
    UrlRecorder browser;
    Settings::LastMode.Write(QStringLiteral("2"));
    for (const TLookupKind kind : {TLookupKind::lkInternet, TLookupKind::lkNews}) {
        TdmLookup lookup;
        TfmLookupShowUpd window;
        lookup.Attach(window);
        window.SetKind(kind);
        window.FNewsID = QStringLiteral("N3");
        window.show();
        // The offscreen platform activates every window it shows; the desktop's platforms
        // read this hint of the window and leave the focus where it is.
        ASSERT_NE(window.windowHandle(), nullptr);
        // The check is on the window handle's hint, since the offscreen platform would activate
        // the window regardless.
        EXPECT_TRUE(window.windowHandle()->property("_q_showWithoutActivating").toBool());
        for (const char* name : {"buExec", "buClose"}) {
            // Neither button is default or autoDefault, and a QPushButton that is neither ignores
            // Return and Enter, so those keys press nothing.
            EXPECT_FALSE(Button(window, name)->isDefault()) << name;
            EXPECT_FALSE(Button(window, name)->autoDefault()) << name;
        }
        // The operator comes to the window: the focus starts in the page, Tab walks on to the
        // buttons, and Enter presses nothing wherever it is.
        QApplication::setActiveWindow(&window);
        auto* page = window.findChild<QTextBrowser*>(QStringLiteral("wbrMain"));
        EXPECT_EQ(QApplication::focusWidget(), page);
        QTest::keyClick(page, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Enter);
        ASSERT_TRUE(window.isVisible()) << "Enter pressed a button";
        // Tab first walks the page's links, as in a browser.
        for (int link = 0; link < 5 && QApplication::focusWidget() == page; ++link)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Button(window, "buExec"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Button(window, "buClose"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.EndRequested());
    }
    // The mode would read 1 after an internet Aggiorna with the updater placed, so 2 shows that no
    // key started it.
    EXPECT_EQ(Settings::LastMode.Read(), QStringLiteral("2")) << "the updater was not started";
    EXPECT_EQ(Settings::NewsID.Read(), QStringLiteral("none"));
    EXPECT_TRUE(browser.Urls.isEmpty());
}

// An opener that answers as a desktop with or without a browser would.
class ScriptedUrlOpener : public UrlOpener {
public:
    explicit ScriptedUrlOpener(bool opens) : FOpens(opens) {}
    // Records each URL it is asked to open and answers with the fixed result, playing a desktop
    // whose browser opens the link or fails.
    bool Open(const QUrl& url) override {
        Urls.append(url);
        return FOpens;
    }
    QList<QUrl> Urls;

private:
    // Set once in the constructor and returned by every Open call.
    bool FOpens;
};

// Leggi always asks the opener for Settings::NewsLink; only when it succeeds are N1 and S1 stored,
// the end requested and the window hidden, and otherwise one message naming the link is added.
TEST_F(LookupWindow, LeggiMarksTheNewsReadOnlyWhenTheBrowserHasIt) {
    const QString link = QStringLiteral("http://news.example/novita.html");
    Settings::NewsLink.Write(link);
    for (const bool opens : {false, true}) {
        Settings::NewsID.Write(QStringLiteral("none"));
        Settings::SpecID.Write(QStringLiteral("none"));
        // The message count is taken on each run, because messages build up across both runs.
        const qsizetype messagesBefore = FPresenter->Messages().size();
        ScriptedUrlOpener browser(opens);
        // The opener is declared before the window, so it is destroyed after the window that
        // refers to it.
        TfmLookupShowUpd window(nullptr, browser);
        window.SetKind(TLookupKind::lkNews);
        window.FNewsID = QStringLiteral("N1");
        window.FSpecID = QStringLiteral("S1");
        window.show();
        Button(window, "buExec")->click();
        EXPECT_EQ(browser.Urls, QList<QUrl>{QUrl(link)}) << opens;
        EXPECT_EQ(window.EndRequested(), opens);
        EXPECT_EQ(window.isVisible(), !opens);
        EXPECT_EQ(Settings::NewsID.Read(), opens ? QStringLiteral("N1") : QStringLiteral("none"));
        EXPECT_EQ(Settings::SpecID.Read(), opens ? QStringLiteral("S1") : QStringLiteral("none"));
        ASSERT_EQ(FPresenter->Messages().size(), messagesBefore + (opens ? 0 : 1)) << opens;
        if (!opens) {
            const QString box = FPresenter->Messages().last().text;
            EXPECT_TRUE(box.contains(link)) << box.toStdString();
        }
    }
}

TEST_F(LookupWindow, PageHasAnItalianAccessibleName) {
    TfmLookupShowUpd window;
    window.SetKind(TLookupKind::lkInternet);
    window.show();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(
        window.findChild<QTextBrowser*>(QStringLiteral("wbrMain")));
    ASSERT_NE(view, nullptr);
    // The page's accessible name is the Italian text set on the view, read through the
    // accessibility interface.
    EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("Dettagli degli aggiornamenti"));
}

} // namespace
