/*
 * Lets Return or Enter pressed in a watched widget click a pulse button. Both filters pass each
 * event to clickOnEnter and then to QObject's own filter, which returns false, so the event goes
 * on to its target.
 */
#include "controls/pulsekeypressmanagers.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Clicks `button` on Return or Enter, after the spin box `watched` has
// interpreted its text. The event is never consumed.
void clickOnEnter(QPushButton *button, QObject *watched, QEvent *event) {
    // The type is tested before the cast below, which is valid just for key events; a null button
    // turns the filter into a no-op.
    if (event->type() != QEvent::KeyPress || button == nullptr) {
        return;
    }
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return;
    }
    if (auto *box = qobject_cast<QAbstractSpinBox *>(watched)) {
        box->interpretText();
    }
    // click() has no effect while the button is disabled.
    button->click();
}

} // namespace

InsertionPulseKeyPressManager::InsertionPulseKeyPressManager(QPushButton *button) : button_(button) {}

bool InsertionPulseKeyPressManager::eventFilter(QObject *watched, QEvent *event) {
    clickOnEnter(button_, watched, event);
    return QObject::eventFilter(watched, event);
}

ReferencePulseKeyPressManager::ReferencePulseKeyPressManager(QPushButton *button) : button_(button) {}

bool ReferencePulseKeyPressManager::eventFilter(QObject *watched, QEvent *event) {
    clickOnEnter(button_, watched, event);
    return QObject::eventFilter(watched, event);
}
