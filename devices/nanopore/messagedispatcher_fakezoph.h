#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_FAKEZOPH_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_FAKEZOPH_H

#include "devices/common/demonstrationdevice.h"
#include "devices/nanopore/messagedispatcher_zoph.h"
#include "devices/nanopore/messagedispatcher_zophhc.h"

#include <string>

namespace vx4CommLib {

// The nanopore reader without hardware: the identifier "Zoph Demo" (and a
// USB device whose EEPROM holds its identity) connects it, and it delivers
// no sample. Nothing drains its command ring.
class MessageDispatcher_fake_Zoph : public DemonstrationDevice<MessageDispatcher_Zoph> {
public:
    using DemonstrationDevice::DemonstrationDevice;
};

} // namespace vx4CommLib

// The high-current reader without hardware; only its type code builds it.
// Its four nominal rates stay the model's (1.5 to 25 kHz) beside the real
// rates 1.25 to 20 kHz.
class MessageDispatcher_fake_Zoph_HC
    : public vx4CommLib::DemonstrationDevice<vx4CommLib::MessageDispatcher_Zoph_HC_V02> {
public:
    using DemonstrationDevice::DemonstrationDevice;
};

#endif
