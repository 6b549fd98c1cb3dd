#ifndef VX4_SIMULATOR_COMMANDDECODER_H
#define VX4_SIMULATOR_COMMANDDECODER_H

#include "simulator/devicedefinition.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vx4sim {

// A waveform-1 segment: a level held for a time (V, s).
struct FastSegment_t {
    double voltage = 0.0;
    double duration = 0.0;
};
// A waveform-2 pulse (V, s): after `wait` from the end of the previous
// pulse, `count` pulses of `duration`, each followed by `offTime`; off while
// `wait` is 0.
struct FastPulse_t {
    double voltage = 0.0;
    double wait = 0.0;
    double duration = 0.0;
    double offTime = 0.0;
    uint32_t count = 1;
};

// What the device does after a command message, read field by field with the
// definition's own coders. Indexes are table indexes of the definition;
// protocol values are in base units (V, s, V/s, Hz, counts).
struct DeviceSettings_t {
    uint16_t samplingRate = 0;
    uint16_t oversamplingRatio = 0;
    uint16_t clockDivider = 0; // the choice: rates divided by 2^clockDivider
    uint16_t voltageRange = 0;
    std::vector<uint16_t> currentRanges; // per current channel
    std::vector<uint16_t> gpRanges;      // per general-purpose channel
    std::vector<bool> channelsOn;        // per current channel
    std::vector<bool> stimulusChannels;  // per current channel: receives the protocol
    uint16_t protocol = 0;
    std::array<std::vector<double>, protocolPoolsNum> protocolValues;
    bool protocolStart = false; // the message starts the selected protocol
    bool fpgaReset = false;
    bool frontEndReset = false;
    uint16_t voltageReferenceRange = 0;
    double voltageReference = 0.0;      // V, as the host set it (a negated field read back)
    std::vector<double> voltageOffsets; // V, per current channel with an offset field

    // Washer: the request bits of this message, the preset index and the
    // preset speeds it carries (rpm).
    bool washerResetError = false;
    bool washerSpeedsWrite = false;
    bool washerStart = false;
    uint16_t washerPreset = 0;
    std::array<int8_t, 4> washerSpeeds{};
    // CFast compensated per current channel (F; 0 where it is off).
    std::vector<double> cFast;
    // The protocol field selects the fast-pulse waveforms, which are:
    bool fastPulsesProtocol = false;
    std::vector<FastSegment_t> segments;
    std::vector<FastPulse_t> pulses;
};

// Turns the bytes written to the device into command messages and decodes
// them. A message starts with the start byte and is `txBytes` long; a message
// cut short (a short write, a purge) is dropped when the next one starts.
class CommandDecoder {
public:
    explicit CommandDecoder(const DeviceLayout_t &layout);

    // The settings before the first command, as the host assumes them: the
    // definition's defaults (rate, ranges, the default protocol with the pool
    // defaults), every channel on and stimulated.
    DeviceSettings_t powerOnSettings() const;
    // Decodes one whole message into `settings`; a field whose code is not in
    // its table keeps the value it had.
    void decode(const std::vector<uint8_t> &message, DeviceSettings_t &settings) const;

    // Takes written bytes and calls `onMessage` with every message completed.
    void feed(const uint8_t *data, size_t size, const std::function<void(const std::vector<uint8_t> &)> &onMessage);
    // Drops a message in progress.
    void discardPartial();
    // Messages dropped because they were cut short.
    uint64_t truncatedMessages() const { return truncated_; }

private:
    // The washer, CFast and fast-pulse fields.
    void decodeAccessories(const std::vector<uint8_t> &message, DeviceSettings_t &settings) const;

    const DeviceLayout_t &layout_;
    std::vector<uint8_t> message_;
    bool inMessage_ = false;
    uint64_t truncated_ = 0;
};

} // namespace vx4sim

#endif
