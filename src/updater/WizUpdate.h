#pragma once

#include "forms/QnFWizard.h"
#include "updater/UpdateSession.h"
#include "updater/WizardShell.h"

#include <array>
#include <memory>

class SelectableList;
class SingleInstanceLock;
class WorkstationInstallLock;
class TfrWizardPage;
class TfrModePage;
class TfrNoticePage;
class TfrCataloguePage;
class TfrLocalPage;
class TfrSetupPage;

// The update wizard: nine pages walked along the folder path "UPDFS" or the internet path
// "UPWWW". The wizard owns the session its pages share and the pages, navigates and guards
// closing; each page does its own work when it is entered or left.
class TfmWizUpdate : public TfmQnWizard, public WizardShell {
    Q_OBJECT
public:
    explicit TfmWizUpdate(QWidget* parent = nullptr);
    ~TfmWizUpdate() override;

    UpdateSession& Session() { return FSession; }

    // Set when another instance already runs: the program ends without using the wizard.
    bool TerminateRequested() const { return FTerminateRequested; }

    // "Aggiornamento rapido TRAMONDA  (2.0.22)" for the given FileVersion text.
    static QString CaptionForVersion(const QString& fileVersion);
    int ShownPage() const;
    // The index of the page left last, as a digit; none before the first change.
    QChar LastPageLeft() const { return FLastPageLeft; }

    void UpdateNavigator() override;
    void alPlusUpdate();

    // WizardShell
    bool ForwardArrival() const override;
    void SetUpdateMode(TUpdateMode mode) override;
    void EnableNext(bool enabled) override;
    void EnableOk(bool enabled) override;
    void CloseWizard() override;
    TSelectionActions& SelectionActions() override { return *FSelectionActions; }
    void SetProgressBar(QProgressBar* bar, quint8 target) override;
    QProgressBar* ProgressBar() const override { return FProgressBar; }
    quint8 ProgressTarget() const override { return FProgressTarget; }

protected:
    void FormCreate() override;
    void pcMainChanging(bool& allowChange) override;
    void pcMainChange() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void BeginWork() override;
    void EndWork() noexcept override;

private:
    void CreatePages();
    void ConnectHandlers();
    void SetCaption();
    // After the work of a page entered backwards failed: the path position names the page
    // before it, as after a failed forward arrival, so that "Avanti >" cannot skip the
    // failed work and "< Indietro" leaves the page.
    void StandBeforeShownPage();
    void CreateTempFileNames();
    TfrWizardPage* Page(int index) const;
    // The package list of the shown page, or none.
    SelectableList* ShownList();

    UpdateSession FSession;
    TSelectionActions* FSelectionActions;
    // The pages the wizard itself sets up, and all of them in index order.
    TfrModePage* Ts0;
    TfrNoticePage* Ts1;
    TfrCataloguePage* Ts3;
    TfrLocalPage* Ts7;
    TfrSetupPage* Ts8;
    std::array<TfrWizardPage*, 9> FPages{};
    QProgressBar* FProgressBar = nullptr;
    quint8 FProgressTarget = 0;
    QChar FLastPageLeft = QChar(0);
    std::unique_ptr<SingleInstanceLock> FInstanceLock;
    // Held while the wizard runs, as the session's lock is.
    std::unique_ptr<WorkstationInstallLock> FInstallLock;
    bool FTerminateRequested = false;
    // How many work scopes are open, and whether a close waits for the last to end.
    int FWorkDepth = 0;
    bool FCloseWhenWorkEnds = false;
};
