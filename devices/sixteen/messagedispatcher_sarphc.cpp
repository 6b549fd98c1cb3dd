/*
 * Drives the high-current boards, whose voltage reference may be tied to GP channel 0. Each
 * board's constructor calls buildHighCurrent, directly or through its base, then adjusts GP
 * channels, reference and fields. referenceOnGpChannel0 records the tie: setGpRange then moves the
 * reference range along, and getVoltageReferenceRanges reports a single range. The reference
 * coders depend on a calibration word from the EEPROM, so initializeDevice builds them before it
 * selects the default ranges.
 */
#include "devices/sixteen/messagedispatcher_sarphc.h"

#include "devicelib/ftdieeprom.h"
#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/sixteen/sixteenlayout.h"

namespace vx4CommLib {

using namespace sixteen;

MessageDispatcher_SarpHC::MessageDispatcher_SarpHC(std::string deviceId) : MessageDispatcher(std::move(deviceId)) {}

ErrorCodes_t MessageDispatcher_SarpHC::setGpRange(uint16_t gpRangeIdx, uint16_t gpChannelIdx, bool applyFlagIn) {
    // The reference range is set without asking for it to be applied, so both changes go out under
    // the caller's flag in the call below, whose result is the one returned.
    if (referenceOnGpChannel0 && gpChannelIdx == 0) {
        // Refused with the GP range when the index is beyond both.
        setVoltageReferenceRange(gpRangeIdx, false);
    }
    return MessageDispatcher::setGpRange(gpRangeIdx, gpChannelIdx, applyFlagIn);
}

ErrorCodes_t MessageDispatcher_SarpHC::getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges,
                                                                 uint16_t &defaultIdx) {
    // With the tie, the caller sees only the first reference range; the range of GP channel 0 is
    // what chooses among them.
    if (!referenceOnGpChannel0 || voltageReferenceRangesArray.empty()) {
        return MessageDispatcher::getVoltageReferenceRanges(ranges, defaultIdx);
    }
    ranges = {voltageReferenceRangesArray[0]};
    defaultIdx = 0;
    return Success;
}

ErrorCodes_t MessageDispatcher_SarpHC::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_SarpHC::buildVoltageReferenceCoders(int16_t calibrationWord) {
    buildCalibratedVoltageReferenceCoders(*this, calibrationWord, highCurrentReferenceByte);
}

void MessageDispatcher_SarpHC::initializeDevice() {
    // Without an EEPROM object the unreadCalibration value is passed as the word, so the coders
    // are built either way.
    buildVoltageReferenceCoders(eeprom ? eeprom->getCalibration() : FtdiEeprom::unreadCalibration);
    if (referenceOnGpChannel0 && !defaultGpRangesIdx.empty()) {
        setGpRange(defaultGpRangesIdx[0], 0, false);
    }
    // The template's range bit selects ±4 µA while ±200 nA is the range in
    // force: the default is written, or every current would read 20 times
    // too small until the user chose a range.
    if (!defaultCurrentRangesIdx.empty()) {
        setCurrentRange(defaultCurrentRangesIdx[0], 0, false);
    }
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_SarpHC::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

MessageDispatcher_SarpHC_PCBV01_V01::MessageDispatcher_SarpHC_PCBV01_V01(std::string deviceId)
    : MessageDispatcher_SarpHC(std::move(deviceId)) {
    buildHighCurrent(*this, 1, false);
    DefinitionBuilder b(*this);
    b.setGpChannels({voltageReferenceGpChannel(*this)});
    b.selectDefaults();
    referenceOnGpChannel0 = true;
}

MessageDispatcher_SarpHC_PCBV00_V02::MessageDispatcher_SarpHC_PCBV00_V02(std::string deviceId)
    : MessageDispatcher_SarpHC_PCBV01_V01(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(highCurrentFraming(0));
    b.setGpChannels({});
    b.selectDefaults();
    // The channel list and this flag have to be undone together: with the flag still set,
    // getVoltageReferenceRanges would report one range although the field below codes two, index 0
    // as 1 and index 1 as 2.
    referenceOnGpChannel0 = false;
    invertedVoltageReference = true;
    addVoltageReferenceToVoltage = true;
    voltageReferenceRangeCoder = b.codedField(2, 2, 2, {1, 2});
    b.setDataHeader("Ostrevin Sarp HC");
}

MessageDispatcher_SarpHC_PCBV00_V01::MessageDispatcher_SarpHC_PCBV00_V01(std::string deviceId)
    : MessageDispatcher_SarpHC_PCBV00_V02(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.offerVoltageReference({millivoltRange(-1250.0, 1250.0, 0.0625)}, true, true);
    b.selectDefaults();
    // The one range leaves its field on bit 0 of the start byte, at 0.
    voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    // These coders use a calibration word of 0 until initializeDevice builds them again with the
    // EEPROM's word.
    buildVoltageReferenceCoders(0);
}

MessageDispatcher_SarpHC_PCBV00_V03::MessageDispatcher_SarpHC_PCBV00_V03(std::string deviceId)
    : MessageDispatcher_SarpHC(std::move(deviceId)) {
    constexpr uint16_t gpChannels = 16;
    buildHighCurrent(*this, gpChannels, true);
    DefinitionBuilder b(*this);
    std::vector<GpChannel_t> channels;
    for (int i = 0; i < gpChannels; i++) {
        channels.push_back(voltageOffsetGpChannel(i));
    }
    b.setGpChannels(channels);
    b.selectDefaults();
    invertedVoltageReference = true;
    addVoltageReferenceToVoltage = true;
}

MessageDispatcher_SarpHC_PCBV01_KT06f_V01::MessageDispatcher_SarpHC_PCBV01_KT06f_V01(std::string deviceId)
    : MessageDispatcher_SarpHC(std::move(deviceId)) {
    constexpr uint16_t gpChannels = 17;
    buildHighCurrent(*this, gpChannels, true);
    DefinitionBuilder b(*this);
    std::vector<GpChannel_t> channels = {voltageReferenceGpChannel(*this)};
    // Channel 0 is the reference, so the sixteen offset channels take indices 1 to 16; PCBV00_V03,
    // which has no reference channel, uses 0 to 15.
    for (int i = 1; i < gpChannels; i++) {
        channels.push_back(voltageOffsetGpChannel(i));
    }
    b.setGpChannels(channels);
    b.selectDefaults();
    referenceOnGpChannel0 = true;
    samplingRateCoder = b.codedField(3, 0, 7, {16, 18, 19, 20, 8, 9, 10});
    // Patches the command in place after the common build: byte 3 now starts at 0x10, which is 16,
    // the code of the first rate in the list above.
    txMessage[1] = 0x00;
    txMessage[3] = 0x10;
}

} // namespace vx4CommLib
