#ifndef VX4_DEVICELIB_DEVICEDEFINITION_H
#define VX4_DEVICELIB_DEVICEDEFINITION_H

#include "devicelib/coders/coders.h"
#include "devicelib/dispatchertypes.h"
#include "devicelib/measurement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx4CommLib {

// The five pools of protocol parameters, in the order the device definitions list them.
enum ProtocolParameterKind_t {
    ProtocolVoltages,
    ProtocolTimes,
    ProtocolSlopes,
    ProtocolFrequencies,
    ProtocolAdimensionals
};
constexpr int protocolParameterKindsNum = 5;

// One pool of protocol parameters seen as a whole, so that code working on all
// five pools needs no copy per pool. The pointers address members of the
// definition and live as long as it.
template <class Definition> struct ProtocolParameterPoolOf_t {
    template <class T> using Member = typename std::conditional<std::is_const<Definition>::value, const T, T>::type;
    Member<uint32_t> *num;
    Member<std::vector<std::string>> *names;
    Member<std::vector<RangedMeasurement_t>> *ranges;
    Member<std::vector<DoubleCoder *>> *coders;
    Member<std::vector<Measurement_t>> *defaults;
    Member<std::vector<Measurement_t>> *values;
};

// 16-bit values one read of the output rows can return (8 MiB).
constexpr uint32_t outputBufferValuesNum = 0x400000;

// The sizes that follow from a device's channel counts: values per row,
// bytes per data packet (sync word, info pair unless the frame is legacy,
// packetSamplesNum rows of 16-bit words) and the most rows one read returns.
struct PacketFraming_t {
    uint16_t totalChannelsNum;
    uint32_t rxPacketBytes;
    uint32_t maxOutputPacketsNum;
};
PacketFraming_t packetFraming(uint16_t voltageChannelsNum, uint16_t currentChannelsNum, uint16_t gpChannelsNum,
                              uint32_t packetSamplesNum, bool legacyFrame);

struct DeviceDefinition_t;
using ProtocolParameterPool_t = ProtocolParameterPoolOf_t<DeviceDefinition_t>;
using ConstProtocolParameterPool_t = ProtocolParameterPoolOf_t<const DeviceDefinition_t>;

// What tells one model, chip and board version from another: framing,
// channels, ranges, rates, protocols, features and the coders that place
// each setting in the command message, with the selections that start from
// the defaults. A device class fills it in its constructor (through the
// definition builder); the dispatcher, the simulator and the tests read it.
//
// Coders are created with makeCoder: the definition owns each one once, and
// its coder members are plain pointers into that list, so a coder shared by
// several members or used inside an ensemble is freed once. A definition
// can be moved (the coders stay where they are) but not copied.
struct DeviceDefinition_t {
    DeviceDefinition_t() = default;
    explicit DeviceDefinition_t(std::string deviceId) : deviceId(std::move(deviceId)) {}
    DeviceDefinition_t(DeviceDefinition_t &&) = default;
    DeviceDefinition_t &operator=(DeviceDefinition_t &&) = default;
    DeviceDefinition_t(const DeviceDefinition_t &) = delete;
    DeviceDefinition_t &operator=(const DeviceDefinition_t &) = delete;

    // Creates a coder owned by the definition and returns a plain pointer to it.
    template <class Coder, class... Args> Coder *makeCoder(Args &&...args) {
        auto coder = std::make_unique<Coder>(std::forward<Args>(args)...);
        Coder *pointer = coder.get();
        ownedCoders.push_back(std::move(coder));
        return pointer;
    }
    // Every coder of the definition, in creation order (for generic checks).
    std::vector<const CommandCoder *> getCoders() const;

    // Sets totalChannelsNum, rxPacketBytes and maxOutputPacketsNum from the
    // channel counts, packetSamplesNum and legacyFrame.
    void deriveFraming();
    // Copies the defaults into the selections (ranges, rate) and derives the
    // conversion steps; call after the tables exist.
    void selectDefaultCurrentRanges();
    void selectDefaultVoltageRange();
    void selectDefaultVoltageReferenceRange();
    void selectDefaultGpRanges();
    void selectDefaultSamplingRate();
    // Applied protocol values start as copies of the defaults.
    void copyProtocolDefaultsToValues();
    // Sizes txMessage to txDataBytes: txSyncByte, then the template bytes, then zeros.
    void initializeTxMessage(const std::vector<uint8_t> &templateBytes);
    ProtocolParameterPool_t protocolParameterPool(ProtocolParameterKind_t kind);
    ConstProtocolParameterPool_t protocolParameterPool(ProtocolParameterKind_t kind) const;

