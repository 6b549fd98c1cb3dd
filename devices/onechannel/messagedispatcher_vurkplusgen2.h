#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKPLUSGEN2_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKPLUSGEN2_H

#include "devicelib/messagedispatcher.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// Second-generation VurkPlus board (KT03c chip, board 1) on the new frame:
// ±2000 mV in 0.0625 mV steps, eight rates, the measured voltage offset in
// info registers 0 and 1.
class MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01(std::string deviceId);
    ~MessageDispatcher_VurkPlus_Gen2_KT03c_PCBV01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
