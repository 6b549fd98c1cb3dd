#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPFASTPULSES_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPFASTPULSES_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"
#include "devices/sixteen/sarpnlayout.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// The sixteen-channel fast-pulses amplifier of the partner instrument: CFast
// on every channel, a reference pulse train, the two fast-pulse waveforms
// (waveform 2 with pulse trains), measured offsets of 0.1066 mV per count,
// the multi-channel initial settings, the standard check within -511 to
// 512 mV and the range-dependent denoiser.
class MessageDispatcher_SarpFastPulses_V02 : public MessageDispatcher {
public:
    explicit MessageDispatcher_SarpFastPulses_V02(std::string deviceId);

    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;

protected:
    // The board's sheet instead of V02's.
    MessageDispatcher_SarpFastPulses_V02(std::string deviceId, sixteen::FastPulsesBoard_t board);
};

// The earlier board: a 335-byte command, a single reference pulse and up
// to twenty single waveform-2 pulses.
class MessageDispatcher_SarpFastPulses_V01 : public MessageDispatcher_SarpFastPulses_V02 {
public:
    explicit MessageDispatcher_SarpFastPulses_V01(std::string deviceId);
};

// V01 on the legacy frame, without the measured offsets.
class MessageDispatcher_SarpFastPulses_LegacyVexa3_V03 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_SarpFastPulses_LegacyVexa3_V03(std::string deviceId);

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
