#pragma once

class QAbstractButton;
class QAction;

// Binds a button to an action the way the original forms did: the button shows the
// action's text and follows its enabled and visible state, and a click triggers it.
void BindButtonToAction(QAbstractButton* button, QAction* action);
