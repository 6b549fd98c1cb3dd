#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKPLUSKT03F_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKPLUSKT03F_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// VurkPlus on the KT03f chip, firmware 3: the KT03f board on the new frame,
// with the measured voltage offset in info registers 0 and 1.
class MessageDispatcher_VurkPlus_KT03f_FWV03 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkPlus_KT03f_FWV03(std::string deviceId);
    ~MessageDispatcher_VurkPlus_KT03f_FWV03() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board with earlier firmware, on the legacy frame (voltage zero 0x8000).
class MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00(std::string deviceId);
    ~MessageDispatcher_VurkPlus_Kt03f_LegacyVexa3_V00() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
