/*
 * A small, fixed-size, always-on-top window that shows a zip operation's current file name and
 * position and lets the operator cancel it. ShowProgress must come first, because it stores the
 * TZip that a cancel reaches. ShowFileName and ShowPosition only update the label and the bar, and
 * both HideProgress and Cancel hide the window.
 */
#include "forms/ProgressForm.h"

#include "packages/Zip.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                   Qt::WindowTitleHint);
    setFixedSize(300, 100);
    laFileName = new QLabel(QStringLiteral("wait ..."), this);
    laFileName->setGeometry(10, 15, 280, 16);
    laFileName->setAlignment(Qt::AlignHCenter);
    pbProgress = new QProgressBar(this);
    pbProgress->setGeometry(10, 35, 280, 18);
    pbProgress->setRange(0, Maximum);
    pbProgress->setTextVisible(false);
    buCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buCancel->setGeometry(112, 60, 75, 25);
    // As the default button, Cancel is what Enter presses.
    buCancel->setDefault(true);
    connect(buCancel, &QPushButton::clicked, this, &TProgressForm::CancelClick);
}

void TProgressForm::ShowProgress(TZip& zip) {
    FZip = &zip;
    setWindowTitle(QApplication::applicationName());
    const QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
    // Centres the window on the parent's top-level window, or on the screen's available area when
    // there is no parent.
    const QRect area = anchor ? anchor->frameGeometry() : screen()->availableGeometry();
    move(area.center() - rect().center());
    show();
}

void TProgressForm::ShowFileName(const QString& name) {
    laFileName->setText(name);
}

void TProgressForm::ShowPosition(int position) {
    pbProgress->setValue(position);
}

void TProgressForm::HideProgress() {
    hide();
}

void TProgressForm::CancelClick() {
    // Before ShowProgress there is no zip to cancel, so the click only hides the window.
    if (FZip)
        FZip->Cancel();
    hide();
}
