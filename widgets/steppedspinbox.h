#ifndef VX4_APP_WIDGETS_STEPPEDSPINBOX_H
#define VX4_APP_WIDGETS_STEPPEDSPINBOX_H

#include "devicelib/measurement.h"

#include <QDoubleSpinBox>
#include <QLocale>

// A double spin box bound to a device range: limits, step and decimals come
// from the range, the value always lies on the grid of whole steps counted
// from zero, and the value is handed out with the range's prefix and unit.
// Changing to a range with another prefix keeps the physical quantity.
//
// A range whose step is not above zero has no grid: any value inside the
// limits is accepted and the arrows leave the value where it is.
//
// Users connect the standard signals (valueChanged, editingFinished).
class SteppedSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit SteppedSpinBox(QWidget *parent = nullptr);

    // mode 0: limits [min, max]; 1: [0, max]; 2: [-(max - min), max - min];
    // any other mode keeps the current limits.
    void setMeasurementRange(vx4cl::RangedMeasurement_t range, int mode);
    vx4cl::Measurement_t getValue();
    int getRangePrefix() const;

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    void stepBy(int steps) override;

private:
    // The number in a typed text, prefix and suffix removed.
    bool parse(const QString &text, double &value) const;

    QLocale locale_;
    vx4cl::RangedMeasurement_t range_;
    vx4cl::Measurement_t value_;
};

#endif
