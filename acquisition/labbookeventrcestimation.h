#ifndef VX4_ACQUISITION_LABBOOKEVENTRCESTIMATION_H
#define VX4_ACQUISITION_LABBOOKEVENTRCESTIMATION_H

#include "acquisition/labbookevent.h"

// Resistance and capacitance estimated on one channel. A negative or NaN
// value means the estimate failed and is printed as "-"; an estimate from
// clipped current is printed as "saturated", without a number.
class LabbookEventRCEstimation : public LabbookEvent {
public:
    explicit LabbookEventRCEstimation(int type);

    QString toText() override;
    QString toShortText() override;
    void normalizeUnits() override;

    int channel = 0; // counted from 1
    vx4cl::Measurement_t capacitance;
    vx4cl::Measurement_t resistance;
    bool capacitanceSaturated = false;
    bool resistanceSaturated = false;

private:
    // The long (`full`) or short form of one estimate.
    static QString estimateText(const vx4cl::Measurement_t &estimate, bool saturated, bool full);
};

#endif
