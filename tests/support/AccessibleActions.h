#pragma once

#include <QString>

class QWidget;

// Drives widgets the way a screen reader does: through their accessibility interface, not
// with mouse or keys.
namespace AccessibleActions {

// Runs the named action (QAccessibleActionInterface::pressAction(), toggleAction(),
// setFocusAction(), ...); false when the widget does not offer it.
bool Do(QWidget* widget, const QString& action);

// Presses a button and waits until the press has gone through (the press is animated).
bool Press(QWidget* button);

} // namespace AccessibleActions
