#ifndef VX4_ACQUISITION_LABBOOKEVENTMEMBRANEMONITOR_H
#define VX4_ACQUISITION_LABBOOKEVENTMEMBRANEMONITOR_H

#include "acquisition/labbookevent.h"

// The membrane monitor switched a channel off.
class LabbookEventMembraneMonitor : public LabbookEvent {
public:
    explicit LabbookEventMembraneMonitor(int type);

    QString toText() override;
    QString toShortText() override;

    int channel = 0; // counted from 1
};

#endif
