#ifndef VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKHCGEN2_H
#define VX4_DEVICES_ONECHANNEL_MESSAGEDISPATCHER_VURKHCGEN2_H

#include "devicelib/messagedispatcher.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// Second-generation high-current Vurk board (KT09a chip, board 1): the Gen2
// board with ranges from ±20 nA to ±20 µA, coded rates, no zap and no
// denoiser.
class MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01(std::string deviceId);
    ~MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

} // namespace vx4CommLib

#endif
