/*
 * A wizard with a stacked page control in the content area and Indietro and Avanti beside the
 * dialog's buttons. Pages are walked by index, or along a named path once SetActivePath has chosen
 * one, with PathPages holding the page numbers and PathPos the position in it. GotoPage makes each
 * change: pcMainChanging may refuse it, then focus moves and pcMainChange follows. UpdateNavigator
 * enables Fine only at the last position and each arrow where a step exists; it runs after every
 * click, on show and on activation.
 */
#include "forms/QnFWizard.h"

#include "forms/DialogKeys.h"
#include "forms/ErrorDisplay.h"
#include "foundation/QnExceptions.h"
#include "platform/Exceptions.h"

#include <QEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfmQnWizard::TfmQnWizard(QWidget* parent) : TfmQnOkCancDlg(parent) {
    pcMain = new QStackedWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    ContentLayout()->addWidget(pcMain);

    buPrior = new QPushButton(QStringLiteral("< Indietro"), Panel1);
    buPrior->setObjectName(QStringLiteral("buPrior"));
    buNext = new QPushButton(QStringLiteral("Avanti >"), Panel1);
    buNext->setObjectName(QStringLiteral("buNext"));
    buOk->setText(QStringLiteral("Fine"));
    // Left to right: buCancel, buPrior, buNext, buOk.
    AddBarButton(buCancel);
    AddBarButton(buPrior);
    AddBarButton(buNext);
    AddBarButton(buOk);
    // Both arrows share one handler, which tells them apart by the button pointer.
    for (QPushButton* button : {buNext, buPrior})
        connect(button, &QPushButton::clicked, this,
                [this, button] { RunHandler([this, button] { NavigatorClick(button); }); });
}

bool TfmQnWizard::GotoPage(int pageIndex) {
    // Asking for the shown page changes nothing and returns false, so NavigatorClick leaves
    // PathPos as it is.
    if (pageIndex == pcMain->currentIndex())
        return false;
    bool allowChange = true;
    pcMainChanging(allowChange);
    if (!allowChange)
        return false;
    pcMain->setCurrentIndex(pageIndex);
    // Focus moves before pcMainChange, so the notification finds the new page already focused.
    FocusFirstControl();
    pcMainChange();
    return true;
}

void TfmQnWizard::SetActivePath(const QString& name) {
    // Case-insensitive, so naming the active path again keeps the current position.
    if (name.compare(ActivePath, Qt::CaseInsensitive) == 0)
        return;
    PathPages.clear();
    Paths.SplitPageList(Paths.GetPageList(name), PathPages);
    // An unregistered name gives an empty page list and raises the error.
    if (Paths.GetPageList(name).isEmpty())
        throw EQnInternalError(
            QStringLiteral("Wizard: Il percorso specificato (%1) non esiste").arg(name), 0);
    PathPos = 0;
    ActivePath = name.toUpper();
    // Example: a path registered with "0;2;3" gives PathPages "0","2","3", PathPos 0 and page 0.
    GotoPage(StrToInt(PathPages.at(0)));
}

void TfmQnWizard::NavigatorClick(QObject* sender) {
    // Any other sender gives direction 0, which asks for the current position again.
    const int direction = sender == buNext ? 1 : sender == buPrior ? -1 : 0;
    if (!ActivePath.isEmpty()) {
        // Example: with PathPages "0","2","3" at PathPos 1, Avanti targets page 3, and PathPos
        // becomes 2 only if GotoPage made the change.
        const int target = StrToInt(PathPages.value(PathPos + direction));
        if (GotoPage(target))
            PathPos += direction;
    } else {
        // Without a path, pages are stepped by index.
        GotoPage(pcMain->currentIndex() + direction);
    }
    UpdateNavigator();
}

void TfmQnWizard::UpdateNavigator() {
    if (pcMain->count() == 0) {
        buOk->setEnabled(false);
        buNext->setEnabled(false);
        buPrior->setEnabled(false);
        return;
    }
    // Example: at PathPos 2 of a three-page path, Fine and Indietro are enabled and Avanti is
    // disabled.
    const int position = ActivePath.isEmpty() ? pcMain->currentIndex() : PathPos;
    const int count = ActivePath.isEmpty() ? pcMain->count() : static_cast<int>(PathPages.size());
    buOk->setEnabled(position == count - 1);
    buPrior->setEnabled(position > 0);
    buNext->setEnabled(position < count - 1);
}

void TfmQnWizard::pcMainChanging(bool&) {
}

void TfmQnWizard::pcMainChange() {
}

void TfmQnWizard::FormShow() {
    TfmQnOkCancDlg::FormShow();
    // A wizard with a path was already placed on its first page by SetActivePath, so only one
    // without a path is reset to page 0.
    if (pcMain->count() > 0 && ActivePath.isEmpty())
        GotoPage(0);
    // Activation runs this too, but a window is not activated on every desktop.
    UpdateNavigator();
}

void TfmQnWizard::FocusFirstControl() {
    if (QWidget* page = pcMain->currentWidget()) {
        if (QWidget* first = DialogKeys::FirstTabStop(page))
            first->setFocus(Qt::TabFocusReason);
    }
}

void TfmQnWizard::FormActivate() {
    UpdateNavigator();
}

void TfmQnWizard::changeEvent(QEvent* event) {
    TfmQnOkCancDlg::changeEvent(event);
    // Only gaining activation counts; losing it is ignored.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunHandler([this] { FormActivate(); });
}
