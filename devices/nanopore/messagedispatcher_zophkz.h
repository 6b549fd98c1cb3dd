#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHKZ_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHKZ_H

#include "devices/nanopore/messagedispatcher_zoph.h"

#include <string>

namespace vx4CommLib {

// Kz board, first version: the reader with one LED, the ±700 mV range only
// and a ±1250 mV voltage reference in a 52-byte message.
class MessageDispatcher_Zoph_Kz_V01 : public MessageDispatcher_Zoph {
public:
    explicit MessageDispatcher_Zoph_Kz_V01(std::string deviceId);
    ~MessageDispatcher_Zoph_Kz_V01() override = default;
};

// Kz board, second version: the reader with one LED, on at start.
class MessageDispatcher_Zoph_Kz_V02 : public MessageDispatcher_Zoph {
public:
    explicit MessageDispatcher_Zoph_Kz_V02(std::string deviceId);
    ~MessageDispatcher_Zoph_Kz_V02() override = default;
};

} // namespace vx4CommLib

#endif
