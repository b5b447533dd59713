#pragma once

#include "forms/QnFWizard.h"
#include "platform/DataSet.h"
#include "updater/WizardState.h"

#include <QStringList>

#include <array>
#include <memory>

class DataSetGrid;
class QPlainTextEdit;
class QProgressBar;
class SingleInstanceLock;
class TSelectionActions;
class TfrWizardPage;
class TfrModePage;
class TfrNoticePage;
class TfrZipFolderPage;
class TfrCataloguePage;
class TfrSelectionPage;
class TfrDependencyPage;
class TfrDownloadPage;
class TfrLocalPage;
class TfrSetupPage;

// The update wizard: nine pages walked along the folder path "UPDFS" or the internet path
// "UPWWW". The wizard navigates, guards closing and keeps the state its pages share; each
// page does its own work when it is entered or left.
class TfmWizUpdate : public TfmQnWizard {
    Q_OBJECT
public:
    explicit TfmWizUpdate(QWidget* parent = nullptr);
    ~TfmWizUpdate() override;

    // Shared wizard state.
    QString ZipFolder;
    TUpdateMode UpdateMode = TUpdateMode::umFromFolder;
    QString CatalogueTempFile;
    QString NewsTempFile;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* CurrentLog = nullptr;
    quint8 ProgressTarget = 0;
    QChar LastPageLeft = QChar(0);
    TRunState RunState = TRunState::rsIdle;
    bool AbortRequested = false;
    QString NewsId;
    QString NewsExpired;
    qint64 PackageBytes = 0;
    std::unique_ptr<QStringList> AddedPackages;
    QString NewsLink;
    // The catalogue shown on the selection page and used up to the download page.
    DataSet cdsList;

    // The pages, in index order.
    TfrModePage* Ts0;
    TfrNoticePage* Ts1;
    TfrZipFolderPage* Ts2;
    TfrCataloguePage* Ts3;
    TfrSelectionPage* Ts4;
    TfrDependencyPage* Ts5;
    TfrDownloadPage* Ts6;
    TfrLocalPage* Ts7;
    TfrSetupPage* Ts8;
    // The selection actions of the package grids (action list alPlus).
    TSelectionActions* SelectionActions;

    // Set when another instance already runs: the program ends without using the wizard.
    bool TerminateRequested() const { return FTerminateRequested; }

    void SetUpdateMode(TUpdateMode mode);
    // "Aggiornamento rapido TRAMONDA  (2.0.22)" for the given FileVersion text.
    static QString CaptionForVersion(const QString& fileVersion);
    // True while the page just entered lies after the page left last.
    bool ForwardArrival() const;
    int ShownPage() const;
    // The package grid of the shown page, or none.
    DataSetGrid* SelectionGrid() const;
    // Selects the rows the pre-selection list names; returns how many lines it found.
    int PreselectFromList(DataSetGrid* grid);

    void UpdateNavigator() override;
    void alPlusUpdate();

protected:
    void FormCreate() override;
    void pcMainChanging(bool& allowChange) override;
    void pcMainChange() override;
    bool FormCloseQuery() override;
    void FormClose() override;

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

    std::array<TfrWizardPage*, 9> FPages{};
    std::unique_ptr<SingleInstanceLock> FInstanceLock;
    bool FTerminateRequested = false;
};
