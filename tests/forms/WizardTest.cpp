/*
 * Tests TQnWizardPaths and the TfmQnWizard navigator. ProbeWizard fills pcMain with label pages
 * and overrides two handlers: pcMainChanging runs before a switch and can refuse, throw or change
 * the active path, while pcMainChange runs after the switch and can throw; counters record both. A
 * path is a named, semicolon-separated list of page indices; SetActivePath chooses one, and
 * Next/Prior step through it with PathPos holding the position in the list. StateOf captures the
 * enabled states of Ok, Next and Prior for one comparison, and ScriptedPresenter captures the
 * messages shown when a handler throws.
 */
#include "ScriptedPresenter.h"
#include "forms/ErrorDisplay.h"
#include "forms/QnFWizard.h"
#include "foundation/QnExceptions.h"
#include "foundation/QnMessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A wizard with plain pages whose change handlers can refuse or fail on request.
class ProbeWizard : public TfmQnWizard {
public:
    // Pages are added in order, so a page's index in pcMain equals the number used in a path list.
    explicit ProbeWizard(int pages) {
        for (int i = 0; i < pages; ++i)
            pcMain->addWidget(new QLabel(QStringLiteral("page %1").arg(i)));
    }
    bool refuse = false;
    bool failChanging = false;
    bool failChange = false;
    int changingCalls = 0;
    int changeCalls = 0;
    // When non-empty, pcMainChanging switches to this path before the change is allowed.
    QString switchPathOnLeave;

protected:
    // The count comes first and the throw before allowChange is set, so a failing call still
    // counts and leaves allowChange as the wizard passed it.
    void pcMainChanging(bool& allowChange) override {
        ++changingCalls;
        if (failChanging)
            throw EQnError(QStringLiteral("changing failed"), 1);
        if (!switchPathOnLeave.isEmpty())
            SetActivePath(switchPathOnLeave);
        allowChange = !refuse;
    }
    void pcMainChange() override {
        ++changeCalls;
        if (failChange)
            throw EQnError(QStringLiteral("change failed"), 1);
    }
};

struct Buttons {
    bool ok, next, prior;
    // The defaulted == compares all three flags.
    bool operator==(const Buttons&) const = default;
};

Buttons StateOf(const TfmQnWizard& w) {
    return {w.buOk->isEnabled(), w.buNext->isEnabled(), w.buPrior->isEnabled()};
}

// Lets gtest print a Buttons value in failure messages.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "ok=" << b.ok << " next=" << b.next << " prior=" << b.prior;
}

} // namespace

// Names and lists are stored trimmed and in upper case, and Entries comes back sorted by name
// (UPDFS before UPWWW). Lookup ignores case but not spaces, so " UPWWW" finds nothing.
// SplitPageList replaces the target's old contents and keeps blanks and empty pieces: "0;1;" gives
// three parts, and "" gives one empty part.
TEST(WizardPaths, StoresTrimmedUpperCaseEntriesAndSplitsWithoutTrimming) {
    TQnWizardPaths paths;
    paths.AddPath(QStringLiteral("  upWww "), QStringLiteral(" 0;1;2 "));
    paths.AddPath(QStringLiteral("UPDFS"), QStringLiteral("0;1;2;7;8"));
    EXPECT_EQ(paths.Entries(),
              (QStringList{QStringLiteral("UPDFS=0;1;2;7;8"), QStringLiteral("UPWWW=0;1;2")}));
    EXPECT_EQ(paths.GetPageList(QStringLiteral("upwww")), QStringLiteral("0;1;2"));
    EXPECT_EQ(paths.GetPageList(QStringLiteral(" UPWWW")), QString());
    EXPECT_EQ(paths.GetPageList(QStringLiteral("none")), QString());

    struct Case {
        const char* list;
        QStringList parts;
    };
    const Case cases[] = {
        {"0;1;2", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}},
        {"0;1;", {QStringLiteral("0"), QStringLiteral("1"), QString()}},
        {"", {QString()}},
        {" 1 ; 2", {QStringLiteral(" 1 "), QStringLiteral(" 2")}},
    };
    for (const Case& c : cases) {
        QStringList target{QStringLiteral("old")};
        paths.SplitPageList(QString::fromUtf8(c.list), target);
        EXPECT_EQ(target, c.parts) << c.list;
    }
    paths.ClearPaths();
    EXPECT_TRUE(paths.Entries().isEmpty());
}

