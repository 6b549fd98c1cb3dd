/*
 * Turns the one-channel reader into a family of two-channel boards through a chain of
 * constructors, each changing the definition its base has just left. The first class sets nearly
 * everything; the later ones replace the command template, current range coders, framing or
 * protocols. Order therefore matters: a change in one class reaches all those derived from it. The
 * voltage reference coders are built twice, first with calibration word 0 and then, at
 * initialization, with the word from the EEPROM.
 */
#include "devices/nanopore/messagedispatcher_zoph2channels.h"

#include "devicelib/ftdieeprom.h"
#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/standardprotocols.h"
#include "devices/nanopore/nanoporechecks.h"
#include "devices/nanopore/nanoporelayout.h"

namespace vx4CommLib {

using namespace nanopore;

namespace {

constexpr uint16_t twoChannels = 2;
constexpr double voltageLimit = 500.0;
// The reference field counts 0.0625 mV from -(1850 mV + the calibration).
constexpr uint16_t referenceByte = 51;
constexpr double referenceZeroMv = 1850.0;
// The frequency field counts 10 MHz / 2^32 in 14 bits.
constexpr double frequencyStep = 10000000.0 / 4294967296.0;
// The highest 14-bit code gives 16383 * 0.002328 Hz, about 38.14 Hz; the default 10 Hz is near
// code 4295.
constexpr double frequencyMax = 16383.0 * frequencyStep;

RangedMeasurement_t hertzRange(double min, double max, double step) {
    return {min, max, step, noPrefixIndex, "Hz"};
}

const std::vector<ProtocolEntry_t> &sinusoidCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        // Added last, as protocol 8, so the standard protocols keep indexes 0 to 7. The 0 in the
        // frequency list is the single "Frequency" entry of the pool set in the constructor.
        entries.push_back({"Sinusoid", "sineWave001", {VHoldIdx, VPulseIdx}, {}, {}, {0}, {}});
        return entries;
    }();
    return catalog;
}

// The template bytes 1 to 6 of V01 and its successors.
const std::vector<uint8_t> v01Template = {0x20, 0x03, 0x00, 0x00, 0x00, 0x40};

} // namespace

MessageDispatcher_Zoph_2Channels_V01_vcm::MessageDispatcher_Zoph_2Channels_V01_vcm(std::string deviceId)
    : MessageDispatcher_Zoph(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, twoChannels, 0, 60, 1));
    b.setCurrentRanges(decadeCurrentRanges(), {0, 0});
    b.setVoltageRanges({millivoltRange(-voltageLimit, voltageLimit, 0.0625)}, lowNoiseRangeNames());
    // The reference filter is not offered; its options and field stay.
    voltageReferenceLpfImplemented = false;
    b.offerVoltageReference({millivoltRange(-1800.0, 1800.0, 0.0625)}, true, true);
    b.selectDefaults();
    // The frequency check at the end, 0 to 35 Hz, is narrower than the 38.14 Hz the field can
    // carry, so a value can be offered and still fail the check.
    b.setProtocolsKeepingFields(
        {sinusoidCatalog(),
         standardVoltagePool(-voltageLimit, voltageLimit, 1.0),
         standardTimePool(),
         {},
         {{"Frequency", hertzRange(0.0, frequencyMax, frequencyStep), {10.0, noPrefixIndex, "Hz"}}},
         standardAdimensionalPool(),
         millivoltRange(-voltageLimit, voltageLimit, 0.0625),
         standardTimeCheckRanges(),
         {},
         {hertzRange(0.0, 35.0, 1.0)}});
    b.offerStimulusSelection();
    b.offerOffsetCompensation();
    b.offerZap();
    // The fields are clamped to ±500 mV: that is what is offered.
    b.offerVoltageOffsets(millivoltRange(-voltageLimit, voltageLimit, 1.0));
    b.offerInsertionPulse(millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));

    // The one voltage range and reference range write 0 on bit 0 of the start byte.
    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    b.addDeviceSwitch("Differential current", b.boolField<BoolArrayCoder>(1, 6, 1));
    // One bit per channel: in byte 5, compensation takes bits 0 and 1 and zap bits 2 and 3, clear
    // of the constant bits 4 and 5.
    digitalOffsetCompensationCoder = b.boolField<BoolArrayCoder>(5, 0, 2);
    zapCoder = b.boolField<BoolArrayCoder>(5, 2, 2);
    stimulusChannelCoder = b.boolField<BoolArrayCoder>(6, 0, 2);
    // One coder for the one frequency entry, at the same index. Its 14 bits fill bytes 49 and 50,
    // just before the reference field.
    protocolFrequencyCoders = {
        b.doubleField({DoubleCoding_t::OffsetBinary, 49, 0, 14, frequencyStep, 0.0, frequencyMax})};
    buildVoltageReferenceCoders(0);
    b.setVoltageOffsetFields(millivoltField(54, voltageLimit), twoChannels, 3);

    // Byte 2 bits 0 and 1 and byte 5 bits 4 and 5 are constant ones.
    b.setCommandTemplate({0x00, 0x03, 0x00, 0x00, 0x30, 0x40});
}

