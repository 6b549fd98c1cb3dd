/*
 * Fills the device definitions that the nanopore readers start from. buildReader makes a complete
 * one-channel reader, with tables, command fields and template, which derived boards then adjust.
 * buildHighCurrentTables stops at the tables, so its callers must add the fields and the template
 * themselves. In both, options are offered before the defaults are selected, and the protocol
 * pools follow. The position of an entry in a table is the index that the coders translate, so
 * reordering a table changes what is sent.
 */
#include "devices/nanopore/nanoporelayout.h"

#include "devices/common/standardprotocols.h"

namespace vx4CommLib {
namespace nanopore {

// Built once on the first call, and the reference stays valid afterwards. The narrow range must
// stay first: callers take entries 0 and 1 by position, and the names below use the same order.
const std::vector<RangedMeasurement_t> &lowNoiseVoltageRanges() {
    static const std::vector<RangedMeasurement_t> ranges = {millivoltRange(-700.0, 700.0, 0.0625),
                                                            millivoltRange(-2000.0, 2000.0, 0.0625)};
    return ranges;
}

const std::vector<std::string> &lowNoiseRangeNames() {
    static const std::vector<std::string> names = {"Ultra Low Noise", "Low Noise"};
    return names;
}

void buildReader(DeviceDefinition_t &d, bool legacyFrame) {
    // Parameters may span ±2000 mV under either range. A Vhold of 1500 mV can thus be staged with
    // the ±700 mV range selected, and it is the protocol check that refuses it.
    constexpr double voltageLimit = 2000.0;
    DefinitionBuilder b(d);
    b.setFraming(channelBFraming(legacyFrame, 1, 0, 49, 1));
    // 0x8000 is the middle of the 16-bit scale.
    d.legacyVoltageZeroCode = legacyFrame ? 0x8000 : 0;
    b.setCurrentRanges(decadeCurrentRanges(), {0});
    b.setVoltageRanges(lowNoiseVoltageRanges(), lowNoiseRangeNames());
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.offerOversampling({1, 4}, b.codedField(4, 0, 1, {0, 1}));
    b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    b.offerDenoiser(denoiserRowLength);
    b.selectDefaults();
    // The parameters span the wider range; each range has its check range.
    b.setProtocols({standardProtocolCatalog(),
                    standardVoltagePool(-voltageLimit, voltageLimit, 1.0),
                    standardTimePool(),
                    {},
                    {},
                    standardAdimensionalPool(),
                    lowNoiseVoltageRanges()[0],
                    standardTimeCheckRanges(),
                    {},
                    {},
                    {lowNoiseVoltageRanges()[1]}});
    // The ±500 mV here must match the limit of the insertion voltage field below.
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Zoph", true);
    b.offerOffsetCompensation();
    b.offerZap();

    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Three bits from bit 1, with codes that skip values: range 1 writes 2, which sets bit 2 of
    // the byte, and range 3 writes 7, which sets bits 1 to 3.
    d.currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 3, 7})};
    // The bit is negated, so option 0 (1 kHz) sets it and option 1 (10 kHz) clears it.
    d.voltageStimulusLpfCoder = b.boolField<BoolNegatedArrayCoder>(1, 4, 1);
    d.voltageRangeCoder = b.codedField(1, 6, 1, {1, 0});
    // The codes jump from 3 to 8 after the fourth rate. Rate 4 writes 8 from bit 3, so it sets bit
    // 6 and, with the two constant ones, byte 2 becomes 0x43.
    d.samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 3, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(3, 5, 1);
    d.zapCoder = b.boolField<BoolArrayCoder>(4, 1, 1);
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    d.voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(6, 6, 1);

    // Bit 4 weighs 1 mV, or 16 steps of 0.0625 mV, so these fields occupy the same three bytes as
    // the 16-bit ones of the high-current readers. Eleven magnitude bits reach 2047, enough for
    // 2000 mV.
    auto voltage = [](uint16_t byte) { return millivoltField(byte, voltageLimit); };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit.
    d.protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(10), voltage(16), amplitudeField(37), voltage(43), voltage(46)});
    d.protocolTimeCoders = b.doubleFields(
        {durationField(19), durationField(23), stepDurationField(29), rampDurationField(39), periodField(37)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(33), countField(35)});
    d.insertionPulseVoltageCoder = b.doubleField(millivoltField(13, 500.0));
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(27));

    // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones; the template
    // carries voltage range 1's code and reference filter option 1 until the
    // initial settings write the defaults.
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x40});
}

// Each entry holds the nominal rate, the real rate in kHz and the sample period in µs: 1 /
// 97.65625 kHz is 10.24 µs. The fastest rate is appended last so that the other indices, and their
// codes, stay the same.
std::vector<SamplingRate_t> highCurrentRates(bool fastest) {
    std::vector<SamplingRate_t> rates = {
        {1.5, 1.52587890625, 655.36}, {6.25, 6.103515625, 163.84}, {12.5, 12.20703125, 81.92},
        {25.0, 24.4140625, 40.96},    {50.0, 48.828125, 20.48},    {100.0, 97.65625, 10.24},
    };
    if (fastest) {
        rates.push_back({200.0, 195.3125, 5.12});
    }
    return rates;
}

void buildHighCurrentTables(DeviceDefinition_t &d, const std::vector<SamplingRate_t> &rates, uint16_t txDataBytes,
                            uint32_t infoRegistersNum) {
    constexpr double voltageLimit = 2000.0;
    // The same step as in the callers' voltage fields, so each offered value has an exact code.
    constexpr double step = 0.0625;
    DefinitionBuilder b(d);
    b.setFraming(channelBFraming(false, 1, 0, txDataBytes, infoRegistersNum));
    b.setCurrentRanges({{200.0, nanoPrefix}, {4.0, microPrefix}}, {0});
    b.setVoltageRanges(lowNoiseVoltageRanges(), lowNoiseRangeNames());
    b.setSamplingRates(rates, 0);
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    b.selectDefaults();
    b.setProtocols({standardProtocolCatalog(),
                    standardVoltagePool(-voltageLimit, voltageLimit, step),
                    standardTimePool(),
                    {},
                    {},
                    standardAdimensionalPool(),
                    lowNoiseVoltageRanges()[0],
                    standardTimeCheckRanges(),
                    {},
                    {},
                    {lowNoiseVoltageRanges()[1]}});
    // The ±700 mV is repeated as the limit of the callers' insertion fields.
    b.offerInsertionPulse(millivoltRange(-700.0, 700.0, step), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader("Ostrevin Zoph HC");
    b.offerOffsetCompensation();
}

} // namespace nanopore
} // namespace vx4CommLib
