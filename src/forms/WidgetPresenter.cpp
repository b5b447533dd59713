/*
 * Turns Windows message-box flags into a Qt message box. ButtonSetOf, DefaultOf and IconOf read
 * the button, default and icon fields of the flags. The box is shown application-modal over the
 * active window, and ResultOf maps the pressed button back to the Windows result value.
 * ModalMessageBox keeps the box open on Esc and on its close box for the one set with no escape
 * answer. SelectFolder wraps Qt's folder dialog and reports a cancel as nullopt.
 */
#include "forms/WidgetPresenter.h"

#include "foundation/QnMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

using Button = QMessageBox::StandardButton;

// The buttons of a Windows button set, left to right, and the answer that Esc and the
// close box give; a set without one (Abort/Retry/Ignore) cannot be closed that way.
struct ButtonSet {
    QList<Button> buttons;
    Button escape;
    bool escapeCloses = true;
};

ButtonSet ButtonSetOf(int flags) {
    // Button values not listed fall back to a lone OK.
    switch (flags & MsgBox::ButtonsMask) {
    case MsgBox::OkCancel:
        return {{QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel};
    case MsgBox::AbortRetryIgnore:
        return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
                QMessageBox::Abort,
                false};
    case MsgBox::YesNoCancel:
        return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Cancel};
    case MsgBox::YesNo:
        return {{QMessageBox::Yes, QMessageBox::No}, QMessageBox::No};
    case MsgBox::RetryCancel:
        return {{QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Cancel};
    default:
        return {{QMessageBox::Ok}, QMessageBox::Ok};
    }
}

int ResultOf(Button button) {
    switch (button) {
    case QMessageBox::Cancel:
        return MsgBox::IdCancel;
    case QMessageBox::Abort:
        return MsgBox::IdAbort;
    case QMessageBox::Retry:
        return MsgBox::IdRetry;
    case QMessageBox::Ignore:
        return MsgBox::IdIgnore;
    case QMessageBox::Yes:
        return MsgBox::IdYes;
    case QMessageBox::No:
        return MsgBox::IdNo;
    default:
        // Ok and any other button give IdOk.
        return MsgBox::IdOk;
    }
}

// The default button named by the flags; one past the last button falls back to the first.
Button DefaultOf(const ButtonSet& set, int flags) {
    // Example: a default field of 0x200 shifts to index 2, the third button; in a two-button set
    // that falls back to the first.
    const qsizetype index = (flags & MsgBox::DefaultMask) >> 8;
    return index < set.buttons.size() ? set.buttons.at(index) : set.buttons.first();
}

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

// A message box that, when told so, stays open on Esc and on its close box.
class ModalMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool EscapeCloses = true;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Swallowed before QMessageBox can press its escape button.
        if (!EscapeCloses && event->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (!EscapeCloses) {
            // Ignoring the close event keeps the box open when its close box is used.
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

} // namespace

int WidgetPresenter::ShowMessage(const QString& caption, const QString& text, int flags) {
    const ButtonSet set = ButtonSetOf(flags);
    ModalMessageBox box(IconOf(flags), caption, text, QMessageBox::NoButton,
                        QApplication::activeWindow());
    // Blocks input to every window of the program, not only the parent.
    box.setWindowModality(Qt::ApplicationModal);
    // Messages carry names and addresses from outside: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    for (const Button button : set.buttons)
        box.addButton(button);
    box.setDefaultButton(DefaultOf(set, flags));
    // Each set's escape answer is one of its own buttons, so button() finds it among those just
    // added.
    box.setEscapeButton(box.button(set.escape));
    box.EscapeCloses = set.escapeCloses;
    // The close box is shown only for sets that Esc may close.
    box.setWindowFlag(Qt::WindowCloseButtonHint, set.escapeCloses);
    box.exec();
    const Button pressed = box.standardButton(box.clickedButton());
    // A box ended without a standard button clicked gives the set's escape answer.
    return ResultOf(pressed == QMessageBox::NoButton ? set.escape : pressed);
}

std::optional<QString> WidgetPresenter::SelectFolder(const QString& caption, const QString& root,
                                                     const QString& startFolder) {
    // An empty start folder opens the dialog at the root.
    const QString start = startFolder.isEmpty() ? root : startFolder;
    const QString chosen =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start);
    // Qt returns an empty string when the dialog is cancelled.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}
