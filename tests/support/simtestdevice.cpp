/*
 * Builds a device definition in memory and a device that turns it into command bytes.
 * simTestDefinition fills the tables, parameter pools and coders; the device is constructed from
 * the result, and its encode methods write through those coders into one shared txMessage. That
 * buffer keeps earlier fields, so a message built later carries them along. ScopedSimTestDevices
 * puts constructors for both frames into the device type registry and restores the earlier entries
 * on destruction.
 */
#include "tests/support/simtestdevice.h"

namespace vx4test {

namespace {

constexpr int pico = 1, nano = 2, milli = 4, none = noPrefixIndex;

} // namespace

// The pools are positional: entry i of the names, ranges, defaults and coders belongs to the
// parameter numbered i in SimTestVoltage_t, SimTestTime_t or SimTestCount_t, and encodeParameter
// finds the coder by that number. Change them together, with the counts.
DeviceDefinition_t simTestDefinition(std::string deviceId, bool legacy) {
    constexpr uint16_t currentChannels = SimTestDevice::currentChannels;
    DeviceDefinition_t d = layoutDefinition(std::move(deviceId), currentChannels, legacy ? 0 : 1, legacy);
    d.legacyVoltageZeroCode = legacy ? SimTestLegacyDevice::voltageZero : 0;
    d.infoRegistersNum = 4;
    d.txDataBytes = SimTestDevice::messageBytes;

    setCurrentRanges(d, {currentRange(200.0, pico), currentRange(2.0, nano), currentRange(20.0, nano)}, {1, 1});
    setVoltageRanges(d, {millivoltRange(500.0), millivoltRange(2000.0)});
    if (!legacy) {
        setGpRanges(d, {{gpRange(0.0, 5.0), gpRange(-10.0, 10.0)}}, {0});
        d.gpChannelsNames = {"Voltage reference"};
    }
    setSamplingRates(d, {1.25, 5.0, 50.0}, 1);
    setOversamplingRatios(d, {1, 4});

    d.protocolsNames = {"Constant", "Triangular",         "Square wave",    "Variable Amplitude",
                        "Ramp",     "Cyclic Voltammetry", "Constant + Sine"};
    d.protocolsImages = {"holdingVoltage001", "triangularParametric001", "sealTest001",      "stepVariableAmplitude001",
                         "ramp002",           "cyclicVoltammetry002",    "holdingVoltage001"};
    // Row i holds the pool indexes protocol i uses, in the order of SimTestProtocol_t. An empty
    // row means no parameter of that kind; the {0} among the frequencies gives Frequency to
    // protocol 6 alone.
    d.protocolsAvailableVoltages = {{Vhold},
                                    {Vhold, Vamp},
                                    {Vhold, Vpulse},
                                    {Vhold, Vpulse, Vstep},
                                    {Vhold, Vfinal, Vinit},
                                    {Vhold, Vfinal, Vinit},
                                    {Vhold, Vsine}};
    d.protocolsAvailableTimes = {
        {}, {TPeriod}, {Thold, Tpulse}, {Thold, Tpulse}, {Thold, Tpulse, Tramp}, {Thold, Tramp}, {}};
    d.protocolsAvailableSlopes.assign(7, {});
    d.protocolsAvailableFrequencies = {{}, {}, {}, {}, {}, {}, {0}};
    d.protocolsAvailableAdimensionals = {{}, {}, {}, {N, NR}, {NR}, {N, NR}, {}};
    d.defaultProtocol = 0;

    d.protocolVoltagesNum = 7;
    d.protocolVoltagesNames = {"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit", "Vsine"};
    // The range has to fit the 14-bit coders below: 500 / 0.0625 = 8000 steps on either side of
    // zero, within the -8192..8191 of a 14-bit two's complement field.
    d.protocolVoltageRanges.assign(7, {-500.0, 500.0, 0.0625, milli, "V"});
    d.protocolVoltageDefaults = {{0.0, milli, "V"},   {100.0, milli, "V"},  {20.0, milli, "V"}, {50.0, milli, "V"},
                                 {100.0, milli, "V"}, {-100.0, milli, "V"}, {10.0, milli, "V"}};
    d.protocolTimesNum = 4;
    d.protocolTimesNames = {"Thold", "Tpulse", "Tramp", "TPeriod"};
    d.protocolTimeRanges.assign(4, {0.0, 8191.0, 1.0, milli, "s"});
    d.protocolTimeDefaults = {{100.0, milli, "s"}, {100.0, milli, "s"}, {1.0, none, "s"}, {100.0, milli, "s"}};
    d.protocolFrequenciesNum = 1;
    d.protocolFrequenciesNames = {"Frequency"};
    d.protocolFrequencyRanges = {{0.0, 1000.0, 0.1, none, "Hz"}};
    d.protocolFrequencyDefaults = {{10.0, none, "Hz"}};
    d.protocolAdimensionalsNum = 2;
    d.protocolAdimensionalsNames = {"N", "NR"};
    d.protocolAdimensionalRanges.assign(2, {0.0, 127.0, 1.0, none, ""});
    d.protocolAdimensionalDefaults = {{5.0, none, ""}, {0.0, none, ""}};
    d.copyProtocolDefaultsToValues();

    d.stimulusChannelSelectionImplemented = true;
    d.allStimulusChannelSelectionImplemented = true;
    d.stimulusChannelsSelected.assign(currentChannels, false);
    d.channelOnImplemented = true;
    d.allChannelOnImplemented = true;
    d.channelOnStates.assign(currentChannels, false);

    using Random = BoolRandomArrayCoder;
    d.voltageRangeCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 0, 1));
    d.fpgaResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 1, 1));
    d.protocolStartCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 2, 1));
    d.oversamplingRatioCoder = d.makeCoder<BoolArrayCoder>(fieldWord(1, 3, 1));
    if (!legacy) {
        d.gpRangeCoders = {d.makeCoder<Random>(fieldWord(1, 4, 2), std::initializer_list<uint32_t>{1, 2})};
    }
    for (uint8_t k = 0; k < currentChannels; k++) {
        // The position in the list is the range index, the entry its code: 200 pA (index 0) is
        // sent as 2, 20 nA as 0. Channel k takes two bits from bit 2k, so a third channel would
        // run into the channel-on field at bit 4.
        d.currentRangeCoders.push_back(d.makeCoder<Random>(fieldWord(2, static_cast<uint8_t>(2 * k), 2),
                                                           std::initializer_list<uint32_t>{2, 1, 0}));
    }
    d.channelOnCoder = d.makeCoder<BoolNegatedArrayCoder>(fieldWord(2, 4, 2));
    d.samplingRateCoder = d.makeCoder<Random>(fieldWord(3, 0, 3), std::initializer_list<uint32_t>{1, 2, 3});
    d.selectedProtocolCoder = d.makeCoder<BoolArrayCoder>(fieldWord(3, 3, 3));
    d.stimulusChannelCoder = d.makeCoder<BoolArrayCoder>(fieldWord(4, 0, 2));
    for (uint16_t i = 0; i < 7; i++) {
        // Voltage fields start two bytes apart, from 5 to 17; the times follow from 19, the
        // frequency at 27, the counts at 29 and 30. Byte 30 is the last of messageBytes, so
        // another parameter needs a longer message.
        d.protocolVoltageCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(5 + 2 * i), 0, 14, 0.0625, -500.0, 500.0}));
    }
    for (uint16_t i = 0; i < 4; i++) {
        d.protocolTimeCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(19 + 2 * i), 0, 14, 1.0, 0.0, 8191.0}));
    }
    d.protocolFrequencyCoders = {
        d.makeCoder<DoubleOffsetBinaryCoder>(DoubleCoderConfig_t{27, 0, 14, 0.1, 0.0, 1000.0})};
    for (uint16_t i = 0; i < 2; i++) {
        d.protocolAdimensionalCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(29 + i), 0, 7, 1.0, 0.0, 127.0}));
    }
    d.initializeTxMessage({});
    return d;
}

