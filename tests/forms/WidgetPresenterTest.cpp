/*
 * Tests that WidgetPresenter::ShowMessage builds a real QMessageBox from MsgBox flags and turns
 * the pressed button back into an Id value. Each test goes through ShowAndAnswer, which queues a
 * zero-delay timer before making the blocking call. The timer fires inside the box's modal loop,
 * finds the box through ShownBox, lets the test's lambda inspect it, and closes it with a button,
 * Escape or close(). kButtonCases is shared by the first two tests and pairs each button set with
 * the Qt buttons expected, the value each returns, and the answer Escape should give. Button lists
 * are sorted before they are compared, so layout order never matters.
 */
#include "forms/WidgetPresenter.h"
#include "forms/QnApplication.h"
#include "foundation/QnMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Button = QMessageBox::StandardButton;

// Returns the first visible QMessageBox among the top-level widgets, or nullptr when none is
// shown; hidden boxes are skipped.
QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Maps every button on the box to its standard-button role and sorts the list, so that two boxes
// compare equal whatever order Qt lays their buttons out in.
QList<Button> ButtonsOf(const QMessageBox& box) {
    QList<Button> buttons;
    for (QAbstractButton* button : box.buttons())
        buttons.append(box.standardButton(button));
    std::sort(buttons.begin(), buttons.end());
    return buttons;
}

// Shows a real box with the flags; while it is up, `answer` inspects it and closes it.
int ShowAndAnswer(int flags, const std::function<void(QMessageBox&)>& answer) {
    // Set only inside the timer, so the EXPECT_TRUE below fails if ShowMessage returned without
    // the lambda ever finding a box.
    bool seen = false;
    // A zero-delay single shot runs on the next pass of the event loop, and that loop is the modal
    // one started by ShowMessage, so by then the box is already up.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = ShownBox();
        // As a gtest assertion inside a lambda, this returns only from the lambda; `answer` is
        // then skipped.
        ASSERT_NE(box, nullptr);
        seen = true;
        answer(*box);
    });
    const int result =
        WidgetPresenter().ShowMessage(QStringLiteral("Titolo"), QStringLiteral("Testo"), flags);
    EXPECT_TRUE(seen);
    return result;
}

// A button the box lacks is a failure; another one is pressed so that the box closes.
void Press(QMessageBox& box, Button button) {
    // QMessageBox::button returns nullptr when the box has no such standard button.
    QAbstractButton* pushed = box.button(button);
    if (!pushed) {
        ADD_FAILURE() << "no button " << button;
        // Pressing the first button anyway ends the modal loop, so ShowMessage returns and the
        // test goes on to report the failure.
        pushed = box.buttons().first();
    }
    QTest::mouseClick(pushed, Qt::LeftButton);
}

// One button set: the MsgBox flags, the buttons with their return values, and the expected Escape
// answer. The last listed button is the fallback the Escape test presses when the box stays open.
struct ButtonCase {
    int flags;
    QList<std::pair<Button, int>> buttons; // each button with the value it returns
    int onEscape;                          // 0: Esc and the close box leave the box open
};

// onEscape is 0 only for AbortRetryIgnore, which has no Cancel. YesNo also lacks Cancel, yet
// Escape is expected to give IdNo.
const ButtonCase kButtonCases[] = {
    {MsgBox::Ok, {{QMessageBox::Ok, MsgBox::IdOk}}, MsgBox::IdOk},
    {MsgBox::OkCancel,
     {{QMessageBox::Ok, MsgBox::IdOk}, {QMessageBox::Cancel, MsgBox::IdCancel}},
     MsgBox::IdCancel},
    {MsgBox::AbortRetryIgnore,
     {{QMessageBox::Abort, MsgBox::IdAbort},
      {QMessageBox::Retry, MsgBox::IdRetry},
      {QMessageBox::Ignore, MsgBox::IdIgnore}},
     0},
    {MsgBox::YesNoCancel,
     {{QMessageBox::Yes, MsgBox::IdYes},
      {QMessageBox::No, MsgBox::IdNo},
      {QMessageBox::Cancel, MsgBox::IdCancel}},
     MsgBox::IdCancel},
    {MsgBox::YesNo,
     {{QMessageBox::Yes, MsgBox::IdYes}, {QMessageBox::No, MsgBox::IdNo}},
     MsgBox::IdNo},
    {MsgBox::RetryCancel,
     {{QMessageBox::Retry, MsgBox::IdRetry}, {QMessageBox::Cancel, MsgBox::IdCancel}},
     MsgBox::IdCancel},
};

} // namespace

// For each case and each of its buttons, a fresh box is shown, its full sorted button set is
// checked, that button is pressed and the returned Id compared; e.g. OkCancel runs twice,
// expecting IdOk and then IdCancel.
TEST(WidgetPresenter, ShowsEveryButtonSetAndReturnsThePressedButton) {
    for (const ButtonCase& c : kButtonCases) {
        SCOPED_TRACE(c.flags);
        QList<Button> expected;
        for (const auto& [button, result] : c.buttons)
            expected.append(button);
        // Sorted the same way as ButtonsOf, so the comparison ignores order.
        std::sort(expected.begin(), expected.end());
        for (const auto& [button, result] : c.buttons) {
            const int answer = ShowAndAnswer(c.flags, [&](QMessageBox& box) {
                EXPECT_EQ(ButtonsOf(box), expected);
                Press(box, button);
            });
            EXPECT_EQ(answer, result) << button;
        }
    }
}

