#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKLIGHTGEN2_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKLIGHTGEN2_H

#include "devicelib/messagedispatcher.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// Second-generation VurkLight board (KT03c chip, board 1): the Gen2 board
// with two current ranges, ±500 mV and the voltage command filter.
class MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01(std::string deviceId);
    ~MessageDispatcher_VurkLight_Gen2_KT03c_PCBV01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board on the ULN 0.67 PCB: its own filter option 0, check range,
// offset step, voltage-range field and template.
class MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067(std::string deviceId);
    ~MessageDispatcher_VurkLight_Gen2_KT03c_PCBULNV067() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
