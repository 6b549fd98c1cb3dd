/*
 * Fills a device definition with the ranges, defaults, field coders and template bytes of two
 * sixteen-channel amplifiers. The shared tables come first, then the shared command fields at the
 * places given, then the features of the board; the command template and the data header close the
 * build. Positions count from the start of the message, and a byte carries seven bits, lowest
 * first, so a 16-bit field takes three bytes. Neighbouring fields are packed closely, so widening
 * or moving one affects those after it, the message length and the template.
 */
#include "devices/sixteen/sarpnlayout.h"

#include "devices/common/fieldtables.h"
#include "devices/common/standardprotocols.h"

namespace vx4CommLib {
namespace sixteen {

namespace {

constexpr uint16_t channels = 16;
constexpr DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
constexpr DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;

// Eleven bits spread over two bytes, seven in the first and four in the second, at 1 mV per code.
constexpr DoubleField_t millivoltField(uint16_t byte, double limit) {
    return {signAbs, byte, 0, 11, 1.0, -limit, limit};
}

// The fast-pulse waveforms: where their fields start and how far apart they lie.
struct WaveformPlaces_t {
    uint16_t firstSegmentByte;
    uint16_t firstPulseByte;
    // Two bytes of voltage, four of wait time and three of duration make 9; a train adds three of
    // off time and two of pulse count, 14.
    uint16_t pulseStride;
    uint16_t pulsesNum;
    double durationMin; // µs
};
// Two bytes of voltage and four of duration (28 bits).
constexpr uint16_t segmentStride = 6;
constexpr uint16_t segmentsNum = 8;
// 1250 / 2047 mV per code of the 13-bit pulse voltage.
constexpr double pulseVoltageStep = 1250.0 / 2047.0;

RangedMeasurement_t microsecondRange(double min, double max, double step) {
    return {min, max, step, microPrefix, "s"};
}

// The trains flag chooses one of the two features, never both. Single-pulse boards get an empty
// period range and no coders for off time and pulse count, so those two lists must not be indexed
// there.
void setWaveforms(DeviceDefinition_t &d, DefinitionBuilder &b, const WaveformPlaces_t &w, bool trains) {
    d.fastPulsesImplemented = !trains;
    d.fastPulsesTrainsImplemented = trains;
    d.fastPulsesMaxSegments = segmentsNum;
    d.fastPulsesMaxPulses = w.pulsesNum;
    d.fastPulsesW1VoltageRange = millivoltRange(-500.0, 500.0, 1.0);
    d.fastPulsesW1DurationRange = millisecondRange(0.0, 10000.0, 1.0);
    d.fastPulsesW2VoltageRange = millivoltRange(-1200.0, 1200.0, pulseVoltageStep);
    d.fastPulsesW2WaitTimeRange = millisecondRange(0.0, 10000.0, 1.0);
    d.fastPulsesW2DurationRange = microsecondRange(w.durationMin, 20000.0, 0.1);
    d.fastPulsesW2PeriodRange = trains ? microsecondRange(2.0, 20000.0, 0.1) : RangedMeasurement_t{};

    d.fastPulsesW1Voltages.assign(segmentsNum, Measurement_t(0.0, noPrefixIndex, "V"));
    d.fastPulsesW1Durations.assign(segmentsNum, milliseconds(0.0));
    d.fastPulsesW2Voltages.assign(w.pulsesNum, Measurement_t(0.0, noPrefixIndex, "V"));
    d.fastPulsesW2WaitTimes.assign(w.pulsesNum, milliseconds(0.0));
    // Starts at the board's own minimum, so the initial value lies in range on the legacy board
    // too, where 0 would be below 1 µs.
    d.fastPulsesW2Durations.assign(w.pulsesNum, Measurement_t(w.durationMin, microPrefix, "s"));
    // Boards without trains keep lists that no field reads.
    d.fastPulsesW2Periods.assign(w.pulsesNum, trains ? Measurement_t(2.0, microPrefix, "s") : Measurement_t());
    d.fastPulsesW2PulsesNums.assign(w.pulsesNum, trains ? 1 : 0);

    // The coder lists are emptied before they are filled, so that index i stays segment i even if
    // the definition already held coders.
    d.fastPulsesW1VoltageCoders.clear();
    d.fastPulsesW1DurationCoders.clear();
    for (uint16_t i = 0; i < segmentsNum; i++) {
        // With the first segment at 110, segment 1 lies at 116 and the eight end at 157, just
        // before the first pulse at 158.
        const uint16_t at = w.firstSegmentByte + segmentStride * i;
        d.fastPulsesW1VoltageCoders.push_back(b.doubleField(millivoltField(at, 500.0)));
        d.fastPulsesW1DurationCoders.push_back(b.doubleField({signAbs, uint16_t(at + 2), 0, 28, 1.0, 0.0, 10000.0}));
    }
    d.fastPulsesW2VoltageCoders.clear();
    d.fastPulsesW2WaitTimeCoders.clear();
    d.fastPulsesW2DurationCoders.clear();
    d.fastPulsesW2OffTimeCoders.clear();
    d.fastPulsesW2PulsesNumCoders.clear();
    for (uint16_t j = 0; j < w.pulsesNum; j++) {
        // With trains, pulse 1 starts at 158 + 14 = 172: wait time at 174, duration at 178, off
        // time at 181 and count at 184. The eighth pulse ends at byte 269, the last of the
        // message.
        const uint16_t at = w.firstPulseByte + w.pulseStride * j;
        // Full scale is 1250 mV at code 2047, but the limit of 1200 mV stops near code 1965.
        d.fastPulsesW2VoltageCoders.push_back(b.doubleField({signAbs, at, 0, 13, pulseVoltageStep, -1200.0, 1200.0}));
        d.fastPulsesW2WaitTimeCoders.push_back(b.doubleField({signAbs, uint16_t(at + 2), 0, 28, 1.0, 0.0, 10000.0}));
        d.fastPulsesW2DurationCoders.push_back(
            b.doubleField({signAbs, uint16_t(at + 6), 0, 21, 0.1, w.durationMin, 20000.0}));
        if (trains) {
            d.fastPulsesW2OffTimeCoders.push_back(b.doubleField({signAbs, uint16_t(at + 9), 0, 21, 0.1, 2.0, 20000.0}));
            d.fastPulsesW2PulsesNumCoders.push_back(b.boolField<BoolArrayCoder>(at + 12, 0, 14));
        }
    }
}

// CFast of channel k: 0 to 15 steps of 2 pF in bits 0 to 3 of byte first + k
// (read unsigned), switched on by bit 6.
void setCFast(DeviceDefinition_t &d, DefinitionBuilder &b, uint16_t firstByte) {
    CompensationControl_t &c = d.cFastCompensationControl;
    c.implemented = true;
    c.min = 0.0;
    c.max = 30.0;
    c.maxCompensable = 30.0;
    // Counts the values, not the gaps: 0, 2, ... 30 pF are 16.
    c.steps = 16.0;
    c.step = 2.0;
    c.decimals = 1;
    c.value = 0.0;
    c.prefix = picoPrefix;
    c.unit = "F";
    c.name = "CFast";
    d.cFastCompensationCoders.clear();
    d.cFastCompensationOnCoders.clear();
    // Value and switch share a byte. On V02, 6 pF switched on for channel 2 is code 3 plus bit 6
    // in byte 96, and with the template's bit 4 the byte reads 0x53.
    for (uint16_t k = 0; k < channels; k++) {
        d.cFastCompensationCoders.push_back(
            b.doubleField({DoubleCoding_t::OffsetBinary, uint16_t(firstByte + k), 0, 4, 2.0, 0.0, 30.0}));
        d.cFastCompensationOnCoders.push_back(b.boolField<BoolArrayCoder>(firstByte + k, 6, 1));
    }
    d.cFastCompensationValues.assign(channels, 0.0);
    d.cFastCompensationStates.assign(channels, false);
}

} // namespace

// The single protocol voltages span ±511 mV on both amplifiers, while voltageCheckRange is passed
// in because the two differ: ±500 mV on the standard board, -511 to 512 mV on the fast-pulses
// ones.
void buildSixteenTables(DeviceDefinition_t &d, uint16_t txDataBytes, uint32_t infoRegistersNum,
                        const RangedMeasurement_t &voltageCheckRange) {
    DefinitionBuilder b(d);
    b.setFraming(channelBFraming(false, channels, 0, txDataBytes, infoRegistersNum));
    b.setCurrentRanges(decadeCurrentRanges(), std::vector<uint16_t>(channels, 0));
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.0625));
    b.setSamplingRates(sevenSamplingRates(), 0);
    // Comes after the range and rate lists, from which the defaults are selected.
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0, voltageCheckRange);
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.offerDenoiser();
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
}

