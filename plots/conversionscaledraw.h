#ifndef VX4_PLOTS_CONVERSIONSCALEDRAW_H
#define VX4_PLOTS_CONVERSIONSCALEDRAW_H

#include <qwt_scale_draw.h>

// Scale draw whose tick labels show the axis value times a factor, so that an
// axis kept in seconds can be labelled in ms, us and so on.
class ConversionScaleDraw : public QwtScaleDraw {
public:
    ConversionScaleDraw() = default;

    double factor() const { return conversionFactor; }
    // Changes the factor and drops the labels drawn with the old one.
    void setFactor(double factor);

    QwtText label(double value) const override;

private:
    double conversionFactor = 1.0;
};

#endif
