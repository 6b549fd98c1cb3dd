/*
 * Applies the factor to label texts only; tick positions stay in axis units.
 */
#include "plots/conversionscaledraw.h"

void ConversionScaleDraw::setFactor(double factor) {
    conversionFactor = factor;
    invalidateCache();
}

QwtText ConversionScaleDraw::label(double value) const {
    return QwtScaleDraw::label(value * conversionFactor);
}
