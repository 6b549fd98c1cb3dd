#ifndef VX4_CONTROLS_COMPENSATIONKNOB_H
#define VX4_CONTROLS_COMPENSATIONKNOB_H

#include "widgets/lcddisplay.h"

#include <QString>
#include <QWidget>

#include <limits>

class QLabel;
class QwtDialSimpleNeedle;
class QwtKnob;

// The seven-segment read-out of a compensation: the value, "OFF" at the off
// value, "Err" above the error threshold.
class CompensationDisplay : public LcdDisplay {
public:
    // 5 digits when `wide`, else 4; 25 pixels high, 16 pixels per digit.
    CompensationDisplay(QWidget *parent, int decimals, bool wide);

    void showValue(double x);
    void setOffValue(double value) { offValue_ = value; }
    void setErrorThreshold(double value) { errorThreshold_ = value; }
    void setDecimals(int decimals) { decimals_ = decimals; }
    // What the display shows now.
    const QString &text() const { return text_; }

private:
    int decimals_;
    double offValue_ = std::numeric_limits<double>::lowest();
    double errorThreshold_ = std::numeric_limits<double>::max();
    QString text_;
};

// The control of a compensation value: a knob over [min, max] moving in equal
// steps, its title above, the display below, and a red needle marking the
// limit above which the display shows "Err" (such values are still
// reported). Every report of the knob first updates the display, then emits
// valueChanged.
class CompensationKnob : public QWidget {
    Q_OBJECT

public:
    CompensationKnob(QString title, double min, double max, int decimals, QWidget *parent = nullptr);
    ~CompensationKnob() override;

    // n total steps over the scale (at least one).
    void setSteps(int n);
    // The value snapped to the step grid and clamped to the scale; reported
    // when it changes.
    void setValue(double x);
    double value() const;
    // Reports the current value again.
    void emitValue();
    void setLimit(double x);
    double limit() const { return limit_; }
    void reconfigure(double min, double max, int decimals, int steps, double limit);

    double stepSize() const { return stepSize_; }
    const CompensationDisplay *display() const { return display_; }
    // Where the needle points, in degrees (0 east, counter-clockwise).
    double needleDirection() const;

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onKnobValueChanged(double value);
    // The scale's extent outside the knob, rounded up.
    int scaleExtent() const;

    int decimals_;
    QwtKnob *knob_;
    double stepSize_ = 1.0;
    QwtDialSimpleNeedle *needle_;
    double limit_ = 0.0;
    QLabel *titleLabel_;
    CompensationDisplay *display_;
    int titleGap_;
};

#endif