    // Group 1: identity and framing.
    std::string deviceId;
    char spiChannel = 'A';
    char rxChannel = '\0';
    char txChannel = '\0';
    bool ftdiFifoMode = false;
    uint32_t rxSyncWord = 0;
    // The legacy frame: no info pair after the sync word, unsigned samples,
    // the voltage code's zero at legacyVoltageZeroCode.
    bool legacyFrame = false;
    uint16_t legacyVoltageZeroCode = 0;
    uint8_t txSyncByte = 0;
    std::string dataHeaderTemplate;

    // Group 2: channels and packets.
    uint32_t packetSamplesNum = 16;
    uint16_t voltageChannelsNum = 1;
    uint16_t currentChannelsNum = 1;
    uint16_t gpChannelsNum = 0;
    uint16_t totalChannelsNum = 2;
    uint32_t rxPacketBytes = 0;
    uint32_t infoRegistersNum = 1;
    uint16_t txDataBytes = 0;
    uint32_t maxOutputPacketsNum = 0;
    std::vector<uint8_t> txMessage;

    // Group 3: ranges.
    uint32_t currentRangesNum = 0;
    std::vector<RangedMeasurement_t> currentRangesArray;
    std::vector<uint16_t> defaultCurrentRangesIdx;
    std::vector<uint16_t> selectedCurrentRangesIdx;
    std::vector<RangedMeasurement_t> selectedCurrentRanges;
    std::vector<double> currentResolutions;
    std::vector<BoolCoder *> currentRangeCoders;

    uint32_t voltageRangesNum = 0;
    std::vector<RangedMeasurement_t> voltageRangesArray;
    std::vector<std::string> voltageRangeExtensions;
    uint16_t defaultVoltageRangeIdx = 0;
    uint16_t selectedVoltageRangeIdx = 0;
    RangedMeasurement_t selectedVoltageRange;
    uint16_t voltageRangeDivider = 1;
    double voltageResolution = 1.0;
    BoolCoder *voltageRangeCoder = nullptr;

    uint32_t voltageReferenceRangesNum = 0;
    std::vector<RangedMeasurement_t> voltageReferenceRangesArray;
    uint16_t defaultVoltageReferenceRangeIdx = 0;
    uint16_t selectedVoltageReferenceRangeIdx = 0;
    RangedMeasurement_t selectedVoltageReferenceRange;
    BoolCoder *voltageReferenceRangeCoder = nullptr;

    std::vector<uint32_t> gpRangesNum;
    std::vector<std::vector<RangedMeasurement_t>> gpRangesArray;
    std::vector<uint16_t> defaultGpRangesIdx;
    std::vector<uint16_t> selectedGpRangesIdx;
    std::vector<RangedMeasurement_t> selectedGpRanges;
    std::vector<double> gpResolutions;
    std::vector<double> gpOffsets;
    std::vector<BoolCoder *> gpRangeCoders;
    std::vector<std::string> gpChannelsNames;

    // Group 4: sampling rates.
    uint32_t samplingRatesNum = 0;
    std::vector<Measurement_t> samplingRatesArray;
    std::vector<Measurement_t> realSamplingRatesArray;
    std::vector<Measurement_t> integrationStepArray;
    uint16_t defaultSamplingRateIdx = 0;
    uint16_t selectedSamplingRateIdx = 0;
    Measurement_t samplingRate;
    Measurement_t effectiveSamplingRate;
    Measurement_t integrationStep;
    BoolCoder *samplingRateCoder = nullptr;
    bool oversamplingImplemented = false;
    uint32_t oversamplingRatiosNum = 1;
    std::vector<uint16_t> oversamplingRatiosArray;
    uint16_t selectedOversamplingRatioIdx = 0;
    uint16_t oversamplingRatio = 1;
    BoolCoder *oversamplingRatioCoder = nullptr;
    // A device option that divides the board's clock (-1: none). Its choice k
    // divides every rate by 2^k: the real rates and the selected rate the
    // library reports are the table's divided by clockDivider, the
    // integration steps multiplied by it.
    int clockDividerOptionIdx = -1;
    uint16_t clockDivider = 1;

