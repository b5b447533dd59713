#include "forms/WidgetPresenter.h"

#include "foundation/QnMessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon IconOf(int flags) {
    switch (flags & MsgBox::IconMask) {
    case MsgBox::IconError:
        return QMessageBox::Critical;
    case MsgBox::IconQuestion:
        return QMessageBox::Question;
    case MsgBox::IconWarning:
        return QMessageBox::Warning;
    case MsgBox::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int WidgetPresenter::ShowMessage(const QString& caption, const QString& text, int flags) {
    QMessageBox box(IconOf(flags), caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Messages carry names and addresses from outside: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    if ((flags & MsgBox::ButtonsMask) == MsgBox::YesNo) {
        QPushButton* yes = box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box.setDefaultButton((flags & MsgBox::DefaultMask) == MsgBox::DefaultButton2 ? no : yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? MsgBox::IdYes : MsgBox::IdNo;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    if ((flags & MsgBox::ButtonsMask) == MsgBox::OkCancel) {
        box.setEscapeButton(box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == ok ? MsgBox::IdOk : MsgBox::IdCancel;
    }
    box.setEscapeButton(ok);
    box.exec();
    return MsgBox::IdOk;
}

std::optional<QString> WidgetPresenter::SelectFolder(const QString& caption, const QString& root,
                                                     const QString& startFolder) {
    const QString start = startFolder.isEmpty() ? root : startFolder;
    const QString chosen =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}
