#ifndef VX4_ACQUISITION_LABBOOKEVENTWRITTENNOTE_H
#define VX4_ACQUISITION_LABBOOKEVENTWRITTENNOTE_H

#include "acquisition/labbookeventplaceholder.h"

// A note: typed by the user or written by the program itself.
class LabbookEventWrittenNote : public LabbookEventPlaceholder {
public:
    explicit LabbookEventWrittenNote(int type);

    QString toText() override;
    QString toShortText() override;

    QString note;
};

#endif