    // Group 5: protocols. The catalogue...
    std::vector<std::string> protocolsNames;
    std::vector<std::string> protocolsImages;
    std::vector<std::vector<uint16_t>> protocolsAvailableVoltages;
    std::vector<std::vector<uint16_t>> protocolsAvailableTimes;
    std::vector<std::vector<uint16_t>> protocolsAvailableSlopes;
    std::vector<std::vector<uint16_t>> protocolsAvailableFrequencies;
    std::vector<std::vector<uint16_t>> protocolsAvailableAdimensionals;
    uint16_t defaultProtocol = 0;
    uint16_t stagedProtocol = 0;
    uint16_t capacitanceEstimationProtocol = 0;
    uint16_t resistanceEstimationProtocol = 0;
    BoolCoder *selectedProtocolCoder = nullptr;
    BoolCoder *protocolStartCoder = nullptr;
    // ...and the five parameter pools.
    uint32_t protocolVoltagesNum = 0;
    std::vector<std::string> protocolVoltagesNames;
    std::vector<RangedMeasurement_t> protocolVoltageRanges;
    std::vector<DoubleCoder *> protocolVoltageCoders;
    std::vector<Measurement_t> protocolVoltageDefaults;
    std::vector<Measurement_t> protocolVoltageValues;
    uint32_t protocolTimesNum = 0;
    std::vector<std::string> protocolTimesNames;
    std::vector<RangedMeasurement_t> protocolTimeRanges;
    std::vector<DoubleCoder *> protocolTimeCoders;
    std::vector<Measurement_t> protocolTimeDefaults;
    std::vector<Measurement_t> protocolTimeValues;
    uint32_t protocolSlopesNum = 0;
    std::vector<std::string> protocolSlopesNames;
    std::vector<RangedMeasurement_t> protocolSlopeRanges;
    std::vector<DoubleCoder *> protocolSlopeCoders;
    std::vector<Measurement_t> protocolSlopeDefaults;
    std::vector<Measurement_t> protocolSlopeValues;
    uint32_t protocolFrequenciesNum = 0;
    std::vector<std::string> protocolFrequenciesNames;
    std::vector<RangedMeasurement_t> protocolFrequencyRanges;
    std::vector<DoubleCoder *> protocolFrequencyCoders;
    std::vector<Measurement_t> protocolFrequencyDefaults;
    std::vector<Measurement_t> protocolFrequencyValues;
    uint32_t protocolAdimensionalsNum = 0;
    std::vector<std::string> protocolAdimensionalsNames;
    std::vector<RangedMeasurement_t> protocolAdimensionalRanges;
    std::vector<DoubleCoder *> protocolAdimensionalCoders;
    std::vector<Measurement_t> protocolAdimensionalDefaults;
    std::vector<Measurement_t> protocolAdimensionalValues;
    std::vector<RangedMeasurement_t> protocolVoltageCheckRanges;
    std::vector<RangedMeasurement_t> protocolTimeCheckRanges;
    std::vector<RangedMeasurement_t> protocolLegacyCheckRanges;
    std::vector<RangedMeasurement_t> protocolSineCheckRanges;

    // Group 6: features. Channel masks (bit i = current channel i).
    bool stimulusChannelSelectionImplemented = false;
    bool allStimulusChannelSelectionImplemented = false;
    BoolCoder *stimulusChannelCoder = nullptr;
    std::vector<bool> stimulusChannelsSelected;
    bool digitalOffsetCompensationImplemented = false;
    bool allDigitalOffsetCompensationImplemented = false;
    BoolCoder *digitalOffsetCompensationCoder = nullptr;
    std::vector<bool> digitalOffsetCompensationStates;
    bool zapImplemented = false;
    bool allZapImplemented = false;
    BoolCoder *zapCoder = nullptr;
    std::vector<bool> zapStates;
    bool channelOnImplemented = false;
    bool allChannelOnImplemented = false;
    BoolCoder *channelOnCoder = nullptr;
    std::vector<bool> channelOnStates;

    bool digitalOffsetCompensationAutostopImplemented = false;
    BoolCoder *digitalOffsetCompensationAutostopCoder = nullptr;
    bool digitalOffsetCompensationResetImplemented = false;
    BoolCoder *digitalOffsetCompensationResetCoder = nullptr;

