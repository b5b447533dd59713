#pragma once

#include "core/LookupReport.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class UrlOpener;

namespace Ui {
class TfmLookupShowUpd;
}

// The window a lookup pass shows: new or changed packages on the server or in the update
// folder, or a news notice. "Aggiorna" starts the updater on the matching source, "Leggi"
// opens the news page in the browser and ends the program. It comes up on a timer while the
// operator may be typing elsewhere, so it does not take the focus when shown and has no
// default button: a key meant for another program never starts anything here.
class TfmLookupShowUpd : public QDialog {
    Q_OBJECT
public:
    static constexpr int PageWidth = 250;
    static constexpr int ButtonGap = 10;
    static constexpr QSize SizeWithoutLogo{350, 263};

    explicit TfmLookupShowUpd(QWidget* parent = nullptr);
    TfmLookupShowUpd(QWidget* parent, UrlOpener& urlOpener);
    ~TfmLookupShowUpd() override;

    void SetKind(TLookupKind kind) { FKind = kind; }
    TLookupKind Kind() const { return FKind; }
    void SetDelayInfo(const QString& text);

    // What "Aggiorna" does before the updater starts (the pass writes its pre-selection list
    // again, as an updater started before may have emptied it); an exception it raises is
    // shown and stops the start. The window stays open, so this may come more than once.
    void SetUpdateChosenHandler(std::function<void()> handler) {
        FUpdateChosen = std::move(handler);
    }
    QString FNewsID;
    QString FSpecID;

    // True once "Leggi" has asked the program to end.
    bool EndRequested() const { return FEndRequested; }

    // Starts a program by its path, without a shell and without waiting; raises EOSError
    // "System Error.  Code: %d.\r\n%s" when it cannot be started.
    static void StartProgram(const QString& program);
    // The logo library below the installation root.
    static QString LogoLibraryFileName();

protected:
    void FormCreate();
    void FormActivate();
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void acExecExecute();
    void acReadNewsExecute();
    void scCloseExecute();
    bool BrowseNews();
    void SetExecAction(QAction* action);
    void PlaceControls();

    std::unique_ptr<Ui::TfmLookupShowUpd> ui;
    UrlOpener& FUrlOpener;
    TLookupKind FKind = TLookupKind::lkInternet;
    QAction* FExecAction = nullptr;
    std::function<void()> FUpdateChosen;
    bool FEndRequested = false;
};