// Each case runs twice, first with the Escape key and then with close(), giving twelve boxes in
// all.
TEST(WidgetPresenter, EscAndTheCloseBoxAnswerCancelOrTheHarmlessButton) {
    for (const ButtonCase& c : kButtonCases) {
        for (const bool closeBox : {false, true}) {
            SCOPED_TRACE(std::to_string(c.flags) + (closeBox ? " close box" : " Esc"));
            bool stayedOpen = false;
            const int answer = ShowAndAnswer(c.flags, [&](QMessageBox& box) {
                if (closeBox)
                    box.close();
                else
                    QTest::keyClick(&box, Qt::Key_Escape);
                // Read right after the key or close() while still inside the box's loop, to see
                // whether the box ignored it.
                stayedOpen = box.isVisible();
                // A box that stayed open is ended with the last listed button, e.g. Ignore for
                // AbortRetryIgnore, so the expected answer becomes that button's value.
                if (stayedOpen)
                    Press(box, c.buttons.last().first);
            });
            if (c.onEscape == 0) {
                EXPECT_TRUE(stayedOpen);
                EXPECT_EQ(answer, c.buttons.last().second);
            } else {
                EXPECT_FALSE(stayedOpen);
                EXPECT_EQ(answer, c.onEscape);
            }
        }
    }
}

TEST(WidgetPresenter, ShowsTheIconAndTheDefaultButtonOfTheFlags) {
    const struct {
        int flags;
        QMessageBox::Icon icon;
        Button defaultButton;
    } cases[] = {
        {MsgBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok},
        {MsgBox::IconError, QMessageBox::Critical, QMessageBox::Ok},
        {MsgBox::YesNo | MsgBox::IconQuestion, QMessageBox::Question, QMessageBox::Yes},
        {MsgBox::OkCancel | MsgBox::IconWarning, QMessageBox::Warning, QMessageBox::Ok},
        {MsgBox::IconInformation, QMessageBox::Information, QMessageBox::Ok},
        {MsgBox::YesNo | MsgBox::IconQuestion | MsgBox::DefaultButton2, QMessageBox::Question,
         QMessageBox::No},
        {MsgBox::YesNoCancel | MsgBox::IconQuestion | MsgBox::DefaultButton2, QMessageBox::Question,
         QMessageBox::No},
        {MsgBox::YesNoCancel | MsgBox::DefaultButton3, QMessageBox::NoIcon, QMessageBox::Cancel},
        {MsgBox::AbortRetryIgnore | MsgBox::DefaultButton2, QMessageBox::NoIcon,
         QMessageBox::Retry},
        // A default past the last button falls back to the first.
        {MsgBox::RetryCancel | MsgBox::DefaultButton3, QMessageBox::NoIcon, QMessageBox::Retry},
    };
    // Return must click the default button; comparing clickedButton with the expected default
    // checks that Enter and the shown default agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Button pressedByEnter = QMessageBox::NoButton;
        ShowAndAnswer(c.flags, [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.standardButton(box.defaultButton()), c.defaultButton);
            // Plain text format makes Qt show the text as given instead of reading markup in it.
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            QTest::keyClick(&box, Qt::Key_Return);
            pressedByEnter = box.standardButton(box.clickedButton());
        });
        EXPECT_EQ(pressedByEnter, c.defaultButton);
    }
}

// Qt's own button texts follow the language of the workstation once its translations are in.
TEST(WidgetPresenter, ButtonsSpeakTheLanguageOfTheLocale) {
    // `translated` is what InstallQtTranslations must report; US English expects false yet still
    // shows the untranslated English texts.
    const struct {
        QLocale locale;
        bool translated;
        QString yes, no, cancel;
    } cases[] = {
        {QLocale(QLocale::Italian, QLocale::Italy), true, QStringLiteral("Sì"),
         QStringLiteral("No"), QStringLiteral("Annulla")},
        {QLocale(QLocale::English, QLocale::UnitedStates), false, QStringLiteral("Yes"),
         QStringLiteral("No"), QStringLiteral("Cancel")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Each iteration gets its own translator, and a QTranslator removes itself from the
        // application when destroyed, so the Italian texts do not carry over into the English
        // case.
        QTranslator translator;
        EXPECT_EQ(QnApplication::InstallQtTranslations(translator, c.locale), c.translated);
        ShowAndAnswer(MsgBox::YesNoCancel, [&](QMessageBox& box) {
            const auto text = [&](Button button) {
                // The '&' mnemonic markers are stripped from Qt's texts; a missing button yields
                // an empty string, so the comparison fails instead of dereferencing null.
                return box.button(button) ? box.button(button)->text().remove(QLatin1Char('&'))
                                          : QString();
            };
            EXPECT_EQ(text(QMessageBox::Yes), c.yes);
            EXPECT_EQ(text(QMessageBox::No), c.no);
            EXPECT_EQ(text(QMessageBox::Cancel), c.cancel);
            Press(box, QMessageBox::Cancel);
        });
    }
}
