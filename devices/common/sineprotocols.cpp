/*
 * Extends the standard protocols with variants that add a sine to the waveform, and supplies their
 * catalogue, value pools, coders and validity check. A variant's index is that of its plain
 * protocol plus StandardProtocolsNum, and the catalogue, the enum and the check all rely on that
 * offset. setSineProtocols() installs the tables in a definition, after which checkSineProtocol()
 * judges what is staged, leaving plain protocols to the standard check.
 * deriveTriangularAsCyclicVoltammetry() additionally rewrites a staged triangle as ramp values in
 * the outgoing message.
 */
#include "devices/common/sineprotocols.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/protocolchecks.h"

#include <utility>

namespace vx4CommLib {

namespace {

// The sine protocols follow the plain ones, index + 8.
enum SineProtocol_t : uint16_t {
    // The order must follow the standard protocols one by one, because the catalogue is generated
    // by position and not by these names.
    ConstantSine = StandardProtocolsNum,
    TriangularSine,
    SquareWaveSine,
    ConductanceSine,
    VariableAmplitudeSine,
    VariableDurationSine,
    RampSine,
    CyclicVoltammetrySine
};

} // namespace

const std::vector<ProtocolEntry_t> &sineProtocolCatalog() {
    // Built once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid.
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        // The bound is the fixed protocol count and not entries.size(), which grows with each
        // push_back and would keep the loop running.
        for (uint16_t p = 0; p < StandardProtocolsNum; p++) {
            // Taken as a copy, so the plain entry stays unchanged and the growth of the vector
            // cannot invalidate it.
            ProtocolEntry_t sine = entries[p];
            sine.name += " + Sine";
            sine.voltages.push_back(vSineIdx);
            sine.frequencies = {sineFrequencyIdx};
            entries.push_back(sine);
        }
        return entries;
    }();
    return catalog;
}

std::vector<ProtocolPoolEntry_t> sineVoltagePool() {
    std::vector<ProtocolPoolEntry_t> pool = standardVoltagePool(-511.0, 511.0, 1.0);
    pool[VAmpIdx].range = pool[VHoldIdx].range;
    // The catalogue refers to this entry by vSineIdx, so it must land at that position; adding a
    // voltage before it would shift it.
    pool.push_back({"Vsine", pool[VHoldIdx].range, millivolts(100.0)});
    return pool;
}

std::vector<ProtocolPoolEntry_t> sineFrequencyPool() {
    return {
        {"Frequency", {0.0, maxSineFrequency, sineFrequencyStep, noPrefixIndex, "Hz"}, {10.0, noPrefixIndex, "Hz"}}};
}

void setSineProtocols(DeviceDefinition_t &definition, const std::vector<ProtocolEntry_t> &catalog,
                      std::vector<ProtocolPoolEntry_t> voltages, uint16_t frequencyByte) {
    DeviceDefinition_t &d = definition;
    // The coders present on entry are saved here and put back after setProtocols(), so the
    // definition leaves with the same voltage, time and adimensional coders it came with. Only the
    // frequency coder is made here.
    const std::vector<DoubleCoder *> voltageCoders = d.protocolVoltageCoders;
    const std::vector<DoubleCoder *> timeCoders = d.protocolTimeCoders;
    const std::vector<DoubleCoder *> adimensionalCoders = d.protocolAdimensionalCoders;
    DefinitionBuilder b(d);
    // The initialiser is positional and the empty braces hold the place of unused lists. The
    // limits of 500 mV and 35 Hz are quoted again as texts in checkSineProtocol(), so change both
    // together.
    b.setProtocols({catalog,
                    std::move(voltages),
                    standardTimePool(),
                    {},
                    sineFrequencyPool(),
                    standardAdimensionalPool(),
                    millivoltRange(-500.0, 500.0, 0.0625),
                    standardTimeCheckRanges(),
                    {},
                    {{0.0, 35.0, 1.0, noPrefixIndex, "Hz"}}});
    d.protocolVoltageCoders = voltageCoders;
    d.protocolTimeCoders = timeCoders;
    d.protocolAdimensionalCoders = adimensionalCoders;
    // Assigned after setProtocols(), like the restored lists. The field takes 14 bits from bit 0
    // of the given byte.
    d.protocolFrequencyCoders = {
        b.doubleField({DoubleCoding_t::OffsetBinary, frequencyByte, 0, 14, sineFrequencyStep, 0.0, maxSineFrequency})};
}

