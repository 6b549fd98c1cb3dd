#ifndef VX4_ACQUISITION_LABBOOKEVENTIVGRAPH_H
#define VX4_ACQUISITION_LABBOOKEVENTIVGRAPH_H

#include "acquisition/labbookevent.h"

// The linear fit of an I/V graph on one channel.
class LabbookEventIVGraph : public LabbookEvent {
public:
    explicit LabbookEventIVGraph(int type);

    QString toText() override;
    QString toShortText() override;
    void normalizeUnits() override;

    int channel = 0; // counted from 1
    vx4cl::Measurement_t reversePotential;
    bool reversePotentialValid = false; // false prints the potential as "-"
    vx4cl::Measurement_t currentOffset;
    vx4cl::Measurement_t conductance;
};

#endif
