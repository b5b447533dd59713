/*
 * Tests keys on the OK/Cancel dialog, the plain dialog and the wizard: where focus starts, the
 * order Tab visits, which button Enter and Esc press, and that buttons and fields answer through
 * the accessibility interface. FieldsDialog and FieldsWizard give their fields object names, so
 * FocusName and TabCycle can report focus by name. Each test shows its form and waits until it is
 * active before reading QApplication::focusWidget or sending keys.
 */
#include "AccessibleActions.h"
#include "forms/QnFDlgOkCancel.h"
#include "forms/QnFWizard.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// An OK/Cancel dialog with two fields and a button of its own above the bar.
class FieldsDialog : public TfmQnOkCancDlg {
public:
    FieldsDialog() {
        SetFreeOnClose(false);
        // Fields and the extra button go into the content layout above the bar, so Tab visits them
        // before buOk and buCancel.
        for (const char* name : {"edFirst", "edSecond"}) {
            auto* field = new QLineEdit(this);
            field->setObjectName(QString::fromLatin1(name));
            ContentLayout()->addWidget(field);
        }
        buExtra = new QPushButton(QStringLiteral("Altro"), this);
        buExtra->setObjectName(QStringLiteral("buExtra"));
        ContentLayout()->addWidget(buExtra);
    }
    QPushButton* buExtra;
};

// A wizard whose pages hold a label and fields, except one page with a label only.
class FieldsWizard : public TfmQnWizard {
public:
    FieldsWizard() {
        SetFreeOnClose(false);
        for (int i = 0; i < 3; ++i) {
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(new QLabel(QStringLiteral("pagina %1").arg(i)));
            // Pages 0 and 2 get two fields each, ed0_0, ed0_1, ed2_0 and ed2_1; page 1 gets only
            // its label.
            for (int f = 0; f < (i == 1 ? 0 : 2); ++f) {
                auto* field = new QLineEdit(page);
                field->setObjectName(QStringLiteral("ed%1_%2").arg(i).arg(f));
                layout->addWidget(field);
            }
            pcMain->addWidget(page);
        }
    }
};

QString FocusName() {
    const QWidget* focused = QApplication::focusWidget();
    // "(none)" stands for no focus, so names can still be compared as strings.
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

// The names of the controls that Tab visits from the focused one, until it comes back.
QStringList TabCycle() {
    QStringList names{FocusName()};
    // Twenty presses at most, so a cycle that never comes back still ends; the first name is not
    // repeated at the end of the list.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (FocusName() == names.first())
            return names;
        names.append(FocusName());
    }
    return names;
}

void ShowActive(QWidget& form) {
    form.show();
    // An ASSERT in a void helper ends only the helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

} // namespace

TEST(DialogKeys, TheFirstFieldHasTheFocusAndTabEndsWithTheBar) {
    FieldsDialog dialog;
    ShowActive(dialog);
    EXPECT_EQ(TabCycle(), (QStringList{"edFirst", "edSecond", "buExtra", "buOk", "buCancel"}));
}

TEST(DialogKeys, EnterPressesOnlyTheDefaultButton) {
    FieldsDialog dialog;
    QSignalSpy extra(dialog.buExtra, &QPushButton::clicked);
    // Enter presses OK whatever has the focus, even Cancel or another button, and does nothing
    // when OK is disabled; the extra button is never clicked.
    struct {
        const char* focused;
        bool okEnabled;
        QDialog::DialogCode result; // Rejected: still open
    } cases[] = {
        {"edFirst", true, QDialog::Accepted},
        {"buExtra", true, QDialog::Accepted},
        {"buCancel", true, QDialog::Accepted},
        {"edFirst", false, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focused) + (c.okEnabled ? "" : ", OK disabled"));
        // The result is reset before each case, so a case that leaves the dialog open reads
        // Rejected and not the Accepted of the case before.
        dialog.setResult(QDialog::Rejected);
        dialog.buOk->setEnabled(c.okEnabled);
        ShowActive(dialog);
        QWidget* focused = dialog.findChild<QWidget*>(QString::fromLatin1(c.focused));
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(dialog.isVisible(), c.result == QDialog::Rejected);
        EXPECT_EQ(extra.count(), 0);
        dialog.hide();
    }
}

TEST(DialogKeys, EscPressesTheCancelButtonOnly) {
    FieldsDialog dialog;
    QSignalSpy cancelled(dialog.buCancel, &QPushButton::clicked);
    for (const bool cancelEnabled : {true, false}) {
        // With Cancel enabled, Esc closes the dialog; disabled, the dialog stays open and the spy
        // counts one click in all.
        SCOPED_TRACE(cancelEnabled);
        dialog.buCancel->setEnabled(cancelEnabled);
        ShowActive(dialog);
        QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("edSecond")), Qt::Key_Escape);
        EXPECT_EQ(dialog.isVisible(), !cancelEnabled);
        dialog.hide();
    }
    EXPECT_EQ(cancelled.count(), 1);

    // A dialog without a cancel button stays open on Esc.
    TfmQnDialog plain;
    plain.SetFreeOnClose(false);
    ShowActive(plain);
    EXPECT_EQ(FocusName(), QStringLiteral("buOk"));
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_TRUE(plain.isVisible());
}

TEST(DialogKeys, TheWizardFocusesTheFirstControlOfEachPage) {
    FieldsWizard wizard;
    ShowActive(wizard);
    EXPECT_EQ(FocusName(), QStringLiteral("ed0_0"));
    // Fine (the default button) is disabled on the first page: Enter does nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.pcMain->currentIndex(), 0);
    EXPECT_EQ(TabCycle(), (QStringList{"ed0_0", "ed0_1", "buCancel", "buNext"}));

    // A page without fields leaves the focus in the bar, never on a hidden page.
    QTest::mouseClick(wizard.buNext, Qt::LeftButton);
    // Page 1 has only a label, so the focus must stay on a visible control in the bar.
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(QApplication::focusWidget()->isVisible());
    QTest::mouseClick(wizard.buNext, Qt::LeftButton);
    EXPECT_EQ(FocusName(), QStringLiteral("ed2_0"));
    // On the last page the bar holds buPrior and buOk instead of buNext, and Enter closes the
    // wizard as accepted.
    EXPECT_EQ(TabCycle(), (QStringList{"ed2_0", "ed2_1", "buCancel", "buPrior", "buOk"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST(DialogKeys, FormsWorkThroughTheAccessibilityInterface) {
    FieldsWizard wizard;
    ShowActive(wizard);
    // Press uses the accessible press action, not a mouse event.
    ASSERT_TRUE(AccessibleActions::Press(wizard.buNext));
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);
    ASSERT_TRUE(AccessibleActions::Press(wizard.buNext));
    QWidget* field = wizard.findChild<QLineEdit*>(QStringLiteral("ed2_1"));
    ASSERT_TRUE(AccessibleActions::Do(field, QAccessibleActionInterface::setFocusAction()));
    EXPECT_TRUE(field->hasFocus());
    // Prior goes back from page 2 to page 1.
    ASSERT_TRUE(AccessibleActions::Press(wizard.buPrior));
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);

    FieldsDialog dialog;
    ShowActive(dialog);
    ASSERT_TRUE(AccessibleActions::Press(dialog.buCancel));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
