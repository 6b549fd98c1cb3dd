/*
 * Implements a two-state switch as a label that swaps between two images loaded at construction. A
 * mouse press goes through click() to click(bool), which stores the state, redraws and then emits;
 * setChecked() does the same without the signal.
 */
#include "widgets/activationbutton.h"

#include "widgets/sharedimages.h"

#include <QMouseEvent>

namespace {

QPixmap switchImage(const char *path) {
    return vx4::sharedPixmap(QString::fromLatin1(path), 20);
}

} // namespace

ActivationButton::ActivationButton(QWidget *parent)
    : QLabel(parent), onImage_(switchImage(":/imgs/activation button on.png")),
      offImage_(switchImage(":/imgs/activation button off.png")) {
    setPixmap(offImage_);
    setFixedSize(offImage_.size());
}

void ActivationButton::click() {
    click(!checked_);
}

void ActivationButton::click(bool flag) {
    setChecked(flag);
    // Emitted last, so a slot that calls isChecked() sees the new state.
    emit clicked(flag);
}

void ActivationButton::setChecked(bool flag) {
    checked_ = flag;
    showState();
}

bool ActivationButton::isChecked() const {
    return checked_;
}

void ActivationButton::mousePressEvent(QMouseEvent *event) {
    // Handled here and not passed on to the label.
    event->accept();
    click();
}

void ActivationButton::showState() {
    setPixmap(checked_ ? onImage_ : offImage_);
}