// Going to the page already shown returns false and calls neither handler. A refusal keeps index 2
// and leaves pcMainChange uncalled.
TEST(Wizard, GotoPageSkipsTheShownPageAndHonoursARefusal) {
    ProbeWizard wizard(3);
    EXPECT_FALSE(wizard.GotoPage(0));
    EXPECT_EQ(wizard.changingCalls + wizard.changeCalls, 0);
    EXPECT_TRUE(wizard.GotoPage(2));
    EXPECT_EQ(wizard.pcMain->currentIndex(), 2);
    EXPECT_EQ(wizard.changeCalls, 1);
    wizard.refuse = true;
    EXPECT_FALSE(wizard.GotoPage(1));
    EXPECT_EQ(wizard.pcMain->currentIndex(), 2);
    EXPECT_EQ(wizard.changeCalls, 1);
}

// Path 0;1;2;7;8 over nine pages. On its first page only Next is enabled; four Next clicks reach
// page 8 with PathPos 4, where Ok and Prior are enabled and Next is not.
TEST(Wizard, WalksAPathForwardAndBack) {
    ProbeWizard wizard(9);
    wizard.Paths.AddPath(QStringLiteral("UPDFS"), QStringLiteral("0;1;2;7;8"));
    wizard.SetActivePath(QStringLiteral("updfs"));
    EXPECT_EQ(wizard.ActivePath, QStringLiteral("UPDFS"));
    wizard.UpdateNavigator();
    EXPECT_EQ(StateOf(wizard), (Buttons{false, true, false}));

    for (int page : {1, 2, 7, 8}) {
        QTest::mouseClick(wizard.buNext, Qt::LeftButton);
        EXPECT_EQ(wizard.pcMain->currentIndex(), page);
    }
    EXPECT_EQ(wizard.PathPos, 4);
    EXPECT_EQ(StateOf(wizard), (Buttons{true, false, true}));

    QTest::mouseClick(wizard.buPrior, Qt::LeftButton);
    QTest::mouseClick(wizard.buPrior, Qt::LeftButton);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 2);
    EXPECT_EQ(wizard.PathPos, 2);
    // NavigatorClick with buNext acts like a click on the button: from position 2 it moves to page
    // 7 and position 3.
    wizard.NavigatorClick(wizard.buNext);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 7);
    EXPECT_EQ(wizard.PathPos, 3);

    // The same name in another case changes nothing.
    wizard.SetActivePath(QStringLiteral("UpDfS"));
    EXPECT_EQ(wizard.PathPos, 3);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 7);
}

TEST(Wizard, ARefusedOrFailedStepKeepsPositionAndButtons) {
    ScriptedPresenter presenter;
    ProbeWizard wizard(4);
    wizard.Paths.AddPath(QStringLiteral("P"), QStringLiteral("0;1;2;3"));
    wizard.SetActivePath(QStringLiteral("P"));
    wizard.NavigatorClick(wizard.buNext);
    // Taken after one step, at position 1 of four, where Prior and Next are both in play.
    const Buttons before = StateOf(wizard);

    wizard.refuse = true;
    QTest::mouseClick(wizard.buNext, Qt::LeftButton);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);
    EXPECT_EQ(wizard.PathPos, 1);
    EXPECT_EQ(StateOf(wizard), before);
    wizard.refuse = false;

    // A failing changing handler: the page stays, the error is shown once.
    wizard.failChanging = true;
    QTest::mouseClick(wizard.buNext, Qt::LeftButton);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);
    EXPECT_EQ(wizard.PathPos, 1);
    // Exactly one message, with the exception's text and the error icon flag.
    EXPECT_EQ(presenter.Texts(), QStringList{QStringLiteral("changing failed")});
    EXPECT_EQ(presenter.Messages().last().flags, MsgBox::IconError);
    wizard.failChanging = false;

    // A failing changed handler: the new page is shown, the position and buttons are not updated.
    wizard.buPrior->setEnabled(false);
    wizard.failChange = true;
    QTest::mouseClick(wizard.buNext, Qt::LeftButton);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 2);
    EXPECT_EQ(wizard.PathPos, 1);
    EXPECT_FALSE(wizard.buPrior->isEnabled());
}

