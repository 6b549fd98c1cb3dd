#ifndef VX4_ACQUISITION_LABBOOKEVENTPLACEHOLDER_H
#define VX4_ACQUISITION_LABBOOKEVENTPLACEHOLDER_H

#include "acquisition/labbookevent.h"

// A time reservation: Enter on an empty note line keeps its times for the
// note that follows.
class LabbookEventPlaceholder : public LabbookEvent {
public:
    explicit LabbookEventPlaceholder(int type);

    QString toText() override;
    QString toShortText() override;
};

#endif
