/*
 * Fills a device definition from a short board sheet, so that related boards share a single
 * command layout. Both builders go the same way: framing and ranges first, then the offered
 * features and protocol pools, then the coders that place values in the command, and last its
 * constant bits. They differ in field places and voltage coding: 16-bit two's complement of 0.0625
 * mV against 12-bit sign and magnitude of 1 mV. The definition is changed in place, and a class
 * may alter it afterwards.
 */
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {
namespace onechannel {

Framing_t framing(bool legacyFrame, uint16_t txDataBytes, uint32_t infoRegistersNum) {
    return channelBFraming(legacyFrame, 1, 0, txDataBytes, infoRegistersNum);
}

// Indexes past the end of the pool are skipped. Only the minimum and maximum change; the entry's
// default stays, so it must already lie within the limit.
void narrowVoltages(std::vector<ProtocolPoolEntry_t> &pool, std::initializer_list<uint16_t> indexes, double limit) {
    for (uint16_t idx : indexes) {
        if (idx < pool.size()) {
            pool[idx].range.min = -limit;
            pool[idx].range.max = limit;
        }
    }
}

void buildGen2Board(DeviceDefinition_t &d, const Gen2Board_t &board) {
    const double limit = board.voltageLimit;
    DefinitionBuilder b(d);
    // The highest field, offset compensation, sits in byte 66, hence 67 bytes; a board with fields
    // beyond that must raise txDataBytes afterwards.
    b.setFraming(framing(false, 67, 2));
    b.setCurrentRanges(board.currentRanges, {0});
    b.setVoltageRange(millivoltRange(-limit, limit, 0.0625));
    b.setSamplingRates(eightSamplingRates(), 0);
    d.voltageOffsetLsb = millivolts(0.0625);
    if (board.referenceFilter) {
        b.offerVoltageReferenceLpf(board.filterOptions);
    } else {
        b.offerStimulusLpf(board.filterOptions);
    }
    if (board.zapAndDenoiser) {
        b.offerDenoiser();
    }
    b.selectDefaults();
    b.setStandardProtocols(-limit, limit, 0.0625, board.voltageCheckRange);
    b.offerVoltageOffsets(millivoltRange(-limit, limit, board.offsetStep));
    b.offerInsertionPulse(millivoltRange(-limit, limit, 0.0625), millisecondRange(1.0, 15000.0, 1.0));
    b.setDataHeader(board.model);
    b.offerOffsetCompensation();
    if (board.zapAndDenoiser) {
        b.offerZap();
        d.zapCoder = b.boolField<BoolArrayCoder>(65, 0, 1);
    }

    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    // Without rate codes the rate index itself is sent in 4 bits; otherwise the code at that index
    // goes in 6 bits. The cast gives both arms of the conditional one type.
    d.samplingRateCoder = board.rateCodes.empty() ? static_cast<BoolCoder *>(b.boolField<BoolArrayCoder>(2, 0, 4))
                                                  : b.codedField(2, 0, 6, board.rateCodes);
    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(11, 0, board.voltageRangeBits);
    // The range codes follow the order of the current ranges, and each must fit rangeBits: a code
    // of 7 needs 3 bits.
    d.currentRangeCoders = {b.codedField(12, 0, board.rangeBits, board.rangeCodes)};
    // One bit serves either filter: the conditional picks the pointer to set and leaves the other
    // as it was.
    BoolCoder *filter = b.boolField<BoolArrayCoder>(13, 0, 1);
    (board.referenceFilter ? d.voltageReferenceLpfCoder : d.voltageStimulusLpfCoder) = filter;
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(15, 0, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(15, 4, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(15, 5, 1);
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(66, 0, 1);

    auto voltage = [limit](uint16_t byte) {
        return DoubleField_t{DoubleCoding_t::TwosComp, byte, 0, 16, 0.0625, -limit, limit};
    };
    // Pool order: Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit.
    d.protocolVoltageCoders =
        b.doubleFields({voltage(16), voltage(19), voltage(22), amplitudeField(51), voltage(28), voltage(25)});
    d.protocolTimeCoders = b.doubleFields(
        {durationField(31), durationField(35), stepDurationField(39), rampDurationField(43), periodField(51)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(47), countField(49)});
    // A 16-bit field fills three bytes of seven bits, hence the stride of 3; the one channel takes
    // bytes 53 to 55, just before the insertion pulse at 56.
    b.setVoltageOffsetFields(voltage(53), d.currentChannelsNum, 3);
    d.insertionPulseVoltageCoder = b.doubleField(voltage(56));
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(59));

    // Byte 1 above bit 0 and byte 2 above the rate field are sent as the template sets them.
    b.setCommandTemplate({board.templateByte1, board.templateByte2});
}

void buildKt03fBoard(DeviceDefinition_t &d, const Kt03fBoard_t &board) {
    const bool legacyFrame = board.legacyFrame;
    const double fieldLimit = board.fieldLimit;
    DefinitionBuilder b(d);
    b.setFraming(framing(legacyFrame, 52, legacyFrame ? 1 : 2));
    // On the legacy frame 0 mV is the raw code 32768, the middle of 16 bits.
    d.legacyVoltageZeroCode = legacyFrame ? 0x8000 : 0;
    b.setCurrentRanges(board.currentRanges, {0});
    b.setVoltageRange(millivoltRange(-board.voltageRangeLimit, board.voltageRangeLimit, 0.0625));
    b.setSamplingRates(sevenSamplingRates(), 0);
    b.offerVoltageReferenceLpf({{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}});
    b.offerDenoiser();
    b.selectDefaults();
    // Pool voltages step by the 1 mV that the fields resolve; the check range has its own limit
    // and a finer step.
    b.setStandardProtocols(-fieldLimit, fieldLimit, 1.0, millivoltRange(-board.checkLimit, board.checkLimit, 0.0625));
    b.offerInsertionPulse(millivoltRange(-board.insertionPulseLimit, board.insertionPulseLimit, 1.0),
                          millisecondRange(1.0, 15000.0, 1.0));
    // Both board families write the VurkPlus model line.
    b.setDataHeader("Ostrevin Vurk+");
    b.offerOffsetCompensation();
    b.offerZap();

    d.voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    d.fpgaResetCoder = b.boolField<BoolArrayCoder>(1, 0, 1);
    d.currentRangeCoders = {b.codedField(1, 1, 3, board.rangeCodes)};
    d.samplingRateCoder = b.codedField(2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
    d.digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(3, 3, 1);
    d.insertionPulseApplyCoder = b.boolField<BoolArrayCoder>(3, 5, 1);
    d.zapCoder = b.boolField<BoolArrayCoder>(4, 1, 1);
    d.selectedProtocolCoder = b.boolField<BoolArrayCoder>(4, 2, 4);
    d.protocolStartCoder = b.boolField<BoolArrayCoder>(4, 6, 1);
    d.voltageReferenceLpfCoder = b.boolField<BoolArrayCoder>(6, 6, 1);

    auto voltage = [fieldLimit](uint16_t byte) { return voltageField(byte, 4, 12, 1.0, fieldLimit); };
    // Byte 16 is left to the insertion pulse. The last voltage, from byte 49 bit 4, ends in byte
    // 51, the last of the 52.
    d.protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(13), voltage(19), amplitudeField(40), voltage(46), voltage(49)});
    d.protocolTimeCoders = b.doubleFields(
        {durationField(22), durationField(26), stepDurationField(32), rampDurationField(42), periodField(40)});
    d.protocolAdimensionalCoders = b.doubleFields({countField(36), countField(38)});
    d.insertionPulseVoltageCoder = b.doubleField(voltageField(16, 4, 12, 1.0, board.insertionPulseLimit));
    d.insertionPulseDurationCoder = b.doubleField(insertionDurationField(30));
    // Boards without the switch get no coder for byte 3 bit 4.
    if (board.triggerSwitch) {
        b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(3, 4, 1));
    }

    // Bits 4 and 5 of byte 1 and bits 0 and 1 of byte 2 are constant ones.
    b.setCommandTemplate({0x30, 0x03});
}

} // namespace onechannel
} // namespace vx4CommLib