void SimTestDevice::initializeDevice() {
    encodeSamplingRate(defaultSamplingRateIdx);
    encodeOversampling(0);
    for (uint16_t k = 0; k < currentChannels; k++) {
        encodeCurrentRange(k, defaultCurrentRangesIdx[k]);
    }
    encodeVoltageRange(defaultVoltageRangeIdx);
    encodeGpRange(0);
    // (1u << 2) - 1 = 3 sets one bit for each of the two channels; the channel-on coder is
    // negated, so its two bits go out as 0.
    encodeChannelsOn((1u << currentChannels) - 1);
    encodeStimulusChannels((1u << currentChannels) - 1);
    DefinedDevice::initializeDevice();
}

std::vector<uint8_t> SimTestDevice::startMessage(uint16_t protocol, const std::vector<std::pair<int, double>> &voltages,
                                                 const std::vector<std::pair<int, double>> &times,
                                                 const std::vector<std::pair<int, double>> &counts) {
    encodeProtocol(protocol);
    // Only the listed parameters are rewritten; the others keep what txMessage already holds. An
    // index beyond the pool throws from at().
    for (const auto &[idx, value] : voltages) {
        encodeParameter(ProtocolVoltages, static_cast<uint16_t>(idx), value);
    }
    for (const auto &[idx, value] : times) {
        encodeParameter(ProtocolTimes, static_cast<uint16_t>(idx), value);
    }
    for (const auto &[idx, value] : counts) {
        encodeParameter(ProtocolAdimensionals, static_cast<uint16_t>(idx), value);
    }
    encodeStart(true);
    // The copy has to be taken while the start bit is set. Clearing the bit afterwards keeps later
    // messages from the same buffer from carrying it.
    std::vector<uint8_t> message = txMessage;
    encodeStart(false);
    return message;
}

// The initialiser list runs before the body, so previous holds the constructors that were
// registered before the test ones.
ScopedSimTestDevices::ScopedSimTestDevices()
    : previous{deviceConstructor(simTestTypeCode), deviceConstructor(simTestLegacyTypeCode)} {
    registerDeviceType(simTestTypeCode, [](std::string id) { return new SimTestDevice(std::move(id)); });
    registerDeviceType(simTestLegacyTypeCode, [](std::string id) { return new SimTestLegacyDevice(std::move(id)); });
}

ScopedSimTestDevices::~ScopedSimTestDevices() {
    const int codes[] = {simTestTypeCode, simTestLegacyTypeCode};
    for (int i = 0; i < 2; i++) {
        // An empty entry means the code had no constructor before, so it is removed again. codes
        // has to keep the order in which previous was filled.
        if (previous[i]) {
            registerDeviceType(codes[i], previous[i]);
        } else {
            unregisterDeviceType(codes[i]);
        }
    }
}

} // namespace vx4test