bool checkSineProtocol(const DeviceDefinition_t &definition, std::string &message) {
    const uint16_t stagedProtocol = definition.stagedProtocol;
    // Plain protocols have no sine part, so they take the standard check, which writes the message
    // itself.
    if (stagedProtocol < StandardProtocolsNum) {
        return checkStandardProtocol(definition, voltageLimits500, message);
    }
    ProtocolChecker check(stagedProtocolValues(definition), voltageLimits500, message);
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    const Measurement_t vAmp = check.voltage(VAmpIdx);
    const Measurement_t vSine = check.voltage(vSineIdx);
    const Measurement_t n = check.adimensional(NIdx);
    const Measurement_t lastStep = ProtocolChecker::lastStep(check.voltage(VStepIdx), n);
    const Measurement_t tPulse = check.time(TPulseIdx);
    // The sine swings to both sides of a level, so each level is tested with Vsine added and
    // subtracted.
    auto holdWithSine = [&] {
        return check.voltageWithin(vHold + vSine, "Vhold+Vsine") && check.voltageWithin(vHold - vSine, "Vhold-Vsine");
    };
    // With bothSigns false only the pulse above Vhold is tested, for protocols that pulse to one
    // side. With Vhold 0, Vpulse 400 and Vsine 150 the first sum is 550 mV and already fails by
    // the quoted limits.
    auto pulsesWithSine = [&](bool bothSigns) {
        return check.voltageWithin(vHold + vPulse + vSine, "Vhold+Vpulse+Vsine") &&
               check.voltageWithin(vHold + vPulse - vSine, "Vhold+Vpulse-Vsine") &&
               (!bothSigns || (check.voltageWithin(vHold - vPulse + vSine, "Vhold-Vpulse+Vsine") &&
                               check.voltageWithin(vHold - vPulse - vSine, "Vhold-Vpulse-Vsine")));
    };
    // Used by both ramp variants; the caller adds the count test for Cyclic Voltammetry.
    auto rampWithSine = [&] {
        const Measurement_t vFinal = check.voltage(VFinalIdx);
        const Measurement_t vInit = check.voltage(VInitIdx);
        return holdWithSine() && check.voltageWithin(vFinal + vSine, "Vfinal+Vsine") &&
               check.voltageWithin(vFinal - vSine, "Vfinal-Vsine") &&
               check.voltageWithin(vInit + vSine, "Vinit+Vsine") && check.voltageWithin(vInit - vSine, "Vinit-Vsine") &&
               check.timeWithin(check.time(TRampIdx), RampCheckIdx, protocolFailures::ramp);
    };

    switch (stagedProtocol) {
    case ConstantSine:
        // The one case that reads the selected voltage range and judges the frequency; the other
        // variants use voltage check range 0.
        return check.voltageWithin(vHold + vSine, "Vhold+Vsine", definition.selectedVoltageRangeIdx) &&
               check.voltageWithin(vHold - vSine, "Vhold-Vsine", definition.selectedVoltageRangeIdx) &&
               check.within(check.frequency(sineFrequencyIdx), definition.protocolSineCheckRanges, 0,
                            "Frequency\nmust be within [0,35]Hz");
    case TriangularSine:
        // The four sums are the upper and lower peak of the triangle, each with the sine at its
        // two extremes.
        return check.voltageWithin(vHold + vAmp + vSine, "Vhold+Vamp+Vsine") &&
               check.voltageWithin(vHold + vAmp - vSine, "Vhold+Vamp-Vsine") &&
               check.voltageWithin(vHold - vAmp + vSine, "Vhold-Vamp+Vsine") &&
               check.voltageWithin(vHold - vAmp - vSine, "Vhold-Vamp-Vsine") &&
               check.timeWithin(check.time(TPeriodIdx), PeriodCheckIdx, protocolFailures::period);
    case SquareWaveSine:
        return pulsesWithSine(true) && check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse);
    case ConductanceSine:
        // Tests first and last step for both pulse signs and both sine extremes. With Vhold 0,
        // Vpulse 100, Vsine 20, Vstep 10 and N = 4 the last step adds 30, so the outermost sums
        // are 150 and -150 mV. The first step is needed too, since a negative Vstep makes it the
        // larger one.
        return check.voltageWithin(vHold + vPulse + vSine, "Vhold+Vpulse+Vsine") &&
               check.voltageWithin(vHold + vPulse + vSine + lastStep, "Vhold+Vpulse+Vsine+Vstep(N-1)") &&
               check.voltageWithin(vHold + vPulse - vSine, "Vhold+Vpulse-Vsine") &&
               check.voltageWithin(vHold + vPulse - vSine + lastStep, "Vhold+Vpulse-Vsine+Vstep(N-1)") &&
               check.voltageWithin(vHold - vPulse + vSine, "Vhold-Vpulse+Vsine") &&
               check.voltageWithin(vHold - vPulse + vSine - lastStep, "Vhold-Vpulse+Vsine-Vstep(N-1)") &&
               check.voltageWithin(vHold - vPulse - vSine, "Vhold-Vpulse-Vsine") &&
               check.voltageWithin(vHold - vPulse - vSine - lastStep, "Vhold-Vpulse-Vsine-Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    case VariableAmplitudeSine:
        return holdWithSine() && pulsesWithSine(false) &&
               check.voltageWithin(vHold + vPulse + vSine + lastStep, "Vhold+Vpulse+Vsine+Vstep(N-1)") &&
               check.voltageWithin(vHold + vPulse - vSine + lastStep, "Vhold+Vpulse-Vsine+Vstep(N-1)") &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.positive(n, protocolFailures::count);
    // The braces confine tStep; without them the later case labels would jump over its
    // initialisation, which does not compile.
    case VariableDurationSine: {
        const Measurement_t tStep = check.time(TStepIdx);
        return holdWithSine() && pulsesWithSine(false) &&
               check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse) &&
               check.timeWithin(tStep, StepCheckIdx, protocolFailures::step) &&
               check.timeWithin(tPulse + ProtocolChecker::lastStep(tStep, n), PulsePlusStepsCheckIdx,
                                protocolFailures::pulsePlusSteps) &&
               check.positive(n, protocolFailures::countShort);
    }
    case RampSine:
        return rampWithSine();
    case CyclicVoltammetrySine:
        return rampWithSine() && check.positive(n, protocolFailures::countShort);
    default:
        return true;
    }
}

