/*
 * Declares the labbook entry for one channel's noise figures.
 */
#ifndef VX4_ACQUISITION_LABBOOKEVENTNOISEREPORT_H
#define VX4_ACQUISITION_LABBOOKEVENTNOISEREPORT_H

#include "acquisition/labbookevent.h"

// Mean and rms current of one channel.
class LabbookEventNoiseReport : public LabbookEvent {
public:
    explicit LabbookEventNoiseReport(int type);

    QString toText() override;
    QString toShortText() override;
    void normalizeUnits() override;

    int channel = 0; // counted from 1
    // Both currents are normalized in place by the first text call, so set them before it.
    vx4cl::Measurement_t meanCurrent;
    vx4cl::Measurement_t currentRms;
};

#endif
