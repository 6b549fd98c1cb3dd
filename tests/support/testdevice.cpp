#include "tests/support/testdevice.h"

namespace vx4test {

namespace {

constexpr int nano = 2, pico = 1, milli = 4, micro = 3, none = noPrefixIndex, kilo = noPrefixIndex + 1;

void appendWord(std::vector<uint8_t> &bytes, uint16_t word) {
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
}

} // namespace

TestDevice::TestDevice(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {
    rxChannel = 'B';
    txChannel = 'B';
    rxSyncWord = 0x7FFF8000;
    txSyncByte = 0x80;
    packetSamplesNum = 16;
    voltageChannelsNum = 1;
    currentChannelsNum = 4;
    gpChannelsNum = 1;
    totalChannelsNum = channels;
    rxPacketBytes = packetBytes;
    infoRegistersNum = 4;
    maxOutputPacketsNum = 0x400000 / channels;
    txDataBytes = messageBytes;

    currentRangesNum = 3;
    currentRangesArray = {{-200.0, 200.0, 200.0 / 32767.0, pico, "A"},
                          {-2.0, 2.0, 2.0 / 32767.0, nano, "A"},
                          {-20.0, 20.0, 20.0 / 32767.0, nano, "A"}};
    defaultCurrentRangesIdx = {0, 1, 2, 2};
    voltageRangesNum = 1;
    voltageRangesArray = {{-500.0, 500.0, 500.0 / 32768.0, milli, "V"}};
    defaultVoltageRangeIdx = 0;
    gpRangesNum = {2};
    gpRangesArray = {{{0.0, 5.0, 5.0 / 65536.0, none, "V"}, {-10.0, 10.0, 20.0 / 65536.0, none, "V"}}};
    defaultGpRangesIdx = {1};
    gpChannelsNames = {"Voltage reference"};

    samplingRatesNum = 4;
    samplingRatesArray = {{1.25, kilo, "Hz"}, {5.0, kilo, "Hz"}, {50.0, kilo, "Hz"}, {200.0, kilo, "Hz"}};
    realSamplingRatesArray = samplingRatesArray;
    integrationStepArray = {{800.0, micro, "s"}, {200.0, micro, "s"}, {20.0, micro, "s"}, {5.0, micro, "s"}};
    defaultSamplingRateIdx = 1;
    oversamplingRatiosArray = {1};

    voltageStimulusLpfImplemented = true;
    voltageStimulusLpfOptions = {{1.0, kilo, "Hz"}, {10.0, kilo, "Hz"}};
    voltageStimulusLpfOptionsNum = 2;

    selectDefaultCurrentRanges();
    selectDefaultVoltageRange();
    selectDefaultGpRanges();
    selectDefaultSamplingRate();

    protocolsNames = {"Constant", "Square wave"};
    protocolsImages = {"holdingVoltage001", "sealTest001"};
    protocolsAvailableVoltages = {{0}, {0, 1}};
    protocolsAvailableTimes = {{}, {0, 1}};
    protocolsAvailableSlopes = {{}, {}};
    protocolsAvailableFrequencies = {{}, {}};
    protocolsAvailableAdimensionals = {{}, {0}};
    defaultProtocol = 0;
    resistanceEstimationProtocol = 1;
    protocolVoltagesNum = 2;
    protocolVoltagesNames = {"Vhold", "Vpulse"};
    protocolVoltageRanges = {{-500.0, 500.0, 0.0625, milli, "V"}, {-500.0, 500.0, 0.0625, milli, "V"}};
    protocolVoltageDefaults = {{0.0, milli, "V"}, {0.0, milli, "V"}};
    protocolTimesNum = 2;
    protocolTimesNames = {"Thold", "Tpulse"};
    protocolTimeRanges = {{0.0, 8191.0, 1.0, milli, "s"}, {0.0, 8191.0, 1.0, milli, "s"}};
    protocolTimeDefaults = {{0.1, none, "s"}, {20.0, milli, "s"}};
    protocolAdimensionalsNum = 1;
    protocolAdimensionalsNames = {"N"};
    protocolAdimensionalRanges = {{0.0, 63.0, 1.0, none, ""}};
    protocolAdimensionalDefaults = {{5.0, none, ""}};
    protocolTimeCoders.resize(2);
    protocolVoltageCoders.resize(2);
    protocolAdimensionalCoders.resize(1);
    copyProtocolDefaultsToValues();

    stimulusChannelSelectionImplemented = true;
    allStimulusChannelSelectionImplemented = true;
    stimulusChannelsSelected.assign(currentChannelsNum, false);

    voltageRangeCoder = makeCoder<BoolArrayCoder>(fieldWord(1, 0, 1));
    fpgaResetCoder = makeCoder<BoolArrayCoder>(fieldWord(1, 1, 1));
    for (uint16_t channel = 0; channel < currentChannelsNum; channel++) {
        currentRangeCoders.push_back(makeCoder<BoolRandomArrayCoder>(
            fieldWord(static_cast<uint16_t>(2 + channel / 2), static_cast<uint8_t>(2 * (channel % 2)), 2),
            std::initializer_list<uint32_t>{2, 1, 0}));
    }
    samplingRateCoder =
        makeCoder<BoolRandomArrayCoder>(fieldWord(4, 0, 3), std::initializer_list<uint32_t>{1, 2, 3, 4});
    gpRangeCoders = {makeCoder<BoolRandomArrayCoder>(fieldWord(4, 3, 2), std::initializer_list<uint32_t>{1, 2})};
    selectedProtocolCoder = makeCoder<BoolArrayCoder>(fieldWord(5, 0, 3));
    protocolStartCoder = makeCoder<BoolArrayCoder>(fieldWord(5, 3, 1));
    voltageStimulusLpfCoder = makeCoder<BoolNegatedArrayCoder>(fieldWord(5, 4, 1));
    for (size_t i = 0; i < 2; i++) {
        const auto at = static_cast<uint16_t>(6 + 2 * i);
        protocolVoltageCoders[i] = makeCoder<DoubleSignAbsCoder>(DoubleCoderConfig_t{at, 0, 14, 0.0625, -500.0, 500.0});
        protocolTimeCoders[i] =
            makeCoder<DoubleTwosCompCoder>(DoubleCoderConfig_t{static_cast<uint16_t>(at + 4), 0, 14, 1.0, 0.0, 8191.0});
    }
    protocolAdimensionalCoders[0] = makeCoder<DoubleTwosCompCoder>(DoubleCoderConfig_t{14, 0, 7, 1.0, 0.0, 63.0});
    stimulusChannelCoder = makeCoder<BoolArrayCoder>(fieldWord(15, 0, 4));

    const std::vector<uint8_t> message = templateMessage();
    initializeTxMessage(std::vector<uint8_t>(message.begin() + 1, message.end()));
}

bool TestDevice::checkProtocolValidity(std::string &message) {
    message = "Valid protocol";
    return true;
}

std::vector<uint8_t> TestDevice::templateMessage() {
    std::vector<uint8_t> message(messageBytes, 0);
    message[0] = 0x80;
    message[1] = 0x40;
    message[15] = 0x40;
    return message;
}

TestLegacyDevice::TestLegacyDevice(std::string deviceId) : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    rxChannel = 'B';
    txChannel = 'B';
    rxSyncWord = 0xFFFF0000;
    txSyncByte = 0x80;
    packetSamplesNum = 16;
    voltageChannelsNum = 1;
    currentChannelsNum = 5;
    gpChannelsNum = 0;
    totalChannelsNum = TestDevice::channels;
    rxPacketBytes = packetBytes;
    maxOutputPacketsNum = 0x400000 / TestDevice::channels;
    txDataBytes = TestDevice::messageBytes;
    legacyVoltageZeroCode = legacyZero;
    samplingRatesNum = 1;
    samplingRatesArray = {{5.0, kilo, "Hz"}};
    realSamplingRatesArray = samplingRatesArray;
    integrationStepArray = {{200.0, micro, "s"}};
    oversamplingRatiosArray = {1};
    selectDefaultSamplingRate();
    initializeTxMessage({});
}

bool TestLegacyDevice::checkProtocolValidity(std::string &message) {
    message = "Valid protocol";
    return true;
}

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
