/*
 * Copies an action's text, enabled state, visible state and tooltip onto a button once when bound
 * and again on each changed signal, and turns the button's clicks into triggers.
 */
#include "forms/ActionBinding.h"

#include <QAbstractButton>
#include <QAction>

void BindButtonToAction(QAbstractButton* button, QAction* action) {
    const auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
        // A tooltip that is empty, or only repeats the text, is not copied, so the button keeps
        // its own.
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text())
            button->setToolTip(action->toolTip());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}
