/*
 * Builds what tests need to stand up two kinds of simulated device: a definition for each, an
 * identity to attach one under, and the bytes of the data packets it sends. The first definition
 * fills in ranges, protocols and defaults, then binds settings to bit fields of the command
 * message, and last loads the template message those fields are written into. The legacy
 * definition has no coders or protocols of its own here. Packets are plain byte vectors, a fixed
 * header followed by the rows.
 */
#include "tests/support/testdevice.h"

namespace vx4test {

namespace {

// Prefix indices; none and kilo follow noPrefixIndex, so a change to the prefix order must be
// matched in the three literal ones.
constexpr int pico = 1, nano = 2, milli = 4, none = noPrefixIndex, kilo = noPrefixIndex + 1;

// High byte first: 0x1234 is appended as 0x12, 0x34.
void appendWord(std::vector<uint8_t> &bytes, uint16_t word) {
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
}

} // namespace

DeviceDefinition_t testDeviceDefinition(std::string deviceId) {
    DeviceDefinition_t d = layoutDefinition(std::move(deviceId), 4, 1);
    d.infoRegistersNum = 4;
    d.txDataBytes = TestDevice::messageBytes;

    setCurrentRanges(d, {currentRange(200.0, pico), currentRange(2.0, nano), currentRange(20.0, nano)}, {0, 1, 2, 2});
    setVoltageRanges(d, {millivoltRange(500.0)});
    setGpRanges(d, {{gpRange(0.0, 5.0), gpRange(-10.0, 10.0)}}, {1});
    d.gpChannelsNames = {"Voltage reference"};
    setSamplingRates(d, {1.25, 5.0, 50.0, 200.0}, 1);

    d.voltageStimulusLpfImplemented = true;
    d.voltageStimulusLpfOptions = {{1.0, kilo, "Hz"}, {10.0, kilo, "Hz"}};
    d.voltageStimulusLpfOptionsNum = 2;

    d.protocolsNames = {"Constant", "Square wave"};
    d.protocolsImages = {"holdingVoltage001", "sealTest001"};
    // Indices into the voltage names below: the first protocol uses Vhold alone, the second Vhold
    // and Vpulse.
    d.protocolsAvailableVoltages = {{0}, {0, 1}};
    d.protocolsAvailableTimes = {{}, {0, 1}};
    d.protocolsAvailableSlopes = {{}, {}};
    d.protocolsAvailableFrequencies = {{}, {}};
    d.protocolsAvailableAdimensionals = {{}, {0}};
    d.defaultProtocol = 0;
    d.resistanceEstimationProtocol = 1;
    d.protocolVoltagesNum = 2;
    d.protocolVoltagesNames = {"Vhold", "Vpulse"};
    d.protocolVoltageRanges = {{-500.0, 500.0, 0.0625, milli, "V"}, {-500.0, 500.0, 0.0625, milli, "V"}};
    d.protocolVoltageDefaults = {{0.0, milli, "V"}, {0.0, milli, "V"}};
    d.protocolTimesNum = 2;
    d.protocolTimesNames = {"Thold", "Tpulse"};
    d.protocolTimeRanges = {{0.0, 8191.0, 1.0, milli, "s"}, {0.0, 8191.0, 1.0, milli, "s"}};
    // A default may carry another prefix than its range: 0.1 s here is 100 in the range's
    // milliseconds.
    d.protocolTimeDefaults = {{0.1, none, "s"}, {20.0, milli, "s"}};
    d.protocolAdimensionalsNum = 1;
    d.protocolAdimensionalsNames = {"N"};
    d.protocolAdimensionalRanges = {{0.0, 63.0, 1.0, none, ""}};
    d.protocolAdimensionalDefaults = {{5.0, none, ""}};
    // Needs the defaults above to be filled in already.
    d.copyProtocolDefaultsToValues();

    d.stimulusChannelSelectionImplemented = true;
    d.allStimulusChannelSelectionImplemented = true;
    d.stimulusChannelsSelected.assign(d.currentChannelsNum, false);

    d.voltageRangeCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 0, 1));
    d.fpgaResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 1, 1));
    // Two channels share a word, two bits each: channel 3 gets word 3 from bit 2. The code list
    // has one entry per current range.
    for (uint16_t channel = 0; channel < d.currentChannelsNum; channel++) {
        d.currentRangeCoders.push_back(d.makeCoder<BoolRandomArrayCoder>(
            fieldWord(static_cast<uint16_t>(2 + channel / 2), static_cast<uint8_t>(2 * (channel % 2)), 2),
            std::initializer_list<uint32_t>{2, 1, 0}));
    }
    d.samplingRateCoder =
        d.makeCoder<BoolRandomArrayCoder>(fieldWord(4, 0, 3), std::initializer_list<uint32_t>{1, 2, 3, 4});
    d.gpRangeCoders = {d.makeCoder<BoolRandomArrayCoder>(fieldWord(4, 3, 2), std::initializer_list<uint32_t>{1, 2})};
    d.selectedProtocolCoder = d.makeCoder<BoolArrayCoder>(fieldWord(5, 0, 3));
    d.protocolStartCoder = d.makeCoder<BoolArrayCoder>(fieldWord(5, 3, 1));
    d.voltageStimulusLpfCoder = d.makeCoder<BoolNegatedArrayCoder>(fieldWord(5, 4, 1));
    d.protocolVoltageCoders.resize(2);
    d.protocolTimeCoders.resize(2);
    // Each 14-bit value takes two words, so the voltages start at words 6 and 8 and the times at
    // 10 and 12. The limits fit the width: 500 / 0.0625 is 8000 steps, below the 8191 that 13 bits
    // beside the sign can hold.
    for (size_t i = 0; i < 2; i++) {
        const auto at = static_cast<uint16_t>(6 + 2 * i);
        d.protocolVoltageCoders[i] =
            d.makeCoder<DoubleSignAbsCoder>(DoubleCoderConfig_t{at, 0, 14, 0.0625, -500.0, 500.0});
        d.protocolTimeCoders[i] = d.makeCoder<DoubleTwosCompCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(at + 4), 0, 14, 1.0, 0.0, 8191.0});
    }
    d.protocolAdimensionalCoders = {d.makeCoder<DoubleTwosCompCoder>(DoubleCoderConfig_t{14, 0, 7, 1.0, 0.0, 63.0})};
    d.stimulusChannelCoder = d.makeCoder<BoolArrayCoder>(fieldWord(15, 0, 4));

    const std::vector<uint8_t> message = TestDevice::templateMessage();
    // The leading byte is left out here, although txDataBytes counts it.
    d.initializeTxMessage(std::vector<uint8_t>(message.begin() + 1, message.end()));
    return d;
}

