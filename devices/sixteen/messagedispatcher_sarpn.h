#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPN_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPN_H

#include "devicelib/messagedispatcher.h"
#include "devices/sixteen/sixteenwasher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// What the standard sixteen-channel boards share (Sarpn and its variants,
// the KT08a board): the washer of the partner instrument, the serial
// temperature controller's limits (-10 to 60 °C), the standard ±500 mV
// protocol check and the settings sent after connecting: the multi-channel
// initial settings, then the washer's reset-error, status and speeds requests.
class MessageDispatcher_SarpnBoard : public MessageDispatcher {
public:
    explicit MessageDispatcher_SarpnBoard(std::string deviceId);

    ErrorCodes_t resetWasherError() override;
    ErrorCodes_t setWasherPresetSpeeds(std::vector<int8_t> speedValues) override;
    ErrorCodes_t startWasher(uint16_t speedValue) override;
    ErrorCodes_t updateWasherStatus() override;
    ErrorCodes_t updateWasherPresetSpeeds() override;
    ErrorCodes_t getTemperatureControllerRange(int32_t &minTemperature, int32_t &maxTemperature) override;
    ErrorCodes_t getWasherSpeedRange(RangedMeasurement_t &range) override;
    ErrorCodes_t getWasherStatus(int &status, int &error) override;
    ErrorCodes_t getWasherPresetSpeeds(std::vector<int8_t> &speedValue) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;

private:
    sixteen::SixteenWasher washer;
};

// The standard sixteen-channel amplifier: sixteen current channels on one of
// four ranges, seven rates, the washer, the temperature controller and the
// front-end reset denoiser.
class MessageDispatcher_Sarpn_V01 : public MessageDispatcher_SarpnBoard {
public:
    explicit MessageDispatcher_Sarpn_V01(std::string deviceId);

    void setupRawDataFilter() override;
};

// The standard board with a "Sinusoid" protocol (index 8): Vhold plus and
// minus Vpulse at a frequency of up to 35 Hz (bytes 94 and 95).
class MessageDispatcher_Sarpn_sine_V01 : public MessageDispatcher_Sarpn_V01 {
public:
    explicit MessageDispatcher_Sarpn_sine_V01(std::string deviceId);

    bool checkProtocolValidity(std::string &message) override;
};

// The standard board that adds a sine of Vsine to each of its eight
// protocols (index + 8), and plays "Triangular" as cyclic voltammetry whose
// limits and ramp time it derives before the start.
class MessageDispatcher_Sarpn_sine_V02 : public MessageDispatcher_Sarpn_V01 {
public:
    explicit MessageDispatcher_Sarpn_sine_V02(std::string deviceId);

    bool checkProtocolValidity(std::string &message) override;
    void updateDerivedProtocolParameters() override;
};

// The standard board with a voltage-offset ramp on every channel (21 bytes
// per channel from byte 94, start bits from byte 430); constant offsets
// travel as ramps of no duration.
class MessageDispatcher_Sarpn_ramps_V01 : public MessageDispatcher_Sarpn_V01 {
public:
    explicit MessageDispatcher_Sarpn_ramps_V01(std::string deviceId);
};

// The sixteen-channel board with the KT08a chip: the standard board's
// tables with ±1 nA to ±1 µA ranges, rates up to 100 kHz in an 8-bit field,
// four stimulus filters, two's-complement offsets and no denoiser.
class MessageDispatcher_Sarpn_KT08a_V01 : public MessageDispatcher_SarpnBoard {
public:
    explicit MessageDispatcher_Sarpn_KT08a_V01(std::string deviceId);
};

} // namespace vx4CommLib

#endif
