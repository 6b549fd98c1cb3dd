/*
 * Fills a DeviceDefinition_t with the ranges, offered features and command fields of two
 * sixteen-channel board designs. Each build function sets the framing first, then the ranges and
 * rates through a DefinitionBuilder, and creates the coders that turn a chosen option into bits of
 * the command message. A field is placed by byte, first bit and width, at seven bits per command
 * byte, so a wide one runs on into the following bytes. The GP channel helpers return descriptions
 * for the caller to install, since buildHighCurrent leaves those channels out.
 */
#include "devices/sixteen/sixteenlayout.h"

#include "devices/common/sharedoverrides.h"
#include "devices/sixteen/sarpnlayout.h"

namespace vx4CommLib {
namespace sixteen {

namespace {

constexpr uint16_t highCurrentChannels = 16;
// The 16-bit reference value starts at byte 86 and needs three bytes at seven bits each (7 + 7 +
// 2), so the command ends with byte 88.
constexpr uint16_t highCurrentCommandBytes = 89;
constexpr uint32_t highCurrentInfoRegisters = 32;

} // namespace

// The initializer is positional: channel counts, info registers and command length are plain
// numbers in a row, so their order has to match Framing_t.
Framing_t highCurrentFraming(uint16_t gpChannelsNum) {
    return {'A',
            'A',
            newFrameSyncWord,
            commandSyncByte,
            false,
            16,
            1,
            highCurrentChannels,
            gpChannelsNum,
            highCurrentInfoRegisters,
            highCurrentCommandBytes};
}

// Range 0 writes 0 and range 1 writes 1 to bit 4 of byte 2. This agrees with the reference range
// codes in buildHighCurrent, where 1 is binary 001 and 6 is binary 110, with the top bit in the
// same place.
GpChannel_t voltageReferenceGpChannel(DeviceDefinition_t &d) {
    // The two ranges span 1 ... 65535 codes of the reference's two scales,
    // their maxima those of the reference ranges.
    return {"Voltage reference",
            {millivoltRange(-1650.0, 1250.0, 0.7825174157839487),
             millivoltRange(-18377.324685869586, 15000.0, 8.989873905919861)},
            DefinitionBuilder(d).codedField(2, 4, 1, {0, 1})};
}

// The range ends at -2048 + 4095.9375 = 2047.9375 mV, so 0 mV lies 32768 steps above the minimum.
// The null coder stands for the missing range field: with one range there is nothing to select.
GpChannel_t voltageOffsetGpChannel(int number) {
    constexpr double step = 0.0625;
    return {"Voffset " + std::to_string(number), {millivoltRange(-2048.0, -2048.0 + 65535.0 * step, step)}, nullptr};
}

void buildHighCurrent(DeviceDefinition_t &d, uint16_t gpChannelsNum, bool fifoMode) {
    DefinitionBuilder b(d);
    b.setFraming(highCurrentFraming(gpChannelsNum));
    d.ftdiFifoMode = fifoMode;
    b.setCurrentRanges({{200.0, nanoPrefix}, {4.0, microPrefix}}, std::vector<uint16_t>(highCurrentChannels, 0));
    // Samples count 0.5 mV: eight steps of the range.
    d.voltageRangeDivider = 8;
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.0625));
    b.offerVoltageReference({millivoltRange(-1250.0, 1250.0, 0.0625), millivoltRange(-15000.0, 15000.0, 0.625)}, false,
                            false);
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0, millivoltRange(-511.0, 512.0, 0.0625));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    d.digitalOffsetCompensationAutostopImplemented = true;
    d.digitalOffsetCompensationResetImplemented = true;
    b.offerChannelOn();
    b.offerVoltageOffsets(millivoltRange(-512.0, 512.0, 1.0));
    d.voltageOffsetLsb = millivolts(1.0);
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    d.resetFrontEndLogicImplemented = true;

    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Codes are listed in the order of the ranges: 200 nA writes 1 and 4 µA writes 0. One field
    // serves all sixteen channels.
    d.currentRangeCoders = {b.codedField(1, 1, 1, {1, 0})};
    // The codes pair by position with sevenSamplingRates(), so the first rate writes 16 and the
    // fifth writes 8; reordering either list alone would select the wrong rate.
    d.samplingRateCoder = b.codedField(1, 2, 5, {16, 17, 18, 19, 8, 9, 10});
    d.frontEndResetCoder = b.boolField<BoolArrayCoder>(2, 0, 1);
    d.voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(2, 1, 1);
    d.voltageReferenceRangeCoder = b.codedField(2, 2, 3, {1, 6});
    b.offerLeds({0x00FF00}, {b.boolField<BoolArrayCoder>(5, 6, 1)});
    // Sixteen flags from byte 6 fill bytes 6 and 7 and the two lowest bits of byte 8, which is why
    // the autostop field starts at bit 2 there.
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(6, 0, 16);
    d.digitalOffsetCompensationAutostopCoder = b.boolField<BoolArrayCoder>(8, 2, 1);
    d.digitalOffsetCompensationResetCoder = b.boolField<BoolArrayCoder>(8, 3, 1);
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(9, 0, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(9, 4, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(9, 5, 1);
    d.channelOnCoder = b.boolField<BoolArrayCoder>(10, 0, 16);
    d.stimulusChannelCoder = b.boolField<BoolArrayCoder>(13, 0, 16);

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    auto voltage = [&](uint16_t byte) { return DoubleField_t{signAbs, byte, 0, 11, 1.0, -511.0, 511.0}; };
    // Each offset takes two bytes, so sixteen channels fill bytes 18 to 49 and the next voltage
    // field can start at byte 50.
    b.setVoltageOffsetFields(voltage(18), highCurrentChannels, 2);
    d.insertionPulseVoltageCoder = b.doubleField({signAbs, 52, 0, 11, 1.0, -500.0, 500.0});
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(64));
    d.protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(50), voltage(54), amplitudeField(74), voltage(80), voltage(83)});
    // The period starts at byte 74, as the amplitude above does, so the two share command bits and
    // cannot both be carried by one message.
    d.protocolTimeCoders = b.doubleFields(
        {durationField(56), durationField(60), stepDurationField(66), rampDurationField(76), periodField(74)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(70), countField(72)});
    // Replaced from the EEPROM calibration at every connect.
    buildCalibratedVoltageReferenceCoders(d, 0, highCurrentReferenceByte);

    // The settings the boards start from.
    b.setCommandTemplate({0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03});
    b.setDataHeader("Ostrevin Sarp HC");
}

