#ifndef VX4_TESTS_DEVICELIB_FEATUREDEVICE_H
#define VX4_TESTS_DEVICELIB_FEATUREDEVICE_H

#include "tests/support/testdevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4test {

// The test definition grown to an 82-byte message that offers every feature
// the setting commands, protocols and switches reach. Bytes 0-15 are those of
// TestDevice; the fields after them (byte, first bit, width; "tc" two's
// complement, "ob" offset binary, resolution in the range's unit):
//   16: reference range 0,1 | oversampling 1,2 | reference filter 3,1 |
//       switches 4,1 and 5,1 | FPGA sync reset 6,1
//   17: option 0,2 | autostop 2,1 | compensation reset 3,1 | override 4,1 |
//       insertion start 5,1 | reference start 6,1
//   18: zap mask 0,4 | TTL start 4,1 | LEDs 5,1 and 6,1
//   19: channel-on mask 0,4        20: compensation mask 0,4 | ramp start ch0-2 4..6
//   21: ramp start ch3 0 | CFast on ch k at bit 1+k
//   22: voltage reference tc 14 bits (0.5 mV range 0; 0.0625 mV range 1)
//   24: numeric parameter ob 7 (0.1)   25: TTL pulse count 7
//   26, 28, 30: TTL duration, delay (tc 14, 10 us) and period (tc 14, 1 ms)
//   32+k: voltage offset of channel k tc 7 (1 mV)
//   36-41: insertion voltage tc 7 (1 mV), duration ob 7 (1 ms), reference
//          voltage tc 7 (1 mV), duration ob 7 (1 us), off time ob 7 (1 us), count 7
//   42+k: CFast of channel k ob 7 (0.5 pF)
//   46+5k: ramp of channel k: initial tc, final tc (1 mV), slope tc (0.125 mV/ms),
//          residual tc (0.125 mV), duration ob (1 ms), all 7 bits
//   66+2s: waveform-1 segment s voltage tc 7 (1 mV), duration ob 7 (1 ms)
//   70+5p: waveform-2 pulse p voltage tc (1 mV), wait ob (1 ms), duration ob
//          (1 us), off time ob (1 us), count, all 7 bits
//   80: slope tc 7 (0.1 mV/s)          81: frequency ob 7 (1 Hz)
DeviceDefinition_t featureDefinition(std::string deviceId);

// The feature definition's own protocol check. Square wave (protocol 1):
// Tpulse at least 1 ms; every protocol: Vhold plus each extreme voltage
// offset within ±500 mV.
bool featureProtocolCheck(const DeviceDefinition_t &definition, std::string &message);

// A dispatcher of the feature definition that counts the denoiser set-ups
// and derived-parameter updates, and can queue messages without the other
// working memory.
class FeatureDevice : public TestDevice {
public:
    static constexpr uint16_t featureMessageBytes = 82;
    static constexpr const char *validText = "Valid protocol";
    static constexpr const char *pulseTimeText = "Tpulse must be within 1ms and 8191ms";
    static constexpr const char *offsetText = "Vhold plus the voltage offsets must be within -500mV and 500mV";

    explicit FeatureDevice(std::string deviceId = "FEAT0001")
        : TestDevice(featureDefinition(std::move(deviceId)), featureProtocolCheck) {}
    // A dispatcher of a feature definition a test has changed.
    explicit FeatureDevice(DeviceDefinition_t definition) : TestDevice(std::move(definition), featureProtocolCheck) {}

    void setupRawDataFilter() override;
    void updateDerivedProtocolParameters() override;

    static std::vector<uint8_t> templateMessage();

    // Only the command ring, so messages can be queued without the other
    // working memory; nothing sends them.
    void prepareCommandRing();
    std::vector<std::vector<uint8_t>> queuedMessages();
    void clearQueue();
    void setStopping(bool on) { stopConnectionFlag = on; }

    // Variants of the definition.
    void useOneCurrentRangeField() { currentRangeCoders.resize(1); }
    void dropConstantOffsetFields() { voltageOffsetCoders.clear(); }
    void dropSyncResetField() { fpgaSyncResetCoder = nullptr; }
    void setInvertedVoltageReference(bool on) { invertedVoltageReference = on; }
    void offerAllChannelsForms(bool on) {
        allStimulusChannelSelectionImplemented = allDigitalOffsetCompensationImplemented = on;
        allZapImplemented = allChannelOnImplemented = on;
    }
    void offerSingleChannelForms(bool on) {
        stimulusChannelSelectionImplemented = digitalOffsetCompensationImplemented = on;
        zapImplemented = channelOnImplemented = on;
    }
    void setDigitalFilterState(Measurement_t cutoff, bool active) {
        digitalFilterCutoff = cutoff;
        digitalFilterActive = active;
    }

    // What the tests look at.
    int setupRawDataFilterCalls = 0;
    int derivedParameterUpdates = 0;
    double currentResolution(uint16_t channel) const { return currentResolutions[channel]; }
    uint16_t selectedRange(uint16_t channel) const { return selectedCurrentRangesIdx[channel]; }
    double voltageStep() const { return voltageResolution; }
    int16_t referenceOffset() const { return voltageReferenceOffset; }
    const Measurement_t &appliedReference() const { return appliedVoltageReference; }
    bool filterActive() const { return digitalFilterActive; }
    bool denoiserEnabled() const { return frontEndResetDenoiserEnabled; }
    const Measurement_t &rate() const { return samplingRate; }
    const Measurement_t &effectiveRate() const { return effectiveSamplingRate; }
    const Measurement_t &period() const { return integrationStep; }
    uint16_t stagedProtocolIdx() const { return stagedProtocol; }
    const std::vector<Measurement_t> &stagedTimes() const { return protocolTimeValues; }
    const std::vector<Measurement_t> &stagedVoltages() const { return protocolVoltageValues; }
    const std::vector<Measurement_t> &offsetValues() const { return voltageOffsetValues; }
    const Measurement_t &minOffset() const { return minVoltageOffset; }
    const Measurement_t &maxOffset() const { return maxVoltageOffset; }
    const std::vector<double> &cFastValues() const { return cFastCompensationValues; }
    uint16_t compensatedChannel() const { return cFastCompensatedChannel; }
    // Every piece of state a command may change, as one comparable text.
    std::string snapshot();
};

// A definition with nothing offered: every command that needs a feature, a
// table entry or the command ring refuses on a device made from it.
inline DeviceDefinition_t emptyDefinition() {
    return DeviceDefinition_t("EMPT0001");
}

} // namespace vx4test

#endif