// The missing path raises EQnInternalError with an Italian message naming it, while ActivePath and
// PathPos keep their values from path A.
TEST(Wizard, UnknownPathRaisesAndKeepsTheOldState) {
    ProbeWizard wizard(3);
    wizard.Paths.AddPath(QStringLiteral("A"), QStringLiteral("0;1;2"));
    wizard.SetActivePath(QStringLiteral("A"));
    wizard.NavigatorClick(wizard.buNext);
    try {
        wizard.SetActivePath(QStringLiteral("Nope"));
        FAIL() << "no error";
    } catch (const EQnInternalError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Wizard: Il percorso specificato (Nope) non esiste"));
    }
    EXPECT_EQ(wizard.ActivePath, QStringLiteral("A"));
    EXPECT_EQ(wizard.PathPos, 1);
}

// Leaving page 0 of A, the handler switches to B, but Next still lands on page 1, the target read
// from A; B also has page 1 at position 1. The next Next follows B to page 5.
TEST(Wizard, TheTargetIsReadBeforeAHandlerSwitchesThePath) {
    ProbeWizard wizard(6);
    wizard.Paths.AddPath(QStringLiteral("A"), QStringLiteral("0;1;2;3"));
    wizard.Paths.AddPath(QStringLiteral("B"), QStringLiteral("0;1;5"));
    wizard.SetActivePath(QStringLiteral("A"));
    wizard.switchPathOnLeave = QStringLiteral("B");
    wizard.NavigatorClick(wizard.buNext);
    EXPECT_EQ(wizard.ActivePath, QStringLiteral("B"));
    EXPECT_EQ(wizard.pcMain->currentIndex(), 1);
    EXPECT_EQ(wizard.PathPos, 1);
    wizard.NavigatorClick(wizard.buNext);
    EXPECT_EQ(wizard.pcMain->currentIndex(), 5);
}

// With no pages all three buttons are off. Without a path, pages are walked in pcMain order: on
// page 1 of 3 Prior and Next are on, and on the last page Ok replaces Next.
TEST(Wizard, WithoutPathOrPages) {
    ProbeWizard empty(0);
    empty.UpdateNavigator();
    EXPECT_EQ(StateOf(empty), (Buttons{false, false, false}));

    ProbeWizard plain(3);
    plain.show();
    EXPECT_EQ(plain.pcMain->currentIndex(), 0);
    plain.NavigatorClick(plain.buNext);
    EXPECT_EQ(plain.pcMain->currentIndex(), 1);
    EXPECT_EQ(StateOf(plain), (Buttons{false, true, true}));
    plain.NavigatorClick(plain.buNext);
    EXPECT_EQ(StateOf(plain), (Buttons{true, false, true}));
}

// Checks the Italian captions and that x positions increase from Cancel through Prior and Next to
// Finish.
TEST(Wizard, ButtonsSitLeftToRightAsCancelPriorNextFinish) {
    ProbeWizard wizard(2);
    wizard.show();
    EXPECT_EQ(wizard.buOk->text(), QStringLiteral("Fine"));
    EXPECT_EQ(wizard.buCancel->text(), QStringLiteral("Annulla"));
    EXPECT_LT(wizard.buCancel->x(), wizard.buPrior->x());
    EXPECT_LT(wizard.buPrior->x(), wizard.buNext->x());
    EXPECT_LT(wizard.buNext->x(), wizard.buOk->x());
}

// RunHandler shows a thrown EQnError's text with the error icon, but lets EAbort pass without any
// message.
TEST(ErrorDisplay, ShowsMessagesButNotTheSilentAbort) {
    ScriptedPresenter presenter;
    RunHandler([] { throw EAbort(); });
    EXPECT_TRUE(presenter.Messages().isEmpty());
    RunHandler([] { throw EQnError(QStringLiteral("Qualcosa non va"), 0); });
    ASSERT_EQ(presenter.Messages().size(), 1);
    EXPECT_EQ(presenter.Messages()[0].text, QStringLiteral("Qualcosa non va"));
    EXPECT_EQ(presenter.Messages()[0].flags, MsgBox::IconError);
}
