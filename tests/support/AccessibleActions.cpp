/*
 * Runs accessibility actions on widgets. Do fires a named action only when the widget's action
 * interface lists it, and Press calls Do on a button and then watches its clicked signal to learn
 * that the press went through.
 */
#include "AccessibleActions.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QWidget>

namespace AccessibleActions {

bool Do(QWidget* widget, const QString& action) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || !accessible->actionInterface() ||
        !accessible->actionInterface()->actionNames().contains(action))
        return false;
    accessible->actionInterface()->doAction(action);
    return true;
}

bool Press(QWidget* button) {
    auto* pressable = qobject_cast<QAbstractButton*>(button);
    if (!pressable)
        return false;
    QSignalSpy clicked(pressable, &QAbstractButton::clicked);
    // The spy is connected before the action runs, so a click emitted during doAction is already
    // counted and the two-second wait is skipped.
    return Do(button, QAccessibleActionInterface::pressAction()) &&
           (clicked.count() > 0 || clicked.wait(2000));
}

} // namespace AccessibleActions
