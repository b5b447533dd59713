#pragma once

#include "updater/pages/WizardPage.h"

#include "core/ArchiveDownloadRun.h"

#include <QList>

#include <memory>

namespace Ui {
class DownloadPage;
}

// Page 6: downloads the archive of every selected package into the update folder, with a
// bar for the running transfer and one for the whole set. The download run does the work;
// the page shows what it reports and keeps the window responsive. An interruption asked
// through the close question stops the run and closes the wizard.
class TfrDownloadPage : public TfrWizardPage, public ArchiveDownloadSink {
    Q_OBJECT
public:
    TfrDownloadPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrDownloadPage() override;

    void PageEnter() override;
    void PageLeave(bool& allowChange) override;
    void DownloadPackages();

    void AddLine(const QString& line) override;
    void AppendToLastLine(const QString& text) override;
    void PackageFailed(const QString& message) override;
    void RunBegins(int total) override;
    void TransferProgress(qint64 position, qint64 max, TWorkState state) override;
    void PackagesDone(int done, int total) override;
    bool StopRequested() override;

private:
    std::unique_ptr<Ui::DownloadPage> ui;
    // Progress bars count in int: very large transfers are shown in coarser steps.
    void SetBarRange(qint64 max);
    void SetBarPosition(qint64 position);

    int FBarShift = 0;
};
