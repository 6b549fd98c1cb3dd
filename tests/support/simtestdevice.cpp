#include "tests/support/simtestdevice.h"

namespace vx4test {

namespace {

constexpr int pico = 1, nano = 2, milli = 4, none = noPrefixIndex, kilo = noPrefixIndex + 1;

RangedMeasurement_t range(double min, double max, double step, int prefix, const char *unit) {
    return {min, max, step, prefix, unit};
}

} // namespace

template <class Base>
SimTestDeviceBase<Base>::SimTestDeviceBase(std::string deviceId, bool legacy) : Base(std::move(deviceId)) {
    this->rxChannel = 'B';
    this->txChannel = 'B';
    this->rxSyncWord = legacy ? 0xFFFF0000 : 0x7FFF8000;
    this->txSyncByte = 0x80;
    this->packetSamplesNum = 16;
    this->voltageChannelsNum = 1;
    this->currentChannelsNum = currentChannels;
    this->gpChannelsNum = legacy ? 0 : 1;
    this->totalChannelsNum = static_cast<uint16_t>(1 + currentChannels + this->gpChannelsNum);
    this->rxPacketBytes = (legacy ? 4 : 6) + 2 * 16 * this->totalChannelsNum;
    this->infoRegistersNum = 4;
    this->maxOutputPacketsNum = 0x400000 / this->totalChannelsNum;
    this->txDataBytes = messageBytes;

    this->currentRangesNum = 3;
    this->currentRangesArray = {range(-200.0, 200.0, 200.0 / 32767.0, pico, "A"),
                                range(-2.0, 2.0, 2.0 / 32767.0, nano, "A"),
                                range(-20.0, 20.0, 20.0 / 32767.0, nano, "A")};
    this->defaultCurrentRangesIdx = {1, 1};
    this->voltageRangesNum = 2;
    this->voltageRangesArray = {range(-500.0, 500.0, 500.0 / 32768.0, milli, "V"),
                                range(-2000.0, 2000.0, 2000.0 / 32768.0, milli, "V")};
    this->defaultVoltageRangeIdx = 0;
    if (!legacy) {
        this->gpRangesNum = {2};
        this->gpRangesArray = {
            {range(0.0, 5.0, 5.0 / 65536.0, none, "V"), range(-10.0, 10.0, 20.0 / 65536.0, none, "V")}};
        this->defaultGpRangesIdx = {0};
        this->gpChannelsNames = {"Voltage reference"};
    }

    this->samplingRatesNum = 3;
    this->samplingRatesArray = {{1.25, kilo, "Hz"}, {5.0, kilo, "Hz"}, {50.0, kilo, "Hz"}};
    this->realSamplingRatesArray = this->samplingRatesArray;
    this->integrationStepArray = {{800.0, 3, "s"}, {200.0, 3, "s"}, {20.0, 3, "s"}};
    this->defaultSamplingRateIdx = 1;
    this->oversamplingImplemented = true;
    this->oversamplingRatiosNum = 2;
    this->oversamplingRatiosArray = {1, 4};

    this->selectDefaultCurrentRanges();
    this->selectDefaultVoltageRange();
    this->selectDefaultGpRanges();
    this->selectDefaultSamplingRate();

    this->protocolsNames = {"Constant", "Triangular",         "Square wave",    "Variable Amplitude",
                            "Ramp",     "Cyclic Voltammetry", "Constant + Sine"};
    this->protocolsImages = {
        "holdingVoltage001", "triangularParametric001", "sealTest001",      "stepVariableAmplitude001",
        "ramp002",           "cyclicVoltammetry002",    "holdingVoltage001"};
    this->protocolsAvailableVoltages = {{Vhold},
                                        {Vhold, Vamp},
                                        {Vhold, Vpulse},
                                        {Vhold, Vpulse, Vstep},
                                        {Vhold, Vfinal, Vinit},
                                        {Vhold, Vfinal, Vinit},
                                        {Vhold, Vsine}};
    this->protocolsAvailableTimes = {
        {}, {TPeriod}, {Thold, Tpulse}, {Thold, Tpulse}, {Thold, Tpulse, Tramp}, {Thold, Tramp}, {}};
    this->protocolsAvailableSlopes.assign(7, {});
    this->protocolsAvailableFrequencies = {{}, {}, {}, {}, {}, {}, {0}};
    this->protocolsAvailableAdimensionals = {{}, {}, {}, {N, NR}, {NR}, {N, NR}, {}};
    this->defaultProtocol = 0;

    const RangedMeasurement_t voltage = range(-500.0, 500.0, 0.0625, milli, "V");
    this->protocolVoltagesNum = 7;
    this->protocolVoltagesNames = {"Vhold", "Vpulse", "Vstep", "Vamp", "Vfinal", "Vinit", "Vsine"};
    this->protocolVoltageRanges.assign(7, voltage);
    this->protocolVoltageDefaults = {{0.0, milli, "V"},   {100.0, milli, "V"},  {20.0, milli, "V"}, {50.0, milli, "V"},
                                     {100.0, milli, "V"}, {-100.0, milli, "V"}, {10.0, milli, "V"}};
    this->protocolTimesNum = 4;
    this->protocolTimesNames = {"Thold", "Tpulse", "Tramp", "TPeriod"};
    this->protocolTimeRanges.assign(4, range(0.0, 8191.0, 1.0, milli, "s"));
    this->protocolTimeDefaults = {{100.0, milli, "s"}, {100.0, milli, "s"}, {1.0, none, "s"}, {100.0, milli, "s"}};
    this->protocolFrequenciesNum = 1;
    this->protocolFrequenciesNames = {"Frequency"};
    this->protocolFrequencyRanges = {range(0.0, 1000.0, 0.1, none, "Hz")};
    this->protocolFrequencyDefaults = {{10.0, none, "Hz"}};
    this->protocolAdimensionalsNum = 2;
    this->protocolAdimensionalsNames = {"N", "NR"};
    this->protocolAdimensionalRanges.assign(2, range(0.0, 127.0, 1.0, none, ""));
    this->protocolAdimensionalDefaults = {{5.0, none, ""}, {0.0, none, ""}};
    this->protocolVoltageCoders.resize(7);
    this->protocolTimeCoders.resize(4);
    this->protocolFrequencyCoders.resize(1);
    this->protocolAdimensionalCoders.resize(2);
    this->copyProtocolDefaultsToValues();

    this->stimulusChannelSelectionImplemented = true;
    this->allStimulusChannelSelectionImplemented = true;
    this->stimulusChannelsSelected.assign(currentChannels, false);
    this->channelOnImplemented = true;
    this->allChannelOnImplemented = true;
    this->channelOnStates.assign(currentChannels, false);

    using Random = BoolRandomArrayCoder;
    this->voltageRangeCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(1, 0, 1));
    this->fpgaResetCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(1, 1, 1));
    this->protocolStartCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(1, 2, 1));
    this->oversamplingRatioCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(1, 3, 1));
    if (!legacy) {
        this->gpRangeCoders = {
            this->template makeCoder<Random>(fieldWord(1, 4, 2), std::initializer_list<uint32_t>{1, 2})};
    }
    for (uint8_t k = 0; k < currentChannels; k++) {
        this->currentRangeCoders.push_back(this->template makeCoder<Random>(
            fieldWord(2, static_cast<uint8_t>(2 * k), 2), std::initializer_list<uint32_t>{2, 1, 0}));
    }
    this->channelOnCoder = this->template makeCoder<BoolNegatedArrayCoder>(fieldWord(2, 4, 2));
    this->samplingRateCoder =
        this->template makeCoder<Random>(fieldWord(3, 0, 3), std::initializer_list<uint32_t>{1, 2, 3});
    this->selectedProtocolCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(3, 3, 3));
    this->stimulusChannelCoder = this->template makeCoder<BoolArrayCoder>(fieldWord(4, 0, 2));
    for (uint16_t i = 0; i < 7; i++) {
        this->protocolVoltageCoders[i] = this->template makeCoder<DoubleTwosCompCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(5 + 2 * i), 0, 14, 0.0625, -500.0, 500.0});
    }
    for (uint16_t i = 0; i < 4; i++) {
        this->protocolTimeCoders[i] = this->template makeCoder<DoubleOffsetBinaryCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(19 + 2 * i), 0, 14, 1.0, 0.0, 8191.0});
    }
    this->protocolFrequencyCoders[0] =
        this->template makeCoder<DoubleOffsetBinaryCoder>(DoubleCoderConfig_t{27, 0, 14, 0.1, 0.0, 1000.0});
    for (uint16_t i = 0; i < 2; i++) {
        this->protocolAdimensionalCoders[i] = this->template makeCoder<DoubleOffsetBinaryCoder>(
            DoubleCoderConfig_t{static_cast<uint16_t>(29 + i), 0, 7, 1.0, 0.0, 127.0});
    }
    this->initializeTxMessage({});
}

