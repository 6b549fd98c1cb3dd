#ifndef VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBE_H
#define VX4_DEVICES_TWOFOUR_MESSAGEDISPATCHER_QUIBE_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// Four-channel Quibe amplifier: four current ranges from ±200 pA to ±200 nA
// on one range field, seven rates, the standard catalogue, a 51-byte command.
class MessageDispatcher_Quibe_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Quibe_V01(std::string deviceId);
    ~MessageDispatcher_Quibe_V01() override = default;

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The legacy board: the same tables in the legacy frame, without measured
// voltage offsets; a raw voltage word of 0x2000 is 0 V.
class MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05(std::string deviceId);
    ~MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
