/*
 * Turns the base dialog's single close button into an OK and Annulla pair, where Annulla rejects
 * and is also what Esc presses.
 */
#include "forms/QnFDlgOkCancel.h"

#include <QPushButton>

TfmQnOkCancDlg::TfmQnOkCancDlg(QWidget* parent) : TfmQnDialog(parent) {
    buOk->setText(QStringLiteral("OK"));
    buCancel = new QPushButton(QStringLiteral("Annulla"), Panel1);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
    AddBarButton(buCancel);
    SetCancelButton(buCancel);
}
