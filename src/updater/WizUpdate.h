#pragma once

#include "forms/QnFWizard.h"

#include <QStringList>

#include <memory>

class QAction;
class QButtonGroup;
class SingleInstanceLock;
namespace Ui {
class WizUpdatePages;
}

// The update wizard: nine pages walked along the folder path "UPDFS" or the internet path
// "UPWWW".
class TfmWizUpdate : public TfmQnWizard {
    Q_OBJECT
public:
    explicit TfmWizUpdate(QWidget* parent = nullptr);
    ~TfmWizUpdate() override;

    // Wizard state.
    QString ZipFolder;
    quint8 UpdateMode = 0;
    QString CatalogueTempFile;
    QString NewsTempFile;
    quint8 ProgressTarget = 0;
    QChar LastPageLeft = QChar(0);
    quint8 RunState = 0;
    bool AbortRequested = false;
    QString NewsId;
    QString NewsExpired;
    qint64 PackageBytes = 0;
    std::unique_ptr<QStringList> AddedPackages;

    // Set when another instance already runs: the program ends without using the wizard.
    bool TerminateRequested() const { return FTerminateRequested; }

    void SetUpdateMode(int mode);
    // "Aggiornamento rapido TRAMONDA  (2.0.22)" for the given FileVersion text.
    static QString CaptionForVersion(const QString& fileVersion);

    // Components the page work reaches by name.
    std::unique_ptr<Ui::WizUpdatePages> ui;
    QButtonGroup* rgUpdModeItems;
    QAction* acManageProxyParams;
    QAction* acSelectZipDir;
    QAction* acSetupAdvanced;
    QAction* acListSelectInstalled;
    QAction* acBrowseURL_News;
    QString NewsLink;

    int RgUpdModeIndex() const;
    void SetRgUpdModeIndex(int index);

    void UpdateNavigator() override;
    void chkPresaVisioneClick();
    void acSelectZipDirExecute();
    void acManageProxyParamsExecute();
    void alPlusUpdate();

protected:
    void FormCreate() override;
    void pcMainChanging(bool& allowChange) override;
    void pcMainChange() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool FormCloseQuery();
    void FormClose() override;

private:
    void MovePagesIntoPageControl();
    void ConnectHandlers();
    void SetCaption();
    QChar ShownPageDigit() const;
    void LeaveZipFolderPage(bool& allowChange);
    void EnterZipFolderPage();
    void CreateTempFileNames();

    std::unique_ptr<SingleInstanceLock> FInstanceLock;
    bool FTerminateRequested = false;
};
