#pragma once

#include "updater/pages/WizardPage.h"

#include "comm/mxcomm.h"

#include <QStringList>

#include <memory>

class DownloadPlan;

namespace Ui {
class DownloadPage;
}

// Page 6: downloads the archive of every selected package into the update folder, with a
// bar for the running transfer and one for the whole set. The window stays responsive; an
// interruption asked through the close question stops the loop and closes the wizard.
class TfrDownloadPage : public TfrWizardPage {
    Q_OBJECT
public:
    TfrDownloadPage(UpdateSession& session, WizardShell& shell, QWidget* parent);
    ~TfrDownloadPage() override;

    void PageEnter() override;
    void PageLeave(bool& allowChange) override;
    void DownloadPackages();
    void DownloadProgress(QObject* Sender, qint64 Position, qint64 Max, TWorkState State,
                          const QString& Text, bool& Abort);

private:
    std::unique_ptr<Ui::DownloadPage> ui;
    void CheckFolderRights();
    // The archive size the catalogue lists on the current row; -1 when it lists none.
    qint64 ListedSize() const;
    // The archive of zipName in the update folder, under every spelling of its name found
    // there without regard to letter case: what counts as present, and what a new download
    // replaces.
    static QStringList PresentArchives(const DownloadPlan& plan, const QString& zipName);
    // An archive with a non-empty sha256 is kept only when its body has that hash; one
    // longer than maxBytes (when not negative) is stopped as soon as that shows.
    void DownloadPackage(const QString& zipName, const QString& sha256, qint64 maxBytes);
    // Progress bars count in int: very large transfers are shown in coarser steps.
    void SetBarRange(qint64 max);
    void SetBarPosition(qint64 position);

    int FBarShift = 0;
};
