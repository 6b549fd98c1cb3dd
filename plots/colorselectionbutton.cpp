/*
 * Keeps the colour only in the widget's own palette, under the Button role, so color() reads back
 * the same entry that setColor() wrote for painting.
 */
#include "plots/colorselectionbutton.h"

#include <QPalette>

ColorSelectionButton::ColorSelectionButton(QWidget *parent) : QPushButton(parent) {
    setFlat(true);
    setFixedWidth(50);
    setAutoFillBackground(true);
    setColor(Qt::white);
}

void ColorSelectionButton::setColor(const QColor &color) {
    QPalette colors = palette();
    colors.setBrush(QPalette::Button, QBrush(color, Qt::SolidPattern));
    setPalette(colors);
    update();
}

QColor ColorSelectionButton::color() const {
    return palette().color(QPalette::Button);
}
