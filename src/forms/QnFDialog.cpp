/*
 * Lays out a fixed-frame dialog as a content area above a 33-pixel button bar, then wires the
 * close button and F1 help. FormShow runs from the base on each non-spontaneous show: it keeps the
 * default button fixed, chains the bar's buttons in tab order and focuses the first control. Every
 * close goes through done, where FormCloseQuery may keep the form open and FormClose runs only
 * after it agrees. FClosing is shared between these steps and stops done from running the query
 * again while they are still under way.
 */
#include "forms/QnFDialog.h"

#include "forms/DialogKeys.h"
#include "forms/ErrorDisplay.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TfmQnDialog::TfmQnDialog(QWidget* parent) : TfmQnVuota(parent) {
    // Dialogs keep their designed size: the base's proportional resize on first show is switched
    // off here.
    Scaled = false;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FContentLayout = new QVBoxLayout;
    // Stretch 1 gives all spare height to the content, while the bar keeps its fixed height.
    layout->addLayout(FContentLayout, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    FBarLayout = new QHBoxLayout(Panel1);
    FBarLayout->setContentsMargins(6, 4, 6, 4);
    FBarLayout->addStretch(1);
    layout->addWidget(Panel1);

    buOk = new QPushButton(QStringLiteral("Chiudi"), Panel1);
    buOk->setObjectName(QStringLiteral("buOk"));
    buOk->setDefault(true);
    connect(buOk, &QPushButton::clicked, this, &QDialog::accept);
    AddBarButton(buOk);

    acAid = new QAction(QStringLiteral("Guida in Linea"), this);
    acAid->setObjectName(QStringLiteral("acAid"));
    acAid->setShortcut(Qt::Key_F1);
    acAid->setShortcutContext(Qt::WindowShortcut);
    addAction(acAid);
    connect(acAid, &QAction::triggered, this, [this] { RunHandler([this] { acAidExecute(); }); });

    // The base constructor ran only its own FormCreate; this qualified call sets this class's
    // defaults, and an override in a derived class is not reached from here.
    TfmQnDialog::FormCreate();
}

void TfmQnDialog::FormCreate() {
    FFreeOnClose = true;
}

void TfmQnDialog::SetFreeOnClose(bool value) {
    FFreeOnClose = value;
}

void TfmQnDialog::AddBarButton(QPushButton* button) {
    FBarLayout->addWidget(button);
}

void TfmQnDialog::acAidExecute() {
    ShowContextHelp();
}

QList<QWidget*> TfmQnDialog::BarButtons() const {
    QList<QWidget*> buttons;
    // Only items holding a widget count, so the leading stretch is skipped and the list holds the
    // buttons left to right.
    for (int i = 0; i < FBarLayout->count(); ++i) {
        if (QWidget* widget = FBarLayout->itemAt(i)->widget())
            buttons.append(widget);
    }
    return buttons;
}

void TfmQnDialog::FormShow() {
    TfmQnVuota::FormShow();
    DialogKeys::KeepDefaultFixed(this);
    DialogKeys::ChainInTabOrder(BarButtons());
    FocusFirstControl();
}

void TfmQnDialog::FocusFirstControl() {
    // Looks in the content first, then falls back to the bar's own first stop; with neither, the
    // focus is left where it is.
    QWidget* first = DialogKeys::FirstTabStop(this, Panel1);
    if (!first)
        first = DialogKeys::FirstTabStop(Panel1);
    if (first)
        first->setFocus(Qt::TabFocusReason);
}

void TfmQnDialog::keyPressEvent(QKeyEvent* event) {
    // Any key that PressCancelOnEscape does not take over, Esc without a cancel button included,
    // goes to the base class unchanged.
    if (!DialogKeys::PressCancelOnEscape(event, FCancelButton))
        TfmQnVuota::keyPressEvent(event);
}

// The close box and close() arrive here too, through QDialog's close event and reject().
void TfmQnDialog::done(int result) {
    // A FormCloseQuery or FormClose that itself calls accept, reject or close lands here again;
    // this guard makes that inner call do nothing.
    if (FClosing)
        return;
    // A hidden form skips the query and the close handler and only records the result.
    if (isVisible()) {
        FClosing = true;
        bool canClose = false;
        // canClose starts false, so the form closes only when the query explicitly returns true.
        RunHandler([&] { canClose = FormCloseQuery(); });
        if (canClose)
            RunHandler([this] { FormClose(); });
        // Cleared before deciding, so a later close attempt is judged afresh.
        FClosing = false;
        if (!canClose)
            return;
    }
    TfmQnVuota::done(result);
}

bool TfmQnDialog::FormCloseQuery() {
    return true;
}

void TfmQnDialog::FormClose() {
    // Set before QDialog::done hides the form, so Qt deletes it as part of that close; modal forms
    // are left to the caller of exec().
    if (FFreeOnClose && !isModal())
        setAttribute(Qt::WA_DeleteOnClose);
}
