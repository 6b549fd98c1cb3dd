#ifndef VX4_TESTS_DEVICES_DEFINITIONVIEW_H
#define VX4_TESTS_DEVICES_DEFINITIONVIEW_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>
#include <vector>

namespace vx4test {

using namespace vx4CommLib;

// The definition members the device tests read (and a few they set).
#define VX4_DEFINITION_MEMBERS(X)                                                                                      \
    X(deviceId)                                                                                                        \
    X(rxChannel)                                                                                                       \
    X(txChannel)                                                                                                       \
    X(spiChannel)                                                                                                      \
    X(ftdiFifoMode)                                                                                                    \
    X(rxSyncWord)                                                                                                      \
    X(txSyncByte)                                                                                                      \
    X(dataHeaderTemplate)                                                                                              \
    X(packetSamplesNum)                                                                                                \
    X(voltageChannelsNum)                                                                                              \
    X(currentChannelsNum)                                                                                              \
    X(gpChannelsNum)                                                                                                   \
    X(totalChannelsNum)                                                                                                \
    X(rxPacketBytes)                                                                                                   \
    X(infoRegisters)                                                                                                   \
    X(infoRegistersNum)                                                                                                \
    X(txDataBytes)                                                                                                     \
    X(maxOutputPacketsNum)                                                                                             \
    X(txMessage)                                                                                                       \
    X(currentRangesNum)                                                                                                \
    X(currentRangesArray)                                                                                              \
    X(defaultCurrentRangesIdx)                                                                                         \
    X(selectedCurrentRangesIdx)                                                                                        \
    X(selectedCurrentRanges)                                                                                           \
    X(currentResolutions)                                                                                              \
    X(currentRangeCoders)                                                                                              \
    X(voltageRangesNum)                                                                                                \
    X(voltageRangesArray)                                                                                              \
    X(defaultVoltageRangeIdx)                                                                                          \
    X(selectedVoltageRangeIdx)                                                                                         \
    X(selectedVoltageRange)                                                                                            \
    X(voltageRangeDivider)                                                                                             \
    X(voltageResolution)                                                                                               \
    X(voltageRangeCoder)                                                                                               \
    X(voltageReferenceRangesNum)                                                                                       \
    X(voltageReferenceRangesArray)                                                                                     \
    X(defaultVoltageReferenceRangeIdx)                                                                                 \
    X(selectedVoltageReferenceRange)                                                                                   \
    X(voltageReferenceRangeCoder)                                                                                      \
    X(gpRangesNum)                                                                                                     \
    X(gpRangesArray)                                                                                                   \
    X(defaultGpRangesIdx)                                                                                              \
    X(selectedGpRangesIdx)                                                                                             \
    X(gpResolutions)                                                                                                   \
    X(gpOffsets)                                                                                                       \
    X(gpRangeCoders)                                                                                                   \
    X(gpChannelsNames)                                                                                                 \
    X(samplingRatesNum)                                                                                                \
    X(samplingRatesArray)                                                                                              \
    X(realSamplingRatesArray)                                                                                          \
    X(integrationStepArray)                                                                                            \
    X(defaultSamplingRateIdx)                                                                                          \
    X(selectedSamplingRateIdx)                                                                                         \
    X(samplingRate)                                                                                                    \
    X(effectiveSamplingRate)                                                                                           \
    X(integrationStep)                                                                                                 \
    X(samplingRateCoder)                                                                                               \
    X(oversamplingImplemented)                                                                                         \
    X(oversamplingRatiosNum)                                                                                           \
    X(oversamplingRatiosArray)                                                                                         \
    X(oversamplingRatio)                                                                                               \
    X(oversamplingRatioCoder)                                                                                          \
    X(protocolsNames)                                                                                                  \
    X(protocolsImages)                                                                                                 \
    X(protocolsAvailableVoltages)                                                                                      \
    X(protocolsAvailableTimes)                                                                                         \
    X(protocolsAvailableSlopes)                                                                                        \
    X(protocolsAvailableFrequencies)                                                                                   \
    X(protocolsAvailableAdimensionals)                                                                                 \
    X(defaultProtocol)                                                                                                 \
    X(stagedProtocol)                                                                                                  \
    X(capacitanceEstimationProtocol)                                                                                   \
    X(resistanceEstimationProtocol)                                                                                    \
    X(selectedProtocolCoder)                                                                                           \
    X(protocolStartCoder)                                                                                              \
    X(protocolVoltageCheckRanges)                                                                                      \
    X(protocolTimeCheckRanges)                                                                                         \
    X(protocolLegacyCheckRanges)                                                                                       \
    X(protocolSineCheckRanges)                                                                                         \
    X(stimulusChannelSelectionImplemented)                                                                             \
    X(allStimulusChannelSelectionImplemented)                                                                          \
    X(stimulusChannelCoder)                                                                                            \
    X(stimulusChannelsSelected)                                                                                        \
    X(digitalOffsetCompensationImplemented)                                                                            \
    X(allDigitalOffsetCompensationImplemented)                                                                         \
    X(digitalOffsetCompensationCoder)                                                                                  \
    X(digitalOffsetCompensationStates)                                                                                 \
    X(zapImplemented)                                                                                                  \
    X(allZapImplemented)                                                                                               \
    X(zapCoder)                                                                                                        \
    X(zapStates)                                                                                                       \
    X(channelOnImplemented)                                                                                            \
    X(allChannelOnImplemented)                                                                                         \
    X(channelOnCoder)                                                                                                  \
    X(channelOnStates)                                                                                                 \
    X(digitalOffsetCompensationAutostopImplemented)                                                                    \
    X(digitalOffsetCompensationAutostopCoder)                                                                          \
    X(digitalOffsetCompensationResetImplemented)                                                                       \
    X(digitalOffsetCompensationResetCoder)                                                                             \
    X(fpgaResetCoder)                                                                                                  \
    X(fpgaSyncResetCoder)                                                                                              \
    X(resetFrontEndLogicImplemented)                                                                                   \
    X(frontEndResetCoder)                                                                                              \
    X(voltageOffsetImplemented)                                                                                        \
    X(voltageOffsetRange)                                                                                              \
    X(voltageOffsetCoders)                                                                                             \
    X(voltageOffsetLsb)                                                                                                \
    X(voltageOffsetValues)                                                                                             \
    X(insertionPulseImplemented)                                                                                       \
    X(insertionPulseVoltageRange)                                                                                      \
    X(insertionPulseDurationRange)                                                                                     \
    X(insertionPulseVoltageCoder)                                                                                      \
    X(insertionPulseDurationCoder)                                                                                     \
    X(insertionPulseApplyCoder)                                                                                        \
    X(referencePulseImplemented)                                                                                       \
    X(referencePulseTrainImplemented)                                                                                  \
    X(referencePulseVoltageCoder)                                                                                      \
    X(referencePulseDurationCoder)                                                                                     \
    X(referencePulseWaitTimeCoder)                                                                                     \
    X(referencePulsePulsesNumCoder)                                                                                    \
    X(referencePulseApplyCoder)                                                                                        \
    X(overrideReferencePulseImplemented)                                                                               \
    X(overrideReferencePulseCoder)                                                                                     \
    X(ttlPulseTrainImplemented)                                                                                        \
    X(ttlPulseDurationCoder)                                                                                           \
    X(ttlPulseDelayCoder)                                                                                              \
    X(ttlPulsePeriodCoder)                                                                                             \
    X(ttlPulsesNumCoder)                                                                                               \
    X(ttlPulseTrainStartCoder)                                                                                         \
    X(voltageOffsetRampInitialCoders)                                                                                  \
    X(voltageOffsetRampFinalCoders)                                                                                    \
    X(voltageOffsetRampSlopeCoders)                                                                                    \
    X(voltageOffsetRampResidualCoders)                                                                                 \
    X(voltageOffsetRampDurationCoders)                                                                                 \
    X(voltageOffsetRampStartCoders)                                                                                    \
    X(fastPulsesImplemented)                                                                                           \
    X(fastPulsesTrainsImplemented)                                                                                     \
    X(fastPulsesW1VoltageCoders)                                                                                       \
    X(fastPulsesW1DurationCoders)                                                                                      \
    X(fastPulsesW2VoltageCoders)                                                                                       \
    X(fastPulsesW2WaitTimeCoders)                                                                                      \
    X(fastPulsesW2DurationCoders)                                                                                      \
    X(fastPulsesW2OffTimeCoders)                                                                                       \
    X(fastPulsesW2PulsesNumCoders)                                                                                     \
    X(deviceSwitchesNum)                                                                                               \
    X(deviceSwitchesNames)                                                                                             \
    X(deviceSwitchesDefault)                                                                                           \
    X(deviceSwitchesCoders)                                                                                            \
    X(deviceOptionsNum)                                                                                                \
    X(deviceOptionsNames)                                                                                              \
    X(deviceOptionsChoices)                                                                                            \
    X(deviceOptionsDefault)                                                                                            \
    X(deviceOptionsCoders)                                                                                             \
    X(deviceNumericParametersNum)                                                                                      \
    X(deviceNumericParametersNames)                                                                                    \
    X(deviceNumericParametersRanges)                                                                                   \
    X(deviceNumericParametersDefault)                                                                                  \
    X(deviceNumericParametersCoders)                                                                                   \
    X(frontEndResetDenoiserImplemented)                                                                                \
    X(rawDataFilterMaxLength)                                                                                          \
    X(rawDataFilterLength)                                                                                             \
    X(rawDataFilterAlpha)                                                                                              \
    X(rawDataFilterBypass)                                                                                             \
    X(voltageStimulusLpfImplemented)                                                                                   \
    X(voltageStimulusLpfOptions)                                                                                       \
    X(voltageStimulusLpfOptionsNum)                                                                                    \
    X(defaultVoltageStimulusLpfIdx)                                                                                    \
    X(voltageStimulusLpfCoder)                                                                                         \
    X(voltageReferenceLpfImplemented)                                                                                  \
    X(voltageReferenceLpfOptions)                                                                                      \
    X(voltageReferenceLpfOptionsNum)                                                                                   \
    X(defaultVoltageReferenceLpfIdx)                                                                                   \
    X(voltageReferenceLpfCoder)                                                                                        \
    X(ledsNum)                                                                                                         \
    X(ledsCoders)                                                                                                      \
    X(voltageReferenceImplemented)                                                                                     \
    X(invertedVoltageReference)                                                                                        \
    X(voltageReferenceCoders)                                                                                          \
    X(addVoltageReferenceToVoltage)                                                                                    \
    X(cFastCompensationControl)                                                                                        \
    X(cFastCompensationCoders)                                                                                         \
    X(cFastCompensationOnCoders)                                                                                       \
    X(txWithoutRxData)                                                                                                 \
    X(autoCurrentRangeImplemented)                                                                                     \
    X(temperatureControllerImplemented)                                                                                \
    X(washerImplemented)                                                                                               \
    X(digitalTriggerImplemented)

namespace detail {

// Republishes the protected definition members, so that a pointer to each
// can be taken here and applied to any dispatcher. Never instantiated.
struct DefinitionAccess : MessageDispatcherLegacyVexa3 {
#define VX4_PUBLISH(member) using MessageDispatcher::member;
    VX4_DEFINITION_MEMBERS(VX4_PUBLISH)
#undef VX4_PUBLISH
    using MessageDispatcher::feedReceivedBytes;
    using MessageDispatcher::frameReceivedBytes;
    using MessageDispatcher::protocolParameterPool;
    using MessageDispatcherLegacyVexa3::legacyVoltageZeroCode;
};

} // namespace detail

// Read and write access to the device definition of a dispatcher, for tests.
class DefinitionView {
public:
    explicit DefinitionView(MessageDispatcher &device) : d(device) {}

#define VX4_ACCESSOR(member)                                                                                           \
    auto &member() const {                                                                                             \
        return d.*(&detail::DefinitionAccess::member);                                                                 \
    }
    VX4_DEFINITION_MEMBERS(VX4_ACCESSOR)
#undef VX4_ACCESSOR

