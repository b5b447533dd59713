/*
 * Lets the operator choose between two update modes, held as ids 0 and 1 of a button group, and
 * opens the proxy settings dialog. The checked id is the mode index throughout. SetRgUpdModeIndex
 * sets it the way a radio group would, and alPlusUpdate enables the proxy action only for id 1.
 * PageLeave passes a valid index to the shell and stores whatever index is checked in the
 * settings.
 */
#include "updater/pages/ModePage.h"

#include "ui_ModePage.h"

#include "commui/fxcomm.h"
#include "forms/ActionBinding.h"
#include "forms/ErrorDisplay.h"
#include "foundation/Settings.h"
#include "updater/WizardShell.h"

#include <QAction>
#include <QButtonGroup>

TfrModePage::TfrModePage(UpdateSession& session, WizardShell& shell, QWidget* parent)
    : TfrWizardPage(session, shell, parent), ui(std::make_unique<Ui::ModePage>()) {
    ui->setupUi(this);
    FUpdModeItems = new QButtonGroup(this);
    FUpdModeItems->addButton(ui->rbUpdMode0, 0);
    FUpdModeItems->addButton(ui->rbUpdMode1, 1);

    acManageProxyParams = new QAction(QStringLiteral("Impostazioni proxy"), this);
    acManageProxyParams->setObjectName(QStringLiteral("acManageProxyParams"));
    BindButtonToAction(ui->buManageProxyParams, acManageProxyParams);
    connect(acManageProxyParams, &QAction::triggered, this,
            [this] { RunHandler([this] { acManageProxyParamsExecute(); }); });
}

TfrModePage::~TfrModePage() = default;

int TfrModePage::RgUpdModeIndex() const {
    // The group reports -1 when no button is checked.
    return FUpdModeItems->checkedId();
}

void TfrModePage::SetRgUpdModeIndex(int index) {
    // Like a radio group: values beyond the items select the last one, negative ones none.
    const int last = static_cast<int>(FUpdModeItems->buttons().size()) - 1;
    // With two buttons, last is 1: index 5 selects button 1, and index -3 unchecks both.
    const int clamped = std::min(index, last);
    if (clamped < 0) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted while clearing.
        FUpdModeItems->setExclusive(false);
        for (QAbstractButton* button : FUpdModeItems->buttons())
            button->setChecked(false);
        FUpdModeItems->setExclusive(true);
        return;
    }
    FUpdModeItems->button(clamped)->setChecked(true);
}

void TfrModePage::alPlusUpdate() {
    acManageProxyParams->setEnabled(RgUpdModeIndex() == 1);
}

void TfrModePage::acManageProxyParamsExecute() {
    TfmxComm dialog(window());
    dialog.SetPages(TfmxComm::ProxyPage);
    dialog.exec();
}

void TfrModePage::PageLeave(bool&) {
    const int index = RgUpdModeIndex();
    // With nothing checked (-1) the shell keeps its mode, yet -1 is still written to the settings
    // below.
    if (index == 0 || index == 1)
        Shell.SetUpdateMode(static_cast<TUpdateMode>(index));
    Settings::LastMode.Write(QString::number(index));
}
