/*
 * Gives the number display its fixed look at construction.
 */
#include "widgets/lcddisplay.h"

LcdDisplay::LcdDisplay(QWidget *parent) : QLCDNumber(parent) {
    setStyleSheet("QWidget{color: yellow; background-color: black;} QWidget:disabled{color: silver;}");
    setFrameShadow(QFrame::Plain);
    setSegmentStyle(QLCDNumber::Flat);
    // The point is drawn between two digits and takes no position of its own: "12.34" needs four
    // digits.
    setSmallDecimalPoint(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}
