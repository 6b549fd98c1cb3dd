#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPE_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPE_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// The sixteen-channel amplifier run by an Artix7 FPGA: four current ranges
// on one field, seven rates, a ±1250 mV reference sent negated, measured
// offsets and the front-end reset denoiser, on one interface (A).
class MessageDispatcher_Sarpe_Artix7_PCBV01_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Sarpe_Artix7_PCBV01_V01(std::string deviceId);

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The same board on the later firmware: a 123-byte command with 16-bit
// voltage fields of 0.0625 mV and offsets measured in the same unit.
class MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01 : public MessageDispatcher_Sarpe_Artix7_PCBV01_V01 {
public:
    explicit MessageDispatcher_Sarpe_Artix7_PCBV01_fwV01(std::string deviceId);
};

// The board's legacy firmware: the legacy frame on interface B, no voltage
// reference and no measured offsets.
class MessageDispatcher_Sarpe_LegacyVexa3_V00 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Sarpe_LegacyVexa3_V00(std::string deviceId);

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// The Nox board: the legacy Sarpe board's sheet with per-channel offsets of
// ±15000 mV in 16-bit fields, a 100-byte command that moves every protocol
// field, and 100 Hz or 10 kHz stimulus filters. Its initial settings,
// protocol check and denoiser are the legacy Sarpe board's.
class MessageDispatcher_SarpNox_LegacyVexa3_V01 : public MessageDispatcher_Sarpe_LegacyVexa3_V00 {
public:
    explicit MessageDispatcher_SarpNox_LegacyVexa3_V01(std::string deviceId);
};

} // namespace vx4CommLib

#endif