    BoolCoder *fpgaResetCoder = nullptr;
    BoolCoder *fpgaSyncResetCoder = nullptr;
    bool resetFrontEndLogicImplemented = false;
    BoolCoder *frontEndResetCoder = nullptr;

    bool voltageOffsetImplemented = false;
    RangedMeasurement_t voltageOffsetRange;
    std::vector<DoubleCoder *> voltageOffsetCoders;
    Measurement_t voltageOffsetLsb = {1.0, noPrefixIndex, "V"};
    std::vector<Measurement_t> voltageOffsetValues;
    Measurement_t minVoltageOffset;
    Measurement_t maxVoltageOffset;

    bool insertionPulseImplemented = false;
    RangedMeasurement_t insertionPulseVoltageRange;
    RangedMeasurement_t insertionPulseDurationRange;
    DoubleCoder *insertionPulseVoltageCoder = nullptr;
    DoubleCoder *insertionPulseDurationCoder = nullptr;
    BoolCoder *insertionPulseApplyCoder = nullptr;

    bool referencePulseImplemented = false;
    bool referencePulseTrainImplemented = false;
    RangedMeasurement_t referencePulseVoltageRange;
    RangedMeasurement_t referencePulseDurationRange;
    RangedMeasurement_t referencePulseTrainPeriodRange;
    uint16_t referencePulseTrainPulsesNumRange = 0;
    DoubleCoder *referencePulseVoltageCoder = nullptr;
    DoubleCoder *referencePulseDurationCoder = nullptr;
    DoubleCoder *referencePulseWaitTimeCoder = nullptr;
    BoolCoder *referencePulsePulsesNumCoder = nullptr;
    BoolCoder *referencePulseApplyCoder = nullptr;
    bool overrideReferencePulseImplemented = false;
    BoolCoder *overrideReferencePulseCoder = nullptr;

    bool ttlPulseTrainImplemented = false;
    uint16_t ttlPulsesNum = 0;
    DoubleCoder *ttlPulseDurationCoder = nullptr;
    DoubleCoder *ttlPulseDelayCoder = nullptr;
    DoubleCoder *ttlPulsePeriodCoder = nullptr;
    BoolCoder *ttlPulsesNumCoder = nullptr;
    BoolCoder *ttlPulseTrainStartCoder = nullptr;

    RangedMeasurement_t voltageOffsetRampDurationRange;
    std::vector<std::vector<DoubleCoder *>> voltageOffsetRampInitialCoders;
    std::vector<std::vector<DoubleCoder *>> voltageOffsetRampFinalCoders;
    std::vector<std::vector<DoubleCoder *>> voltageOffsetRampSlopeCoders;
    std::vector<std::vector<DoubleCoder *>> voltageOffsetRampResidualCoders;
    std::vector<DoubleCoder *> voltageOffsetRampDurationCoders;
    std::vector<BoolCoder *> voltageOffsetRampStartCoders;

    bool fastPulsesImplemented = false;
    bool fastPulsesTrainsImplemented = false;
    uint16_t fastPulsesMaxSegments = 0;
    RangedMeasurement_t fastPulsesW1VoltageRange;
    RangedMeasurement_t fastPulsesW1DurationRange;
    std::vector<Measurement_t> fastPulsesW1Voltages;
    std::vector<Measurement_t> fastPulsesW1Durations;
    std::vector<DoubleCoder *> fastPulsesW1VoltageCoders;
    std::vector<DoubleCoder *> fastPulsesW1DurationCoders;
    uint16_t fastPulsesMaxPulses = 0;
    RangedMeasurement_t fastPulsesW2VoltageRange;
    RangedMeasurement_t fastPulsesW2WaitTimeRange;
    RangedMeasurement_t fastPulsesW2DurationRange;
    RangedMeasurement_t fastPulsesW2PeriodRange;
    std::vector<Measurement_t> fastPulsesW2Voltages;
    std::vector<Measurement_t> fastPulsesW2WaitTimes;
    std::vector<Measurement_t> fastPulsesW2Durations;
    std::vector<Measurement_t> fastPulsesW2Periods;
    std::vector<uint16_t> fastPulsesW2PulsesNums;
    std::vector<DoubleCoder *> fastPulsesW2VoltageCoders;
    std::vector<DoubleCoder *> fastPulsesW2WaitTimeCoders;
    std::vector<DoubleCoder *> fastPulsesW2DurationCoders;
    std::vector<DoubleCoder *> fastPulsesW2OffTimeCoders;
    std::vector<BoolCoder *> fastPulsesW2PulsesNumCoders;