    ProtocolParameterPool_t pool(ProtocolParameterKind_t kind) const {
        return (d.*(&detail::DefinitionAccess::protocolParameterPool))(kind);
    }
    // Received bytes framed and parsed as the receive thread would (the
    // device must be initialised).
    void receive(const std::vector<uint8_t> &bytes) const {
        (d.*(&detail::DefinitionAccess::feedReceivedBytes))(bytes.data(), static_cast<uint32_t>(bytes.size()));
        (d.*(&detail::DefinitionAccess::frameReceivedBytes))(true);
    }
    // The legacy frame's voltage zero; -1 for a device of the new frame.
    int legacyVoltageZeroCode() const {
        auto *legacy = dynamic_cast<MessageDispatcherLegacyVexa3 *>(&d);
        return legacy != nullptr ? static_cast<int>(legacy->*(&detail::DefinitionAccess::legacyVoltageZeroCode)) : -1;
    }
    bool legacyFrame() const {
        return dynamic_cast<MessageDispatcherLegacyVexa3 *>(&d) != nullptr;
    }

    MessageDispatcher &device() const {
        return d;
    }

private:
    MessageDispatcher &d;
};

// One command field of a definition, named by its role ("Vhold", "current range 1", ...).
struct NamedField_t {
    std::string name;
    CommandCoder *coder;
};

// Every coder the definition refers to, each once, in a fixed order of roles.
std::vector<NamedField_t> definitionFields(const DefinitionView &view);

} // namespace vx4test

#endif
