/*
 * Judges whether a staged protocol keeps its voltages, times, slope and repeat count inside the
 * device's check ranges, and names the first limit it breaks. An entry function gathers the
 * definition's values in a StagedProtocol_t, builds a ProtocolChecker on them and picks a chain of
 * tests by protocol index. The tests are joined with &&, so the first failure writes the message
 * and the rest do not run; their order therefore decides what the user reads. The message is
 * preset to the valid text, which stays when nothing fails.
 */
#include "devices/common/protocolchecks.h"

#include "devices/common/standardprotocols.h"

namespace vx4CommLib {

// The extern declarations in the header give these const pointers external linkage; without that
// include they would be local to this file and other users would not link. Changing a text here
// does not move the limit that is tested.
const char *const voltageLimits500 = "[-500,500]";
const char *const voltageLimits700 = "[-700,700]";
const char *const voltageLimits1800 = "[-1800,1800]";
const char *const voltageLimits2000 = "[-2000,2000]";
const char *const validProtocolMessage = "Valid protocol";

namespace protocolFailures {
// Each text starts with the quantity it judges, then a line break, then the limit, the same layout
// voltageWithin() builds for voltages. The numbers are part of the text, so they have to be kept
// in step with the check ranges of the devices.
const char *const period = "TPeriod\nmust be within [1,1000]ms";
const char *const pulse = "Tpulse\nmust be within [1, 200e6]ms";
const char *const step = "Tstep\nmust be within [-100e6, 100e6]ms";
const char *const pulsePlusSteps = "Tpulse+Tstep(N-1)\nmust be at least 1ms";
const char *const ramp = "Tramp\nmust be within [1, 30e6]ms";
const char *const count = "N\nmust be at least 1";
const char *const countShort = "N\nmust at least 1";
const char *const slope = "Slope\nmust be within [1, 1000]mV/ms";
// The limit the frequency check range applies (0 to 4.5 kHz).
const char *const sineFrequency = "Frequency\nmust be within [0,4500]Hz";
} // namespace protocolFailures

StagedProtocol_t stagedProtocolValues(const DeviceDefinition_t &definition) {
    // The initialiser is positional and several neighbouring members have the same type, so
    // swapping two of them would still compile and judge values against the wrong list. Keep this
    // order equal to the member order of StagedProtocol_t.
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

// Keeps a reference to the caller's message, which must outlive the checker. Presetting the text
// here means that a message left by an earlier check cannot survive a passing one.
ProtocolChecker::ProtocolChecker(const StagedProtocol_t &staged, const char *voltageLimits, std::string &message)
    : staged(staged), voltageLimits(voltageLimits), message(message) {
    message = validProtocolMessage;
}

// Reading never writes the message, so callers may fetch values their protocol does not use. A
// missing N comes back as 0.0, which positive() rejects as well.
Measurement_t ProtocolChecker::value(const std::vector<Measurement_t> &pool, uint16_t idx) {
    // A value without unit lies in no range: the check that reads it fails.
    return idx < pool.size() ? pool[idx] : Measurement_t(0.0, noPrefixIndex, "");
}

// With x = 10 mV and N = 5 the result is 40 mV, the distance from the first step to the fifth. N =
// 1 gives 0, so the last step is then the first one. Prefix and unit are those of x.
Measurement_t ProtocolChecker::lastStep(const Measurement_t &x, const Measurement_t &n) {
    Measurement_t scaled = x;
    scaled.value *= n.value - 1.0;
    return scaled;
}

// Answers false so that a test can return it directly and end the caller's && chain.
bool ProtocolChecker::fail(const std::string &failure) {
    message = failure;
    return false;
}

// With the label "Vhold" and the checker text "[-500,500]" a failure reads "Vhold", a line break,
// then "must be within [-500,500]mV".
bool ProtocolChecker::voltageWithin(const Measurement_t &v, const std::string &label, uint16_t rangeIdx,
                                    const char *limits) {
    // The index is compared with the size first, so a device without this check range fails the
    // test instead of being read out of bounds or passing untested.
    if (rangeIdx < staged.voltageCheckRanges.size() && staged.voltageCheckRanges[rangeIdx].includes(v)) {
        return true;
    }
    return fail(label + "\nmust be within " + (limits != nullptr ? limits : voltageLimits) + "mV");
}

bool ProtocolChecker::within(const Measurement_t &x, const std::vector<RangedMeasurement_t> &ranges, uint16_t rangeIdx,
                             const char *failure) {
    if (rangeIdx < ranges.size() && ranges[rangeIdx].includes(x)) {
        return true;
    }
    return fail(failure);
}

// Looks at the bare number and ignores prefix and unit; 0 and negative counts fail.
bool ProtocolChecker::positive(const Measurement_t &n, const char *failure) {
    return n.value > 0.0 ? true : fail(failure);
}

bool checkStandardStepProtocols(ProtocolChecker &check, uint16_t periodIdx) {
    // Everything is fetched up front, whatever the protocol; an entry absent from its pool only
    // matters if a test below reads it.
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
        // The triangle swings symmetrically about Vhold, so its two peaks bound every voltage in
        // between.
        return check.voltageWithin(vHold + vAmp, "Vhold+Vamp") && check.voltageWithin(vHold - vAmp, "Vhold-Vamp") &&
               check.timeWithin(check.time(periodIdx), PeriodCheckIdx, protocolFailures::period);
    case SquareWaveProtocol:
        return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse);
    case ConductanceProtocol:
        // The steps change evenly, so testing the first and the last covers those between them.
        // With Vhold 0, Vpulse 50, Vstep 10 and N = 5 the sums are 50, 90, -50 and -90 mV. N
        // itself is judged last, so a voltage or time failure is reported before a bad count.
        return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold + vPulse + ProtocolChecker::lastStep(vStep, n), "Vhold+Vpulse+Vstep(N-1)") &&
               check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
               check.voltageWithin(vHold - vPulse - ProtocolChecker::lastStep(vStep, n), "Vhold-Vpulse-Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    // Unlike the conductance case, pulses go to one side only, so Vhold - Vpulse is not tested,
    // while Vhold alone is.
    case VariableAmplitudeProtocol:
        return check.voltageWithin(vHold, "Vhold") && check.voltageWithin(vHold + vPulse, "Vhold+Vpulse") &&
               check.voltageWithin(vHold + vPulse + ProtocolChecker::lastStep(vStep, n), "Vhold+Vpulse+Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    // Tstep may be negative, so the last pulse can shrink below the limit although Tpulse and
    // Tstep each pass. Tpulse 10 ms with Tstep -2 ms leaves 2 ms at N = 5 but 0 ms at N = 6.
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
        // Both ramp protocols share the level and time tests; only Cyclic Voltammetry goes on to
        // judge N, because the comparison with RampProtocol ends the || early.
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
    // The temporary record lives until the call returns, and its references point into the
    // definition, not into the record.
    return checkStandardProtocol(stagedProtocolValues(definition), voltageLimits, message);
}

namespace {

// The Sine protocol after the standard catalogue: Vsine after Vinit, one frequency.
constexpr uint16_t vSineIdx = 6;
constexpr uint16_t frequencyIdx = 0;
// The first index after the standard protocols, which are numbered from 0.
constexpr uint16_t sineProtocol = StandardProtocolsNum;

} // namespace

bool checkOneChannelProtocol(const DeviceDefinition_t &definition, const OneChannelCheck_t &form,
                             std::string &message) {
    const StagedProtocol_t staged = stagedProtocolValues(definition);
    ProtocolChecker check(staged, form.voltageLimits, message);
    if (form.selectedVoltageRange) {
        // Has to be set before the first test, since voltageWithin() without a range index reads
        // this member at each call. Otherwise range 0 applies.
        check.voltageRangeIdx = definition.selectedVoltageRangeIdx;
    }
    const bool rampProtocol = staged.protocol == RampProtocol || staged.protocol == CyclicVoltammetryProtocol;
    if (form.catalog == OneChannelCatalog_t::Slope) {
        if (!rampProtocol) {
            // This catalogue keeps TPeriod at another position of the time pool; the remaining
            // step values are read at the standard indexes.
            return checkStandardStepProtocols(check, SlopeTPeriodIdx);
        }
        return check.voltageWithin(check.voltage(VHoldIdx), "Vhold") &&
               check.voltageWithin(check.voltage(VMaxIdx), "Vmax") &&
               check.voltageWithin(check.voltage(VMinIdx), "Vmin") &&
               check.within(check.slope(SlopeIdx), staged.legacyCheckRanges, 0, form.slopeFailure) &&
               (staged.protocol == RampProtocol ||
                check.positive(check.adimensional(NIdx), protocolFailures::countShort));
    }
    // With another catalogue this index falls through to the step checks, whose default case
    // accepts it.
    if (form.catalog == OneChannelCatalog_t::RampsAndSine && staged.protocol == sineProtocol) {
        const Measurement_t vHold = check.voltage(VHoldIdx);
        const Measurement_t vSine = check.voltage(vSineIdx);
        // The range index is passed explicitly, so the sine is judged against the selected voltage
        // range even when the form does not ask for that. The quoted limits still come from the
        // form.
        return check.voltageWithin(vHold + vSine, "Vhold+Vsine", definition.selectedVoltageRangeIdx) &&
               check.voltageWithin(vHold - vSine, "Vhold-Vsine", definition.selectedVoltageRangeIdx) &&
               check.within(check.frequency(frequencyIdx), staged.sineCheckRanges, 0, protocolFailures::sineFrequency);
    }
    if (rampProtocol) {
        return check.voltageWithin(check.voltage(VHoldIdx), "Vhold") &&
               check.voltageWithin(check.voltage(VFinalIdx), "Vfinal") &&
               check.voltageWithin(check.voltage(VInitIdx), "Vinit") &&
               check.timeWithin(check.time(TRampIdx), RampCheckIdx, protocolFailures::ramp) &&
               (staged.protocol == RampProtocol ||
                check.positive(check.adimensional(NIdx), protocolFailures::countShort));
    }
    return checkStandardStepProtocols(check, TPeriodIdx);
}

bool checkThreeLimitProtocol(const DeviceDefinition_t &definition, std::string &message) {
    // Indexes into the voltage check ranges, which a device using this check must list in this
    // order.
    enum : uint16_t { Alone = 0, Holding = 1, Sum = 2 };
    const char *const aloneLimits = voltageLimits500;
    const char *const holdingLimits = "[-1650,1650]";
    const char *const pulseFailure = "Tpulse\nmust be within [1, 1e6]ms";
    const char *const stepFailure = "Tstep\nmust be within [-1e6, 1e6]ms";

    ProtocolChecker check(stagedProtocolValues(definition), voltageLimits2000, message);
    // Tests that name no range now judge a sum, quoting the [-2000,2000] text given to the
    // checker.
    check.voltageRangeIdx = Sum;
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    const Measurement_t vStep = check.voltage(VStepIdx);
    const Measurement_t vAmp = check.voltage(VAmpIdx);
    const Measurement_t vMax = check.voltage(VMaxIdx);
    const Measurement_t vMin = check.voltage(VMinIdx);
    const Measurement_t tPulse = check.time(TPulseIdx);
    const Measurement_t tStep = check.time(TStepIdx);
    const Measurement_t n = check.adimensional(NIdx);
    const Measurement_t lastStep = ProtocolChecker::lastStep(vStep, n);

    const auto holding = [&] { return check.voltageWithin(vHold, "Vhold", Holding, holdingLimits); };
    // Vhold alone, Vpulse alone, Vhold+Vpulse: the start of every step protocol.
    const auto pulseStart = [&] {
        // The parts are judged before their sum because each can pass while the sum does not: by
        // the quoted limits Vhold 1600 mV and Vpulse 500 mV are both accepted, but 2100 mV is not.
        return holding() && check.voltageWithin(vPulse, "Vpulse", Alone, aloneLimits) &&
               check.voltageWithin(vHold + vPulse, "Vhold+Vpulse");
    };
    const auto pulseTime = [&] { return check.timeWithin(tPulse, PulseCheckIdx, pulseFailure); };

    switch (check.staged.protocol) {
    case ConstantProtocol:
        // Goes to the sum range and not through holding(), so Vhold is judged here by the wider
        // quoted limits.
        return check.voltageWithin(vHold, "Vhold");
    case TriangularProtocol:
        return holding() && check.voltageWithin(vHold + vAmp, "Vhold+Vamp") &&
               check.voltageWithin(vHold - vAmp, "Vhold-Vamp") &&
               check.timeWithin(check.time(SlopeTPeriodIdx), PeriodCheckIdx, protocolFailures::period);
    case SquareWaveProtocol:
        return pulseStart() && check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") && pulseTime();
    case ConductanceProtocol:
        return pulseStart() && check.voltageWithin(vHold + vPulse + lastStep, "Vhold+Vpulse+Vstep(N-1)") &&
               check.voltageWithin(vHold - vPulse, "Vhold-Vpulse") &&
               check.voltageWithin(vHold - vPulse - lastStep, "Vhold-Vpulse-Vstep(N-1)") && pulseTime() &&
               check.positive(n, protocolFailures::count);
    case VariableAmplitudeProtocol:
        return pulseStart() && check.voltageWithin(vHold + vPulse + lastStep, "Vhold+Vpulse+Vstep(N-1)") &&
               pulseTime() && check.positive(n, protocolFailures::count);
    case VariableDurationProtocol:
        return pulseStart() && pulseTime() && check.timeWithin(tStep, StepCheckIdx, stepFailure) &&
               check.timeWithin(tPulse + ProtocolChecker::lastStep(tStep, n), PulsePlusStepsCheckIdx,
                                protocolFailures::pulsePlusSteps) &&
               check.positive(n, protocolFailures::countShort);
    // Vmax and Vmin are taken relative to Vhold, so each is tested alone and then added to it.
    // Equal values fail the comparison of the two, as a ramp needs a span. Cyclic Voltammetry
    // judges N in addition.
    case RampProtocol:
    case CyclicVoltammetryProtocol:
        // "Vax" is the text the device's users know; it is kept as it is.
        return holding() && check.voltageWithin(vMax, "Vmax", Alone, aloneLimits) &&
               check.voltageWithin(vHold + vMax, "Vhold+Vmax") &&
               check.voltageWithin(vMin, "Vmin", Alone, aloneLimits) &&
               check.voltageWithin(vHold + vMin, "Vhold+Vmin") &&
               check.holds(!(vMin >= vMax), "Vax-Vmin\nmust be greater than 0mV") &&
               check.within(check.slope(SlopeIdx), check.staged.legacyCheckRanges, 0, protocolFailures::slope) &&
               (check.staged.protocol == RampProtocol || check.positive(n, protocolFailures::countShort));
    default:
        return true;
    }
}

} // namespace vx4CommLib
