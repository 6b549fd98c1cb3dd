#include "devices/twofour/messagedispatcher_quibnsineinputsync.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/protocolchecks.h"

namespace vx4CommLib {

namespace {

constexpr uint16_t vSineIdx = 6;
constexpr uint16_t frequencyIdx = 0;

// The sine protocols follow the plain ones, index + 8.
enum SineProtocol_t : uint16_t {
    ConstantSine = StandardProtocolsNum,
    TriangularSine,
    SquareWaveSine,
    ConductanceSine,
    VariableAmplitudeSine,
    VariableDurationSine,
    RampSine,
    CyclicVoltammetrySine
};

// The frequency field counts 10 MHz / 2^32 steps in 14 bits.
constexpr double frequencyStep = 1e7 / 4294967296.0;
constexpr double maxFrequency = 16383.0 * frequencyStep;

const std::vector<ProtocolEntry_t> &sineCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        for (uint16_t p = 0; p < StandardProtocolsNum; p++) {
            ProtocolEntry_t sine = entries[p];
            sine.name += " + Sine";
            sine.voltages.push_back(vSineIdx);
            sine.frequencies = {frequencyIdx};
            entries.push_back(sine);
        }
        return entries;
    }();
    return catalog;
}

std::vector<ProtocolPoolEntry_t> sineVoltagePool() {
    std::vector<ProtocolPoolEntry_t> pool = standardVoltagePool(-511.0, 511.0, 1.0);
    pool[VAmpIdx].range = pool[VHoldIdx].range;
    pool.push_back({"Vsine", pool[VHoldIdx].range, millivolts(100.0)});
    return pool;
}

} // namespace

MessageDispatcher_Quibn_SineInputSync::MessageDispatcher_Quibn_SineInputSync(std::string deviceId)
    : MessageDispatcher_Quibn_V01(std::move(deviceId)) {
    txDataBytes = 55;
    digitalTriggerImplemented = true;
    txWithoutRxData = true;

    // The Quibn fields keep their places: keep their coders across the new pools.
    const std::vector<DoubleCoder *> voltageCoders = protocolVoltageCoders;
    const std::vector<DoubleCoder *> timeCoders = protocolTimeCoders;
    const std::vector<DoubleCoder *> adimensionalCoders = protocolAdimensionalCoders;
    DefinitionBuilder b(*this);
    b.setProtocols(
        {sineCatalog(),
         sineVoltagePool(),
         standardTimePool(),
         {},
         {{"Frequency", {0.0, maxFrequency, frequencyStep, noPrefixIndex, "Hz"}, {10.0, noPrefixIndex, "Hz"}}},
         standardAdimensionalPool(),
         millivoltRange(-500.0, 500.0, 0.0625),
         standardTimeCheckRanges(),
         {},
         {{0.0, 35.0, 1.0, noPrefixIndex, "Hz"}}});

    fpgaSyncResetCoder = b.boolField<BoolArrayCoder>(2, 2, 1);
    // "Triangular" (with and without sine) runs as cyclic voltammetry.
    selectedProtocolCoder = b.codedField(4, 2, 4, {0, 7, 2, 3, 4, 5, 6, 7, 8, 15, 10, 11, 12, 13, 14, 15});
    protocolVoltageCoders = voltageCoders;
    protocolVoltageCoders.push_back(b.doubleField({DoubleCoding_t::SignAbs, 53, 0, 11, 1.0, -511.0, 511.0}));
    protocolTimeCoders = timeCoders;
    protocolAdimensionalCoders = adimensionalCoders;
    protocolFrequencyCoders = {
        b.doubleField({DoubleCoding_t::OffsetBinary, 51, 0, 14, frequencyStep, 0.0, maxFrequency})};

    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
}

