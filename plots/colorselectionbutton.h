#ifndef VX4_PLOTS_COLORSELECTIONBUTTON_H
#define VX4_PLOTS_COLORSELECTIONBUTTON_H

#include <QColor>
#include <QPushButton>

// A flat button 50 pixels wide filled with one colour (white at first).
class ColorSelectionButton : public QPushButton {
public:
    explicit ColorSelectionButton(QWidget *parent);

    void setColor(const QColor &color);
    QColor color() const;
};

#endif