DeviceDefinition_t testLegacyDefinition(std::string deviceId) {
    DeviceDefinition_t d = layoutDefinition(std::move(deviceId), 5, 0, true);
    d.txDataBytes = TestDevice::messageBytes;
    d.legacyVoltageZeroCode = TestLegacyDevice::legacyZero;
    setSamplingRates(d, {5.0});
    d.initializeTxMessage({});
    return d;
}

ftdi::SimDeviceConfig_t testDeviceIdentity(std::string serial, uint16_t fwVersion) {
    ftdi::SimDeviceConfig_t config;
    config.serial = std::move(serial);
    config.version = 254;
    config.subversion = 14;
    config.fwVersion = fwVersion;
    return config;
}

std::vector<uint8_t> TestDevice::templateMessage() {
    std::vector<uint8_t> message(messageBytes, 0);
    message[0] = 0x80;
    message[1] = 0x40;
    message[15] = 0x40;
    return message;
}

// Codes go out as 16-bit two's complement, so -2 becomes 0xFF, 0xFE. One row of two codes makes 6
// + 4 = 10 bytes; without rows only the six leading bytes remain.
std::vector<uint8_t> newFramePacket(const std::vector<std::vector<int16_t>> &rows, uint8_t infoAddress,
                                    uint8_t infoValue) {
    std::vector<uint8_t> bytes = {0x7F, 0xFF, 0x80, 0x00, infoAddress, infoValue};
    for (const auto &row : rows) {
        for (int16_t code : row) {
            appendWord(bytes, static_cast<uint16_t>(code));
        }
    }
    return bytes;
}

// Unlike the newer packet, this has no info bytes, and its codes are unsigned.
std::vector<uint8_t> legacyFramePacket(const std::vector<std::vector<uint16_t>> &rows) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0x00, 0x00};
    for (const auto &row : rows) {
        for (uint16_t code : row) {
            appendWord(bytes, code);
        }
    }
    return bytes;
}

} // namespace vx4test
