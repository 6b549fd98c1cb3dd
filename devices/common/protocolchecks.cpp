#include "devices/common/protocolchecks.h"

#include "devices/common/standardprotocols.h"

namespace vx4CommLib {

const char *const voltageLimits500 = "[-500,500]";
const char *const voltageLimits700 = "[-700,700]";
const char *const validProtocolMessage = "Valid protocol";

namespace protocolFailures {
const char *const period = "TPeriod\nmust be within [1,1000]ms";
const char *const pulse = "Tpulse\nmust be within [1, 200e6]ms";
const char *const step = "Tstep\nmust be within [-100e6, 100e6]ms";
const char *const pulsePlusSteps = "Tpulse+Tstep(N-1)\nmust be at least 1ms";
const char *const ramp = "Tramp\nmust be within [1, 30e6]ms";
const char *const count = "N\nmust be at least 1";
const char *const countShort = "N\nmust at least 1";
} // namespace protocolFailures

StagedProtocol_t stagedProtocolValues(const DeviceDefinition_t &definition) {
    return {definition.stagedProtocol,
            definition.protocolVoltageValues,
            definition.protocolTimeValues,
            definition.protocolSlopeValues,
            definition.protocolFrequencyValues,
            definition.protocolAdimensionalValues,
            definition.protocolVoltageCheckRanges,
            definition.protocolTimeCheckRanges,
            definition.protocolLegacyCheckRanges,
            definition.protocolSineCheckRanges};
}

ProtocolChecker::ProtocolChecker(const StagedProtocol_t &staged, const char *voltageLimits, std::string &message)
    : staged(staged), voltageLimits(voltageLimits), message(message) {
    message = validProtocolMessage;
}

Measurement_t ProtocolChecker::value(const std::vector<Measurement_t> &pool, uint16_t idx) {
    // A value without unit lies in no range: the check that reads it fails.
    return idx < pool.size() ? pool[idx] : Measurement_t(0.0, noPrefixIndex, "");
}

Measurement_t ProtocolChecker::lastStep(const Measurement_t &x, const Measurement_t &n) {
    Measurement_t scaled = x;
    scaled.value *= n.value - 1.0;
    return scaled;
}

bool ProtocolChecker::fail(const std::string &failure) {
    message = failure;
    return false;
}

bool ProtocolChecker::voltageWithin(const Measurement_t &v, const std::string &label, uint16_t rangeIdx) {
    if (rangeIdx < staged.voltageCheckRanges.size() && staged.voltageCheckRanges[rangeIdx].includes(v)) {
        return true;
    }
    return fail(label + "\nmust be within " + voltageLimits + "mV");
}

bool ProtocolChecker::within(const Measurement_t &x, const std::vector<RangedMeasurement_t> &ranges, uint16_t rangeIdx,
                             const char *failure) {
    if (rangeIdx < ranges.size() && ranges[rangeIdx].includes(x)) {
        return true;
    }
    return fail(failure);
}

bool ProtocolChecker::positive(const Measurement_t &n, const char *failure) {
    return n.value > 0.0 ? true : fail(failure);
}

bool checkStandardStepProtocols(ProtocolChecker &check, uint16_t periodIdx) {
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    const Measurement_t vStep = check.voltage(VStepIdx);
    const Measurement_t vAmp = check.voltage(VAmpIdx);
    const Measurement_t tPulse = check.time(TPulseIdx);
    const Measurement_t tStep = check.time(TStepIdx);
    const Measurement_t n = check.adimensional(NIdx);

    switch (check.staged.protocol) {
    case ConstantProtocol:
        return check.voltageWithin(vHold, "Vhold");
    case TriangularProtocol:
        return check.voltageWithin(vHold + vAmp, "Vhold+Vamp") && check.voltageWithin(vHold - vAmp, "Vhold-Vamp") &&
               check.timeWithin(check.time(periodIdx), PeriodCheckIdx, protocolFailures::period);
    case SquareWaveProtocol:
        return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse);
    case ConductanceProtocol:
        return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold + vPulse + ProtocolChecker::lastStep(vStep, n), "Vhold+Vpulse+Vstep(N-1)") &&
               check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
               check.voltageWithin(vHold - vPulse - ProtocolChecker::lastStep(vStep, n), "Vhold-Vpulse-Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    case VariableAmplitudeProtocol:
        return check.voltageWithin(vHold, "Vhold") && check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold + vPulse + ProtocolChecker::lastStep(vStep, n), "Vhold+Vpulse+Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    case VariableDurationProtocol:
        return check.voltageWithin(vHold, "Vhold") && check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.timeWithin(tStep, StepCheckIdx, protocolFailures::step) &&
               check.timeWithin(tPulse + ProtocolChecker::lastStep(tStep, n), PulsePlusStepsCheckIdx,
                                protocolFailures::pulsePlusSteps) &&
               check.positive(n, protocolFailures::countShort);
    default:
        return true;
    }
}

bool checkStandardProtocol(const StagedProtocol_t &staged, const char *voltageLimits, std::string &message) {
    ProtocolChecker check(staged, voltageLimits, message);
    switch (staged.protocol) {
    case RampProtocol:
    case CyclicVoltammetryProtocol:
        return check.voltageWithin(check.voltage(VHoldIdx), "Vhold") &&
               check.voltageWithin(check.voltage(VFinalIdx), "Vfinal") &&
               check.voltageWithin(check.voltage(VInitIdx), "Vinit") &&
               check.timeWithin(check.time(TRampIdx), RampCheckIdx, protocolFailures::ramp) &&
               (staged.protocol == RampProtocol ||
                check.positive(check.adimensional(NIdx), protocolFailures::countShort));
    default:
        return checkStandardStepProtocols(check, TPeriodIdx);
    }
}

bool checkStandardProtocol(const DeviceDefinition_t &definition, const char *voltageLimits, std::string &message) {
    return checkStandardProtocol(stagedProtocolValues(definition), voltageLimits, message);
}

} // namespace vx4CommLib
