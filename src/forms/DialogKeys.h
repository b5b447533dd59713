#pragma once

#include <QList>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// The keyboard of the suite's dialogs, as on Windows: Enter presses the default button and no
// other (a button does not become the default by taking the focus), Esc presses the cancel
// button, the focus starts in the content and Tab walks it before the button bar.
namespace DialogKeys {

// Takes the automatic default role from every push button below root.
void KeepDefaultFixed(QWidget* root);

// Tab visits the widgets one after the other, in the order given. Tab order is a ring: a
// button bar chained this way follows the content and leads back to its first control.
void ChainInTabOrder(const QList<QWidget*>& widgets);

// The first control below area and outside skipped, in tab order, that Tab can reach now or
// once the window is shown; nullptr when there is none.
QWidget* FirstTabStop(QWidget* area, const QWidget* skipped = nullptr);

// Esc presses the cancel button when it can be pressed, and does nothing else; true when the
// event was Esc (it is then used up).
bool PressCancelOnEscape(QKeyEvent* event, QAbstractButton* cancel);

} // namespace DialogKeys
