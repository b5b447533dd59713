/*
 * Creates the shared parameters and message box only when absent, so a second InitFoundation keeps
 * the existing ones; DoneFoundation deletes both and sets them back to null.
 */
#include "foundation/Foundation.h"

#include "foundation/QnMessageBox.h"
#include "foundation/QnParam.h"

#include <QLocale>

void InitFoundation() {
    if (!InstallParams)
        InstallParams = new TQnParam;
    if (!AppMessageBox)
        AppMessageBox = new TQnMessageBox;
    QLocale::setDefault(QLocale::system());
}

void DoneFoundation() {
    delete InstallParams;
    InstallParams = nullptr;
    delete AppMessageBox;
    AppMessageBox = nullptr;
}