template <class Base> void SimTestDeviceBase<Base>::initializeDevice() {
    encodeSamplingRate(this->defaultSamplingRateIdx);
    encodeOversampling(0);
    for (uint16_t k = 0; k < currentChannels; k++) {
        encodeCurrentRange(k, this->defaultCurrentRangesIdx[k]);
    }
    encodeVoltageRange(this->defaultVoltageRangeIdx);
    encodeGpRange(0);
    encodeChannelsOn((1u << currentChannels) - 1);
    encodeStimulusChannels((1u << currentChannels) - 1);
    Base::initializeDevice();
}

template <class Base>
std::vector<uint8_t> SimTestDeviceBase<Base>::startMessage(uint16_t protocol,
                                                           const std::vector<std::pair<int, double>> &voltages,
                                                           const std::vector<std::pair<int, double>> &times,
                                                           const std::vector<std::pair<int, double>> &counts) {
    encodeProtocol(protocol);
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
    std::vector<uint8_t> message = this->txMessage;
    encodeStart(false);
    return message;
}

template class SimTestDeviceBase<MessageDispatcher>;
template class SimTestDeviceBase<MessageDispatcherLegacyVexa3>;

ScopedSimTestDevices::ScopedSimTestDevices()
    : previous{deviceConstructor(simTestTypeCode), deviceConstructor(simTestLegacyTypeCode)} {
    registerDeviceType(simTestTypeCode, [](std::string id) { return new SimTestDevice(std::move(id)); });
    registerDeviceType(simTestLegacyTypeCode, [](std::string id) { return new SimTestLegacyDevice(std::move(id)); });
}

ScopedSimTestDevices::~ScopedSimTestDevices() {
    const int codes[] = {simTestTypeCode, simTestLegacyTypeCode};
    for (int i = 0; i < 2; i++) {
        if (previous[i]) {
            registerDeviceType(codes[i], previous[i]);
        } else {
            unregisterDeviceType(codes[i]);
        }
    }
}

} // namespace vx4test