// With a calibration of zero, code 0 stands for -1850 mV and 0 mV is code 1850 / 0.0625 = 29600.
void MessageDispatcher_Zoph_2Channels_V01_vcm::buildVoltageReferenceCoders(int16_t calibrationWord) {
    buildCalibratedVoltageReferenceCoders(*this, calibrationWord, referenceByte, referenceZeroMv);
}

void MessageDispatcher_Zoph_2Channels_V01_vcm::initializeDevice() {
    // Runs before the common initialization, so that anything encoded there already uses the
    // calibrated coders. Without an EEPROM object, the unread marker is passed instead of a word.
    buildVoltageReferenceCoders(eeprom ? eeprom->getCalibration() : FtdiEeprom::unreadCalibration);
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Zoph_2Channels_V01_vcm::checkProtocolValidity(std::string &message) {
    return checkTwoChannelProtocol(*this, true, message);
}

MessageDispatcher_Zoph_2Channels_V01::MessageDispatcher_Zoph_2Channels_V01(std::string deviceId)
    : MessageDispatcher_Zoph_2Channels_V01_vcm(std::move(deviceId)) {
    // Against the base template, bit 5 of byte 1 becomes one and bits 4 and 5 of byte 5 become
    // zero.
    DefinitionBuilder(*this).setCommandTemplate(v01Template);
}

MessageDispatcher_Zoph_2Channels_V02::MessageDispatcher_Zoph_2Channels_V02(std::string deviceId)
    : MessageDispatcher_Zoph_2Channels_V01(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // Only the defaults change: the selection stays at range 0 until a range is set.
    defaultCurrentRangesIdx = {0, 3};
    // Channel 1's field: channel 0's code pattern one bit higher.
    currentRangeCoders = {currentRangeCoders[0], b.codedField(6, 2, 4, {0, 4, 6, 14})};
    autoCurrentRangeImplemented = true;
}

MessageDispatcher_Zoph_2Channels_V03::MessageDispatcher_Zoph_2Channels_V03(std::string deviceId)
    : MessageDispatcher_Zoph_2Channels_V02(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    // The 60 of the base grows to 62, by the two bytes that the 10-bit duty cycle field takes from
    // byte 60 on.
    b.setFraming(channelBFraming(false, twoChannels, 0, 62, 1));
    defaultCurrentRangesIdx = {3, 0};
    b.setProtocolsKeepingFields({standardProtocolCatalog(),
                                 standardVoltagePool(-voltageLimit, voltageLimit, 1.0),
                                 standardTimePool(),
                                 {},
                                 {},
                                 standardAdimensionalPool(),
                                 millivoltRange(-voltageLimit, voltageLimit, 0.0625)});
    // The standard catalogue has no Sinusoid and the frequency pool is now empty, so the inherited
    // coder would have no entry to belong to.
    protocolFrequencyCoders.clear();
    // Removes the inherited "Differential current" switch. The count and the three lists describe
    // the same switches and must be emptied together.
    deviceSwitchesNum = 0;
    deviceSwitchesNames.clear();
    deviceSwitchesDefault.clear();
    deviceSwitchesCoders.clear();
    // Steps of 0.1 % make 100 % code 1000, which fits the 10 bits (up to 1023).
    b.addDeviceNumericParameter("Duty cycle", {0.0, 100.0, 0.1, noPrefixIndex, "%"}, 100.0,
                                b.doubleField({DoubleCoding_t::OffsetBinary, 60, 0, 10, 0.1, 0.0, 100.0}));
    b.setCommandTemplate(v01Template);
}

bool MessageDispatcher_Zoph_2Channels_V03::checkProtocolValidity(std::string &message) {
    return checkTwoChannelProtocol(*this, false, message);
}

} // namespace vx4CommLib