// Expresses a triangle as a ramp between its two peaks, each ramp lasting half a period. Vhold 10
// mV, Vamp 50 mV and TPeriod 200 ms give Vfinal 60 mV, Vinit -40 mV and TRamp 100 ms, with THold
// and NR at 0. Call it once Vhold, Vamp and TPeriod have their final values, since later changes
// to them are not followed.
void deriveTriangularAsCyclicVoltammetry(DeviceDefinition_t &definition) {
    DeviceDefinition_t &d = definition;
    // Other protocols keep their own ramp values, which would otherwise be overwritten.
    if (d.stagedProtocol != TriangularProtocol && d.stagedProtocol != TriangularSine) {
        return;
    }
    // Each derived value is expressed in the prefix of its entry's range,
    // written into its field and kept as the entry's value.
    auto derive = [&d](const ProtocolParameterPool_t &pool, uint16_t idx, Measurement_t value) {
        // The coder receives a bare number, so the conversion must come before encode(). The index
        // must exist in the pool's ranges, coders and values alike.
        value.convertValue((*pool.ranges)[idx].prefix);
        (*pool.coders)[idx]->encode(value.value, d.txMessage);
        (*pool.values)[idx] = value;
    };
    const ProtocolParameterPool_t voltages = d.protocolParameterPool(ProtocolVoltages);
    const ProtocolParameterPool_t times = d.protocolParameterPool(ProtocolTimes);
    const ProtocolParameterPool_t adimensionals = d.protocolParameterPool(ProtocolAdimensionals);
    // The inputs are copied before the first derived value is written, so no write below can alter
    // them.
    const Measurement_t vHold = d.protocolVoltageValues[VHoldIdx];
    const Measurement_t vAmp = d.protocolVoltageValues[VAmpIdx];
    Measurement_t halfPeriod = d.protocolTimeValues[TPeriodIdx];
    halfPeriod.value /= 2.0;

    derive(voltages, VFinalIdx, vHold + vAmp);
    derive(voltages, VInitIdx, vHold - vAmp);
    // The zero already carries the prefix of its entry, so the conversion leaves it as it is.
    derive(times, THoldIdx, {0.0, d.protocolTimeRanges[THoldIdx].prefix, "s"});
    derive(times, TRampIdx, halfPeriod);
    derive(adimensionals, NRIdx, {0.0, d.protocolAdimensionalRanges[NRIdx].prefix, ""});
}

} // namespace vx4CommLib
