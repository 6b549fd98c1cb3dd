#ifndef VX4_ACQUISITION_LABBOOKEVENTRCESTIMATION_H
#define VX4_ACQUISITION_LABBOOKEVENTRCESTIMATION_H

#include "acquisition/labbookevent.h"

// Resistance and capacitance estimated on one channel. A negative or NaN
// value means the estimate failed and is printed as "-".
class LabbookEventRCEstimation : public LabbookEvent {
public:
    explicit LabbookEventRCEstimation(int type);

    QString toText() override;
    QString toShortText() override;
    void normalizeUnits() override;

    int channel = 0; // counted from 1
    vx4cl::Measurement_t capacitance;
    vx4cl::Measurement_t resistance;
};

#endif
