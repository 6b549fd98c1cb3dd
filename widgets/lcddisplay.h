#ifndef VX4_APP_WIDGETS_LCDDISPLAY_H
#define VX4_APP_WIDGETS_LCDDISPLAY_H

#include <QLCDNumber>

// Seven-segment read-out, yellow on black (silver when disabled), flat
// segments, small decimal point, fixed height.
class LcdDisplay : public QLCDNumber {
public:
    explicit LcdDisplay(QWidget *parent = nullptr);
};

#endif
