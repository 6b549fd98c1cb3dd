/*
 * Cuts the bytes written to the simulated device into fixed-length messages and translates a
 * message into device settings through the coders of the layout. Framing and decoding are
 * separate: feed hands each completed message to its callback, and decode works on a message and a
 * settings object passed to it. That settings object should start out as the result of
 * powerOnSettings, because decode updates several per-channel and per-parameter lists in place
 * without sizing them. Fields the layout lacks mostly leave their setting alone, while request
 * bits are worked out afresh from each message.
 */
#include "simulator/commanddecoder.h"

#include "devicelib/coders/boolrandomarraycoder.h"

#include <algorithm>
#include <cmath>

namespace vx4sim {

namespace {

// The index a table coder's field holds, when it is one of the table's.
void decodeIndex(const BoolCoder *coder, const std::vector<uint8_t> &message, size_t tableSize, uint16_t &index) {
    if (coder == nullptr) {
        return;
    }
    const uint32_t value = coder->decode(message);
    // With a table of 4 entries, 3 is stored, while 4 leaves the previous index, so later lookups
    // with the index stay inside the table.
    if (value < tableSize) {
        index = static_cast<uint16_t>(value);
    }
}

// Bit i of a channel mask field; channels the mask cannot hold keep their state.
void decodeMask(const BoolCoder *coder, const std::vector<uint8_t> &message, std::vector<bool> &states) {
    if (coder == nullptr) {
        return;
    }
    const uint32_t mask = coder->decode(message);
    // Stopping at 32 also keeps the shift below the width of the mask, beyond which it would be
    // undefined. A mask of 5 with three channels gives on, off, on.
    for (size_t channel = 0; channel < states.size() && channel < 32; channel++) {
        states[channel] = ((mask >> channel) & 1u) != 0;
    }
}

// The protocol the device runs. Where a code table sends two protocols as one
// code (a protocol the device plays as another with derived parameters), the
// device runs the protocol whose own number the code is.
void decodeProtocol(const BoolCoder *coder, const std::vector<uint8_t> &message, size_t protocolsNum,
                    uint16_t &protocol) {
    decodeIndex(coder, message, protocolsNum, protocol);
    const auto *table = dynamic_cast<const vx4CommLib::BoolRandomArrayCoder *>(coder);
    if (table == nullptr) {
        return;
    }
    const uint32_t code = coder->decodeValue(message);
    const std::vector<uint32_t> &codes = table->getCodes();
    // Example: with codes 0, 1, 2, 1, protocols 1 and 3 share code 1. Whichever of them
    // decodeIndex stored, entry 1 holds its own number, so protocol 1 is chosen. A protocol with a
    // code of its own is unaffected.
    if (code < protocolsNum && code < codes.size() && codes[code] == code && protocol < codes.size() &&
        codes[protocol] == code) {
        protocol = static_cast<uint16_t>(code);
    }
}

// A protocol parameter's value in the unit of its range.
double decodeParameter(const ProtocolParameter_t &parameter, const std::vector<uint8_t> &message) {
    const DoubleCoder &coder = *parameter.coder;
    if (!parameter.countsModuloField) {
        return coder.decode(message);
    }
    const uint32_t fieldCodes = 1u << coder.getBitsNum();
    // The field holds only the low bits of value / resolution, so the full value is recovered as
    // the distance from the minimum. With 4 bits, minimum 4 and resolution 1, code 2 gives (2 + 16
    // - 4) % 16 = 14 steps, hence 18, and 18 % 16 is 2 again. A negative first code works too,
    // since unsigned wrap-around agrees with a power-of-two modulus. The field must be narrower
    // than 32 bits for the shift above.
    const uint32_t code = coder.decodeValue(message) & (fieldCodes - 1u);
    const auto firstCode = static_cast<uint32_t>(std::lround(coder.getMinValue() / coder.getResolution()));
    const uint32_t steps = (code + fieldCodes - firstCode % fieldCodes) % fieldCodes;
    return coder.getMinValue() + steps * coder.getResolution();
}

bool decodeBit(const BoolCoder *coder, const std::vector<uint8_t> &message) {
    return coder != nullptr && coder->decode(message) != 0;
}

} // namespace

// Only a reference to the layout is kept, so the layout must outlive the decoder.
CommandDecoder::CommandDecoder(const DeviceLayout_t &layout) : layout_(layout) {
    message_.reserve(layout.txBytes);
}

DeviceSettings_t CommandDecoder::powerOnSettings() const {
    const DeviceLayout_t &l = layout_;
    DeviceSettings_t settings;
    // A default index outside its table falls back to 0, here and for the ranges and the protocol
    // below.
    settings.samplingRate = l.defaultSamplingRate < l.samplingRates.size() ? l.defaultSamplingRate : 0;
    settings.voltageRange = l.defaultVoltageRange < l.voltageRanges.size() ? l.defaultVoltageRange : 0;
    for (uint16_t idx : l.defaultCurrentRanges) {
        settings.currentRanges.push_back(idx < l.currentRanges.size() ? idx : 0);
    }
    for (size_t channel = 0; channel < l.gpChannels; channel++) {
        const uint16_t idx = l.defaultGpRanges[channel];
        settings.gpRanges.push_back(idx < l.gpRanges[channel].size() ? idx : 0);
    }
    settings.channelsOn.assign(l.currentChannels, true);
    settings.stimulusChannels.assign(l.currentChannels, true);
    settings.protocol = l.defaultProtocol < l.protocols.size() ? l.defaultProtocol : 0;
    for (size_t pool = 0; pool < protocolPoolsNum; pool++) {
        for (const ProtocolParameter_t &parameter : l.pools[pool]) {
            // One value is stored per parameter, even one without a coder, so that decode can
            // write to the same pool and index.
            settings.protocolValues[pool].push_back(parameter.defaultValue);
        }
    }
    return settings;
}

void CommandDecoder::decode(const std::vector<uint8_t> &message, DeviceSettings_t &settings) const {
    const DeviceLayout_t &l = layout_;
    decodeIndex(l.samplingRateCoder, message, l.samplingRates.size(), settings.samplingRate);
    decodeIndex(l.oversamplingRatioCoder, message, l.oversamplingRatios.size(), settings.oversamplingRatio);
    decodeIndex(l.clockDividerCoder, message, l.clockDividerChoices, settings.clockDivider);
    decodeIndex(l.voltageRangeCoder, message, l.voltageRanges.size(), settings.voltageRange);
    if (!l.currentRangeCoders.empty()) {
        for (size_t channel = 0; channel < settings.currentRanges.size(); channel++) {
            // A channel without a coder of its own uses the first one: with a single coder, every
            // channel gets the same range.
            const BoolCoder *coder = l.currentRangeCoders[channel < l.currentRangeCoders.size() ? channel : 0];
            decodeIndex(coder, message, l.currentRanges.size(), settings.currentRanges[channel]);
        }
    }
    for (size_t channel = 0; channel < settings.gpRanges.size() && channel < l.gpRangeCoders.size(); channel++) {
        decodeIndex(l.gpRangeCoders[channel], message, l.gpRanges[channel].size(), settings.gpRanges[channel]);
    }
    decodeMask(l.channelOnCoder, message, settings.channelsOn);
    decodeMask(l.stimulusChannelCoder, message, settings.stimulusChannels);

    decodeProtocol(l.selectedProtocolCoder, message, l.protocols.size(), settings.protocol);
    for (size_t pool = 0; pool < protocolPoolsNum; pool++) {
        for (size_t i = 0; i < l.pools[pool].size(); i++) {
            const ProtocolParameter_t &parameter = l.pools[pool][i];
            if (parameter.coder != nullptr) {
                settings.protocolValues[pool][i] = decodeParameter(parameter, message) * parameter.scale;
            }
        }
    }
    // Start and reset bits are requests of this message alone, so they fall back to false when the
    // next message does not set them.
    settings.protocolStart = decodeBit(l.protocolStartCoder, message);
    settings.fpgaReset = false;
    for (const BoolCoder *coder : l.fpgaResetCoders) {
        settings.fpgaReset = settings.fpgaReset || decodeBit(coder, message);
    }
    settings.frontEndReset = decodeBit(l.frontEndResetCoder, message);

    decodeIndex(l.voltageReferenceRangeCoder, message, l.voltageReferenceCoders.size(), settings.voltageReferenceRange);
    // The range decoded just above picks both the coder and the scale, so it has to be read before
    // the voltage.
    if (settings.voltageReferenceRange < l.voltageReferenceCoders.size() &&
        l.voltageReferenceCoders[settings.voltageReferenceRange] != nullptr) {
        const double field = l.voltageReferenceCoders[settings.voltageReferenceRange]->decode(message) *
                             l.voltageReferenceScales[settings.voltageReferenceRange];
        settings.voltageReference = l.voltageReferenceNegated ? -field : field;
    }
    decodeAccessories(message, settings);
    // Resizing keeps the existing offsets, so an entry without a coder retains its value; only new
    // entries start at 0.
    settings.voltageOffsets.resize(l.voltageOffsetCoders.size(), 0.0);
    for (size_t k = 0; k < l.voltageOffsetCoders.size(); k++) {
        if (l.voltageOffsetCoders[k] != nullptr) {
            settings.voltageOffsets[k] = l.voltageOffsetCoders[k]->decode(message) * l.voltageOffsetScale;
        }
    }
}

void CommandDecoder::decodeAccessories(const std::vector<uint8_t> &message, DeviceSettings_t &settings) const {
    const DeviceLayout_t &l = layout_;
    settings.washerResetError = decodeBit(l.washerResetErrorCoder, message);
    settings.washerSpeedsWrite = decodeBit(l.washerSpeedsWriteCoder, message);
    settings.washerStart = decodeBit(l.washerStartCoder, message);
    if (l.washerPresetIndexCoder != nullptr) {
        settings.washerPreset = static_cast<uint16_t>(l.washerPresetIndexCoder->decode(message));
    }
    for (size_t i = 0; i < l.washerPresetSpeedCoders.size() && i < settings.washerSpeeds.size(); i++) {
        settings.washerSpeeds[i] = static_cast<int8_t>(std::lrint(l.washerPresetSpeedCoders[i]->decode(message)));
    }

    settings.cFast.assign(l.cFastCoders.size(), 0.0);
    for (size_t k = 0; k < l.cFastCoders.size(); k++) {
        // A channel without an on/off field counts as off and gets 0, whatever its value field
        // holds.
        const bool on = k < l.cFastOnCoders.size() && decodeBit(l.cFastOnCoders[k], message);
        settings.cFast[k] = on ? l.cFastCoders[k]->decode(message) * l.cFastScale : 0.0;
    }

    // The raw code of the field is compared here, not the table index that decodeProtocol stores.
    settings.fastPulsesProtocol =
        l.fastPulsesProtocol >= 0 && l.selectedProtocolCoder != nullptr &&
        l.selectedProtocolCoder->decodeValue(message) == static_cast<uint32_t>(l.fastPulsesProtocol);
    // Past this point the waveform fields are decoded even while another protocol is selected.
    if (l.fastPulsesProtocol < 0) {
        return;
    }
    // The coder lists may be shorter than the voltage lists that set the number of segments and
    // pulses; a missing coder reads as 0.
    auto value = [&](const std::vector<const DoubleCoder *> &coders, size_t i, double scale) {
        return i < coders.size() && coders[i] != nullptr ? coders[i]->decode(message) * scale : 0.0;
    };
    settings.segments.resize(l.segmentVoltageCoders.size());
    for (size_t i = 0; i < settings.segments.size(); i++) {
        settings.segments[i] = {value(l.segmentVoltageCoders, i, l.segmentVoltageScale),
                                value(l.segmentDurationCoders, i, l.segmentDurationScale)};
    }
    settings.pulses.resize(l.pulseVoltageCoders.size());
    for (size_t j = 0; j < settings.pulses.size(); j++) {
        FastPulse_t &pulse = settings.pulses[j];
        pulse.voltage = value(l.pulseVoltageCoders, j, l.pulseVoltageScale);
        pulse.wait = value(l.pulseWaitCoders, j, l.pulseWaitScale);
        pulse.duration = value(l.pulseDurationCoders, j, l.pulseDurationScale);
        pulse.offTime = value(l.pulseOffTimeCoders, j, l.pulseDurationScale);
        // A count field of 0 still means one pulse.
        pulse.count = j < l.pulseCountCoders.size() && l.pulseCountCoders[j] != nullptr
                          ? std::max<uint32_t>(l.pulseCountCoders[j]->decode(message), 1)
                          : 1;
    }
}

// A message may be spread over several calls, as the partial bytes stay in message_. The callback
// gets a reference to that buffer, which the next start byte or discardPartial clears, so it must
// copy whatever it wants to keep.
void CommandDecoder::feed(const uint8_t *data, size_t size,
                          const std::function<void(const std::vector<uint8_t> &)> &onMessage) {
    // Only the start byte has bit 7 set, so it can be told from any payload byte.
    const bool startByteIsUnique = (layout_.txSyncByte & 0x80) != 0;
    for (size_t i = 0; i < size; i++) {
        const uint8_t byte = data[i];
        // When the start byte could also occur as payload, a match inside a message is taken as
        // data, and only the length ends the message.
        const bool start = byte == layout_.txSyncByte && (!inMessage_ || startByteIsUnique);
        if (start) {
            if (inMessage_) {
                truncated_++;
            }
            message_.clear();
            inMessage_ = true;
        } else if (!inMessage_) {
            // Bytes between messages are skipped until a start byte arrives.
            continue;
        }
        message_.push_back(byte);
        if (message_.size() == layout_.txBytes) {
            // Cleared before the callback so that the next start byte opens a new message and is
            // not counted as cutting this one short.
            inMessage_ = false;
            onMessage(message_);
        }
    }
}

// Counts a message only when one is in progress, so repeated calls add nothing; feed then waits
// for a start byte.
void CommandDecoder::discardPartial() {
    if (inMessage_) {
        truncated_++;
    }
    inMessage_ = false;
    message_.clear();
}

} // namespace vx4sim
