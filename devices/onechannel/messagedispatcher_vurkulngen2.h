#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKULNGEN2_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKULNGEN2_H

#include "devicelib/messagedispatcher.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// Second-generation VurkULN board (KT03c chip, PCB 0.6): the Gen2 board with
// four current ranges and ±700 mV.
class MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06(std::string deviceId);
    ~MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board on PCB 0.67 with firmware 3: a "Sine" protocol (Vhold,
// Vsine, Frequency) in a 73-byte command.
class MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03(std::string deviceId);
    ~MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
