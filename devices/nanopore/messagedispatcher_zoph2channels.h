#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPH2CHANNELS_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPH2CHANNELS_H

#include "devices/nanopore/messagedispatcher_zoph.h"

#include <cstdint>
#include <string>

namespace vx4CommLib {

// Two-channel reader (V01 with the common-mode board): two current channels
// on one range field, per-channel stimulus, compensation, zap and voltage
// offsets, a ±1800 mV voltage reference sent negated whose zero the EEPROM
// calibration word shifts, the "Sinusoid" protocol and the "Differential
// current" switch, in a 60-byte message.
class MessageDispatcher_Zoph_2Channels_V01_vcm : public MessageDispatcher_Zoph {
public:
    explicit MessageDispatcher_Zoph_2Channels_V01_vcm(std::string deviceId);
    ~MessageDispatcher_Zoph_2Channels_V01_vcm() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void buildVoltageReferenceCoders(int16_t calibrationWord) override;
};

// V01: the template's byte 1 bit 5 set and byte 5 clear.
class MessageDispatcher_Zoph_2Channels_V01 : public MessageDispatcher_Zoph_2Channels_V01_vcm {
public:
    explicit MessageDispatcher_Zoph_2Channels_V01(std::string deviceId);
    ~MessageDispatcher_Zoph_2Channels_V01() override = default;
};

// V02: a range field per channel and automatic current ranging.
class MessageDispatcher_Zoph_2Channels_V02 : public MessageDispatcher_Zoph_2Channels_V01 {
public:
    explicit MessageDispatcher_Zoph_2Channels_V02(std::string deviceId);
    ~MessageDispatcher_Zoph_2Channels_V02() override = default;
};

// V03: a 62-byte message, no Sinusoid and no switch, a "Duty cycle" value.
class MessageDispatcher_Zoph_2Channels_V03 : public MessageDispatcher_Zoph_2Channels_V02 {
public:
    explicit MessageDispatcher_Zoph_2Channels_V03(std::string deviceId);
    ~MessageDispatcher_Zoph_2Channels_V03() override = default;

    bool checkProtocolValidity(std::string &message) override;
};

} // namespace vx4CommLib

#endif
