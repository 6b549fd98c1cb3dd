/*
 * Judges the staged protocol of a nanopore reader and leaves the reason for a refusal in the
 * message. Most cases go to checkOneChannelProtocol with a limits text and a catalogue; the
 * sinusoid of the two-channel readers is tested here. The texts are only quoted, so they must be
 * kept in step with the ranges in the definition.
 */
#include "devices/nanopore/nanoporechecks.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/standardprotocols.h"

namespace vx4CommLib {
namespace nanopore {

namespace {

// The standard protocols are numbered from 0, so their count is the index of the first one after
// them.
constexpr uint16_t sinusoidProtocol = StandardProtocolsNum;
constexpr uint16_t frequencyIdx = 0;
const char *const sinusoidFrequencyFailure = "Frequency\nmust be within [0,35]Hz";
const char *const readerSlopeFailure = "Slope\nmust be within [0, 1000]mV/ms";

} // namespace

// The cases follow the order of lowNoiseVoltageRanges.
const char *readerVoltageLimits(uint16_t voltageRangeIdx) {
    switch (voltageRangeIdx) {
    case 0:
        return voltageLimits700;
    case 1:
        return voltageLimits2000;
    default:
        return "[-,]";
    }
}

bool checkReaderProtocol(const DeviceDefinition_t &definition, std::string &message) {
    return checkOneChannelProtocol(
        definition, {readerVoltageLimits(definition.selectedVoltageRangeIdx), OneChannelCatalog_t::Ramps, true},
        message);
}

bool checkSlopeReaderProtocol(const DeviceDefinition_t &definition, std::string &message) {
    return checkOneChannelProtocol(
        definition,
        {readerVoltageLimits(definition.selectedVoltageRangeIdx), OneChannelCatalog_t::Slope, true, readerSlopeFailure},
        message);
}

bool checkTwoChannelProtocol(const DeviceDefinition_t &definition, bool sinusoid, std::string &message) {
    // Without the sinusoid option, even this protocol index goes to the standard check.
    if (!sinusoid || definition.stagedProtocol != sinusoidProtocol) {
        return checkOneChannelProtocol(definition, {voltageLimits500, OneChannelCatalog_t::Ramps, true}, message);
    }
    const StagedProtocol_t staged = stagedProtocolValues(definition);
    ProtocolChecker check(staged, voltageLimits500, message);
    check.voltageRangeIdx = definition.selectedVoltageRangeIdx;
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    // The sum and the difference are the two extremes of the sine. At ±500 mV, a Vhold of 300 with
    // a Vpulse of 250 fails at 550. The first failed test ends the chain.
    return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") && check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
           check.within(check.frequency(frequencyIdx), staged.sineCheckRanges, 0, sinusoidFrequencyFailure);
}

} // namespace nanopore
} // namespace vx4CommLib
