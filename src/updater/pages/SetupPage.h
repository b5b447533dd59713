#pragma once

#include "updater/pages/WizardPage.h"

#include "core/InstallRun.h"

#include <exception>
#include <memory>

class QAction;
namespace Ui {
class SetupPage;
}

// Page 8: completes the selection with its dependencies and installs the selected packages.
// The install run does the work; the page shows what it reports.
class TfrSetupPage : public TfrWizardPage, public InstallSink {
    Q_OBJECT
public:
    TfrSetupPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrSetupPage() override;

    QAction* acSetupAdvanced;
    QAction* acSetupExec;
    QAction* acSetupHistory;

    // How long a setup program may run, in seconds, before the run goes on without it.
    int SetupTimeLimit() const { return FSetupTimeLimit; }
    void SetSetupTimeLimit(int seconds) { FSetupTimeLimit = seconds; }

    void HideAdvancedOptions();
    void ShowAdvancedOptions();
    // Checks "Risolvi problema con windows installer" when the setting asks for it.
    void LoadAdvancedOptions();
    void PageEnter() override;
    void PageLeave(bool& allowChange) override;
    void acSetupAdvancedExecute();
    void cbAO_WindInstClick();
    void acSetupExecExecute();

    void AddLine(const QString& line) override;
    void ReplaceLastLine(const QString& line) override;
    void ShowStep(InstallStep step, const QString& text) override;
    void PackagesDone(int done, int total) override;
    bool StopRequested() override;

private:
    class BusyLook;

    std::unique_ptr<Ui::SetupPage> ui;
    void CheckSelectionDependencies();
    InstallOptions AdvancedOptions() const;
    // Installs the selected packages in grid order; returns how many were skipped.
    int InstallSelected();
    void ShowRunEnd(int skipped);
    void RecordWorkstationState(int skipped, std::exception_ptr failure);

    int FSetupTimeLimit = 60;
    QList<PackageRecord> FRunPackages; // those of the last run, in run order
    int FPackagesDone = 0;             // of FRunPackages
};