// The two variants share their current ranges, rates and features, and differ in framing,
// reference and filters. The shared fields end with the 11-bit Vinit at bytes 82 and 83, which
// gives the legacy command its 84 bytes; the newer one appends the reference value at bytes 84 to
// 86 and so has 87.
void buildSarpe(DeviceDefinition_t &d, bool legacy) {
    constexpr uint16_t channels = 16;
    DefinitionBuilder b(d);
    if (legacy) {
        b.setFraming(channelBFraming(true, channels, 0, 84, 1));
        d.legacyVoltageZeroCode = 0x2000;
    } else {
        b.setFraming({'A', 'A', newFrameSyncWord, commandSyncByte, false, 16, 1, channels, 0, 32, 87});
        d.spiChannel = 'B';
    }
    b.setCurrentRanges(decadeCurrentRanges(), std::vector<uint16_t>(channels, 0));
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 0.0625));
    // The reference is offered here and its coders are created in the other non-legacy branch
    // below; the two have to change together.
    if (!legacy) {
        b.offerVoltageReference({millivoltRange(-1250.0, 1250.0, 0.0625)}, true, true);
    }
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.selectDefaults();
    b.setStandardProtocols(-511.0, 511.0, 1.0,
                           legacy ? millivoltRange(-511.0, 512.0, 0.0625) : millivoltRange(-500.0, 500.0, 0.0625));
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    b.offerChannelOn();
    b.offerDenoiser();
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
    b.offerVoltageOffsets(millivoltRange(-500.0, 500.0, 1.0));
    d.voltageOffsetLsb = millivolts(0.10663822980538525);
    if (legacy) {
        b.offerStimulusLpf({{1.0, kiloPrefix, "Hz"}, {10.0, kiloPrefix, "Hz"}});
    } else {
        b.offerStimulusLpf({{10.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}});
        b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
        // The board has a single reference range, so the field has one code, 0.
        d.voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
        d.voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(2, 2, 1);
        // 65536 codes of 0.0625 mV from -1800 mV.
        d.voltageReferenceCoders = {
            b.doubleField({DoubleCoding_t::OffsetBinary, 84, 0, 16, 0.0625, -1800.0, -1800.0 + 65535.0 * 0.0625})};
    }
    b.setDataHeader("Ostrevin Sarp ostrevin");

    // The fields of the standard sixteen-channel board, Vinit at byte 82.
    setSixteenCommandFields(d, sarpePlaces);

    // The stimulus filter bit at option 0 and every stimulus channel selected.
    b.setCommandTemplate({0x30, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x03});
}

} // namespace sixteen
} // namespace vx4CommLib
