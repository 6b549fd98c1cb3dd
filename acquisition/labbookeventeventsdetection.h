/*
 * Declares the labbook entry for one channel's event statistics, which its creator fills through
 * public fields.
 */
#ifndef VX4_ACQUISITION_LABBOOKEVENTEVENTSDETECTION_H
#define VX4_ACQUISITION_LABBOOKEVENTEVENTSDETECTION_H

#include "acquisition/labbookevent.h"

// Event statistics of one channel.
class LabbookEventEventsDetection : public LabbookEvent {
public:
    explicit LabbookEventEventsDetection(int type);

    QString toText() override;
    QString toShortText() override;
    void normalizeUnits() override;

    int channel = 0; // counted from 1
    // The first text call normalizes these three in place, so set them before it.
    vx4cl::Measurement_t dwellTime;
    vx4cl::Measurement_t interEventTime;
    vx4cl::Measurement_t eventsRate;
};

#endif