    uint16_t deviceSwitchesNum = 0;
    std::vector<std::string> deviceSwitchesNames;
    std::vector<bool> deviceSwitchesDefault;
    std::vector<BoolCoder *> deviceSwitchesCoders;
    uint16_t deviceOptionsNum = 0;
    std::vector<std::string> deviceOptionsNames;
    std::vector<std::vector<std::string>> deviceOptionsChoices;
    std::vector<uint16_t> deviceOptionsDefault;
    std::vector<BoolCoder *> deviceOptionsCoders;
    uint16_t deviceNumericParametersNum = 0;
    std::vector<std::string> deviceNumericParametersNames;
    std::vector<RangedMeasurement_t> deviceNumericParametersRanges;
    std::vector<double> deviceNumericParametersDefault;
    std::vector<DoubleCoder *> deviceNumericParametersCoders;

    RangedMeasurement_t digitalFilterCutoffRange = {0.0, 100.0, 0.1, noPrefixIndex + 1, "Hz"};
    Measurement_t digitalFilterDefaultCutoff = {30.0, noPrefixIndex + 1, "Hz"};

    bool frontEndResetDenoiserImplemented = false;
    uint32_t rawDataFilterMaxLength = 1;

    bool voltageStimulusLpfImplemented = false;
    std::vector<Measurement_t> voltageStimulusLpfOptions;
    uint32_t voltageStimulusLpfOptionsNum = 0;
    uint16_t defaultVoltageStimulusLpfIdx = 0;
    BoolCoder *voltageStimulusLpfCoder = nullptr;
    bool voltageReferenceLpfImplemented = false;
    std::vector<Measurement_t> voltageReferenceLpfOptions;
    uint32_t voltageReferenceLpfOptionsNum = 0;
    uint16_t defaultVoltageReferenceLpfIdx = 0;
    BoolCoder *voltageReferenceLpfCoder = nullptr;
    // The one voltage range in which each filter is offered; -1: every range
    // (no built device restricts its filters).
    int16_t voltageStimulusLpfRangeIdx = -1;
    int16_t voltageReferenceLpfRangeIdx = -1;

    uint16_t ledsNum = 0;
    std::vector<BoolCoder *> ledsCoders;
    std::vector<uint32_t> ledsColors;

    bool voltageReferenceImplemented = false;
    bool invertedVoltageReference = false;
    std::vector<DoubleCoder *> voltageReferenceCoders;
    bool addVoltageReferenceToVoltage = true;
    Measurement_t appliedVoltageReference;

    CompensationControl_t cFastCompensationControl;
    std::vector<std::string> cFastCompensationOptions;
    std::vector<DoubleCoder *> cFastCompensationCoders;
    std::vector<BoolCoder *> cFastCompensationOnCoders;
    uint16_t cFastCompensatedChannel = 0;
    std::vector<bool> cFastCompensationStates;
    std::vector<double> cFastCompensationValues;

    // A chip temperature the device sends as info-register word k (low byte
    // 2k, high byte 2k + 1; -1: none), in degrees Celsius gain x word + offset.
    int deviceTemperatureWord = -1;
    double deviceTemperatureGain = 1.0;
    double deviceTemperatureOffset = 0.0;

    bool txWithoutRxData = false;
    bool autoCurrentRangeImplemented = false;
    bool temperatureControllerImplemented = false;
    bool washerImplemented = false;
    // The washer a board carries: its request bits (each pulsed once), its
    // start bit and preset index, and its preset speeds (rpm).
    RangedMeasurement_t washerSpeedRange;
    BoolCoder *washerResetErrorCoder = nullptr;
    BoolCoder *washerStatusRequestCoder = nullptr;
    BoolCoder *washerSpeedsRequestCoder = nullptr;
    BoolCoder *washerSpeedsWriteCoder = nullptr;
    BoolCoder *washerStartCoder = nullptr;
    BoolCoder *washerPresetIndexCoder = nullptr;
    std::vector<DoubleCoder *> washerPresetSpeedCoders;
    bool digitalTriggerImplemented = false;

private:
    std::vector<std::unique_ptr<CommandCoder>> ownedCoders;
};

} // namespace vx4CommLib

#endif
