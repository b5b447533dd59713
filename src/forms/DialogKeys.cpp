/*
 * Sets up a dialog's keyboard through separate functions that share no state, each working only on
 * the widgets or event passed to it.
 */
#include "forms/DialogKeys.h"

#include <QKeyEvent>
#include <QPushButton>

namespace DialogKeys {

void KeepDefaultFixed(QWidget* root) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

void ChainInTabOrder(const QList<QWidget*>& widgets) {
    // Each step links one pair: {a, b, c} sets a before b, then b before c.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

QWidget* FirstTabStop(QWidget* area, const QWidget* skipped) {
    QWidget* window = area->window();
    // Walks the window's focus chain once, starting after the window itself, and stops when the
    // chain comes back round to it.
    for (QWidget* widget = window->nextInFocusChain(); widget != window;
         widget = widget->nextInFocusChain()) {
        const bool inArea = widget == area || area->isAncestorOf(widget);
        const bool isSkipped = skipped && (widget == skipped || skipped->isAncestorOf(widget));
        if (inArea && !isSkipped && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            widget->isVisibleTo(window))
            return widget;
    }
    return nullptr;
}

bool PressCancelOnEscape(QKeyEvent* event, QAbstractButton* cancel) {
    if (!event->matches(QKeySequence::Cancel))
        return false;
    // Esc is accepted even when the cancel button is missing, disabled or hidden, so it never
    // reaches any other handling.
    event->accept();
    if (cancel && cancel->isEnabled() && cancel->isVisible())
        cancel->click();
    return true;
}

} // namespace DialogKeys
