#pragma once

#include "updater/pages/WizardPage.h"

#include <memory>

class QAction;
struct InstallOptions;
struct PackageRecord;
namespace Ui {
class SetupPage;
}

// Page 8: installs the selected packages.
class TfrSetupPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrSetupPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrSetupPage() override;

    QAction* acSetupAdvanced;
    QAction* acSetupExec;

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

private:
    class BusyLook;

    std::unique_ptr<Ui::SetupPage> ui;
    void CheckSelectionDependencies();
    InstallOptions AdvancedOptions() const;
    // Installs the selected packages in grid order; returns how many were skipped.
    int InstallSelected();
    // Decides about one package and installs it; returns the end of its log line and
    // whether it counts as skipped.
    QString HandlePackage(const PackageRecord& package, const QString& archive, bool& skipped);
    QString RunSetup(const PackageRecord& package, const QString& archive);
    void ShowMonitor(const QString& text);
    void ShowRunEnd(int skipped);

    int FSetupTimeLimit = 60;
};