bool MessageDispatcher_Quibn_SineInputSync::checkProtocolValidity(std::string &message) {
    if (stagedProtocol < StandardProtocolsNum) {
        return checkStandardProtocol(*this, voltageLimits500, message);
    }
    ProtocolChecker check(stagedProtocolValues(*this), voltageLimits500, message);
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    const Measurement_t vAmp = check.voltage(VAmpIdx);
    const Measurement_t vSine = check.voltage(vSineIdx);
    const Measurement_t n = check.adimensional(NIdx);
    const Measurement_t lastStep = ProtocolChecker::lastStep(check.voltage(VStepIdx), n);
    const Measurement_t tPulse = check.time(TPulseIdx);
    auto holdWithSine = [&] {
        return check.voltageWithin(vHold + vSine, "Vhold+Vsine") && check.voltageWithin(vHold - vSine, "Vhold-Vsine");
    };
    auto pulsesWithSine = [&](bool bothSigns) {
        return check.voltageWithin(vHold + vPulse + vSine, "Vhold+Vpulse+Vsine") &&
               check.voltageWithin(vHold + vPulse - vSine, "Vhold+Vpulse-Vsine") &&
               (!bothSigns || (check.voltageWithin(vHold - vPulse + vSine, "Vhold-Vpulse+Vsine") &&
                               check.voltageWithin(vHold - vPulse - vSine, "Vhold-Vpulse-Vsine")));
    };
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
        return check.voltageWithin(vHold + vSine, "Vhold+Vsine", selectedVoltageRangeIdx) &&
               check.voltageWithin(vHold - vSine, "Vhold-Vsine", selectedVoltageRangeIdx) &&
               check.within(check.frequency(frequencyIdx), protocolSineCheckRanges, 0,
                            "Frequency\nmust be within [0,35]Hz");
    case TriangularSine:
        return check.voltageWithin(vHold + vAmp + vSine, "Vhold+Vamp+Vsine") &&
               check.voltageWithin(vHold + vAmp - vSine, "Vhold+Vamp-Vsine") &&
               check.voltageWithin(vHold - vAmp + vSine, "Vhold-Vamp+Vsine") &&
               check.voltageWithin(vHold - vAmp - vSine, "Vhold-Vamp-Vsine") &&
               check.timeWithin(check.time(TPeriodIdx), PeriodCheckIdx, protocolFailures::period);
    case SquareWaveSine:
        return pulsesWithSine(true) && check.timeWithin(tPulse, PulseCheckIdx, protocolFailures::pulse);
    case ConductanceSine:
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

void MessageDispatcher_Quibn_SineInputSync::updateDerivedProtocolParameters() {
    if (stagedProtocol != TriangularProtocol && stagedProtocol != TriangularSine) {
        return;
    }
    // Each derived value is expressed in the prefix of its entry's range,
    // written into its field and kept as the entry's value.
    auto derive = [this](const ProtocolParameterPool_t &pool, uint16_t idx, Measurement_t value) {
        value.convertValue((*pool.ranges)[idx].prefix);
        (*pool.coders)[idx]->encode(value.value, txMessage);
        (*pool.values)[idx] = value;
    };
    const ProtocolParameterPool_t voltages = protocolParameterPool(ProtocolVoltages);
    const ProtocolParameterPool_t times = protocolParameterPool(ProtocolTimes);
    const ProtocolParameterPool_t adimensionals = protocolParameterPool(ProtocolAdimensionals);
    const Measurement_t vHold = protocolVoltageValues[VHoldIdx];
    const Measurement_t vAmp = protocolVoltageValues[VAmpIdx];
    Measurement_t halfPeriod = protocolTimeValues[TPeriodIdx];
    halfPeriod.value /= 2.0;

    derive(voltages, VFinalIdx, vHold + vAmp);
    derive(voltages, VInitIdx, vHold - vAmp);
    derive(times, THoldIdx, {0.0, protocolTimeRanges[THoldIdx].prefix, "s"});
    derive(times, TRampIdx, halfPeriod);
    derive(adimensionals, NRIdx, {0.0, protocolAdimensionalRanges[NRIdx].prefix, ""});
}

} // namespace vx4CommLib