void setSixteenCommandFields(DeviceDefinition_t &d, const SixteenPlaces_t &places) {
    DefinitionBuilder b(d);
    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Codes are listed by range index, so index 2 is sent as 3 and index 3 as 7.
    d.currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    // Negated: option 0 sets the bit and option 1 clears it.
    d.voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    // The codes jump after the fourth rate: index 3 is sent as 3, index 4 as 8.
    d.samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    d.zapCoder = b.boolField<BoolArrayCoder>(3, 0, 16);
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(6, 0, 16);
    d.digitalOffsetCompensationResetCoder = b.boolField<BoolArrayCoder>(8, places.compensationResetBit, 1);
    // Byte 9 is shared by three fields: selection in bits 0 to 3, protocol start in bit 4 and
    // insertion pulse in bit 5.
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(9, 0, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(9, 4, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(9, 5, 1);
    // Negated, so a zero bit means on and a template of zeros leaves the sixteen channels on.
    d.channelOnCoder = b.boolField<BoolNegatedArrayCoder>(10, 0, 16);
    d.stimulusChannelCoder = b.boolField<BoolArrayCoder>(13, 0, 16);

    // Sixteen fields of two bytes fill bytes 18 to 49; the second protocol voltage follows at 50.
    b.setVoltageOffsetFields(millivoltField(18, 511.0), channels, 2);
    d.insertionPulseVoltageCoder = b.doubleField(millivoltField(52, 500.0));
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(64));
    // The position in this list is the voltage's index, so the order has to follow the voltage
    // pool. The amplitude here and the period below are both placed at byte 74, so neither can be
    // moved without regard to the other.
    d.protocolVoltageCoders = b.doubleFields(
        {millivoltField(16, 511.0), millivoltField(50, 511.0), millivoltField(54, 511.0), amplitudeField(74),
         millivoltField(places.vfinalByte, 511.0), millivoltField(places.vinitByte, 511.0)});
    d.protocolTimeCoders = b.doubleFields({durationField(56), durationField(60), stepDurationField(66),
                                           rampDurationField(places.trampByte), periodField(74)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(70), countField(72)});
}

void buildSarpn(DeviceDefinition_t &d) {
    buildSixteenTables(d, 94, 5, millivoltRange(-500.0, 500.0, 0.0625));
    setSixteenCommandFields(d, sarpnPlaces);
    DefinitionBuilder b(d);
    d.digitalOffsetCompensationAutostopImplemented = true;
    // Bits 0 and 1 of byte 8 are the last two of the sixteen compensation switches, and bit 3 is
    // the reset, so bit 2 is free here. With fastPulsesV01Places the reset itself uses bit 2.
    d.digitalOffsetCompensationAutostopCoder = b.boolField<BoolArrayCoder>(8, 2, 1);
    b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    d.temperatureControllerImplemented = true;
    // Byte 1 bit 5 and byte 2 bits 0 and 1 stay set; every channel receives the stimulus.
    b.setCommandTemplate({0x20, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x03});
    b.setDataHeader("Ostrevin Sarpn");
}

// V01 and the legacy board share one layout and length; V02 has its own. The places, the CFast
// start and the waveform start all have to change together with the message length.
void buildSarpFastPulses(DeviceDefinition_t &d, FastPulsesBoard_t board) {
    const bool trains = board == FastPulsesBoard_t::V02;
    const bool legacy = board == FastPulsesBoard_t::LegacyV03;
    const uint16_t bytes = trains ? 270 : 335;
    buildSixteenTables(d, bytes, legacy ? 1 : 32, millivoltRange(-511.0, 512.0, 0.0625));
    setSixteenCommandFields(d, trains ? fastPulsesV02Places : fastPulsesV01Places);
    DefinitionBuilder b(d);
    // Replaces the framing that buildSixteenTables has set, with the same length, so the field
    // positions stay valid. It has to precede the command template.
    if (legacy) {
        b.setFraming(channelBFraming(true, channels, 0, bytes, 1));
        d.legacyVoltageZeroCode = 0x8000;
    }
    d.voltageOffsetLsb = millivolts(0.10663822980538525);
    b.offerStimulusLpf({{100.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    d.overrideReferencePulseImplemented = true;
    d.overrideReferencePulseCoder = b.boolField<BoolArrayCoder>(8, 6, 1);

    // The reference pulse: ±1250 mV in 0.61 mV, 1 to 20000 µs; on V02 a
    // train with its off time and up to 15000 pulses.
    d.referencePulseVoltageRange = millivoltRange(-1250.0, 1250.0, 0.61);
    d.referencePulseDurationRange = microsecondRange(1.0, 20000.0, 0.1);
    // Follows Vinit, whose two bytes are 82 and 83 on V02 and 80 and 81 on the others.
    const uint16_t pulseByte = trains ? 84 : 82;
    d.referencePulseVoltageCoder = b.doubleField({signAbs, pulseByte, 0, 13, 0.61, -1250.0, 1250.0});
    // The 13-bit voltage ends at bit 5 of its second byte, which leaves bit 6 for the apply
    // switch.
    d.referencePulseApplyCoder = b.boolField<BoolArrayCoder>(pulseByte + 1, 6, 1);
    d.referencePulseDurationCoder = b.doubleField({twosComp, uint16_t(pulseByte + 2), 0, 21, 0.1, 1.0, 20000.0});
    if (trains) {
        d.referencePulseTrainImplemented = true;
        d.referencePulseTrainPeriodRange = microsecondRange(2.0, 20000.0, 0.1);
        d.referencePulseTrainPulsesNumRange = 15000;
        d.referencePulseWaitTimeCoder = b.doubleField({twosComp, 89, 0, 21, 0.1, 2.0, 20000.0});
        d.referencePulsePulsesNumCoder = b.boolField<BoolArrayCoder>(92, 0, 14);
    } else {
        d.referencePulseImplemented = true;
    }

    // The sixteen CFast bytes follow the reference pulse and end where the waveforms begin: 94 to
    // 109 on V02, 87 to 102 on the others.
    setCFast(d, b, trains ? 94 : 87);
    if (trains) {
        setWaveforms(d, b, {110, 158, 14, 8, 0.0}, true);
    } else {
        // Eight segments from 103 and twenty pulses of 9 bytes from 151 end at byte 330, just
        // before Tramp at 331.
        setWaveforms(d, b, {103, 151, 9, 20, legacy ? 1.0 : 0.0}, false);
    }

    // The stimulus filter at option 0, channels 6 and 13 not yet stimulated,
    // every CFast off at 0 with bit 4 set; on V02 the reference pulse at 1 µs
    // (raw 10) on and off, once, and every waveform-2 pulse counted once.
    std::vector<uint8_t> bytesAfterStart(bytes - 1, 0);
    // Takes message positions and subtracts one, as the vector leaves out the start byte. In bytes
    // 13 and 14 the value 0x3F clears only bit 6, which belongs to channels 6 and 13.
    auto set = [&](size_t byte, uint8_t value) { bytesAfterStart[byte - 1] = value; };
    set(1, 0x30);
    set(2, 0x03);
    set(13, 0x3F);
    set(14, 0x3F);
    set(15, 0x03);
    const uint16_t cFastByte = trains ? 94 : 87;
    for (uint16_t k = 0; k < channels; k++) {
        set(cFastByte + k, 0x10);
    }
    if (trains) {
        set(86, 0x0A);
        set(89, 0x0A);
        set(92, 0x01);
        // 170 is the count field of the first pulse, 158 + 12; the eighth is at 268.
        for (uint16_t j = 0; j < 8; j++) {
            set(170 + 14 * j, 0x01);
        }
    }
    b.setCommandTemplate(bytesAfterStart);
    b.setDataHeader("Ostrevin Pavio");
}

} // namespace sixteen
} // namespace vx4CommLib
