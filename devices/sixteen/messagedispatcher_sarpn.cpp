/*
 * Builds the standard sixteen-channel boards in layers: buildSarpn fills the inherited definition,
 * and a variant's constructor then swaps or adds ranges, coders and template bytes on top of it.
 * Order matters there, because a new message length has to be set before the command template is
 * laid down again. Washer calls go to one washer object per board, where sending a request and
 * reading the answer from the info registers are separate calls. Protocol checks compare the
 * staged values with limits and return the verdict with a message.
 */
#include "devices/sixteen/messagedispatcher_sarpn.h"

#include "devices/common/fieldtables.h"
#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/sineprotocols.h"
#include "devices/common/standardprotocols.h"
#include "devices/sixteen/sarpnlayout.h"

namespace vx4CommLib {

using namespace sixteen;

namespace {

constexpr int32_t minControllerTemperature = -10;
constexpr int32_t maxControllerTemperature = 60;

constexpr uint16_t channels = 16;
// Has to equal the position at which sinusoidCatalog() appends its entry, so it holds while the
// standard catalogue has exactly this many protocols (0 to 7, then 8 here).
constexpr uint16_t sinusoidProtocol = StandardProtocolsNum;

// The standard catalogue and "Sinusoid": Vhold and Vpulse at a frequency.
const std::vector<ProtocolEntry_t> &sinusoidCatalog() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid. It starts from a copy, which leaves the standard catalogue unchanged for other
    // boards.
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        entries.push_back({"Sinusoid", "sineWave001", {VHoldIdx, VPulseIdx}, {}, {}, {sineFrequencyIdx}, {}});
        return entries;
    }();
    return catalog;
}

// Replaces the catalogue and pools of a standard board by those of a sine
// board, keeping the coders of the fields that stay, and adds the frequency
// field at byte 94; the message grows to `txBytes`, zeros after the parent's.
void makeSineBoard(DeviceDefinition_t &d, const std::vector<ProtocolEntry_t> &catalog,
                   std::vector<ProtocolPoolEntry_t> voltages, uint16_t txBytes) {
    setSineProtocols(d, catalog, std::move(voltages), 94);
    DefinitionBuilder b(d);
    // A copy without the start byte, since setCommandTemplate takes the bytes from byte 1 on. The
    // length is raised before that call so that the new bytes get a place.
    const std::vector<uint8_t> parent(d.txMessage.begin() + 1, d.txMessage.end());
    d.txDataBytes = txBytes;
    b.setCommandTemplate(parent);
}

} // namespace

// The base class is complete before the washer member is built, but derived constructors run
// buildSarpn only afterwards, so the tables are still unfilled at this point.
MessageDispatcher_SarpnBoard::MessageDispatcher_SarpnBoard(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)), washer(*this, *this) {}

ErrorCodes_t MessageDispatcher_SarpnBoard::resetWasherError() {
    return washer.resetError();
}

ErrorCodes_t MessageDispatcher_SarpnBoard::setWasherPresetSpeeds(std::vector<int8_t> speedValues) {
    return washer.setPresetSpeeds(speedValues);
}

ErrorCodes_t MessageDispatcher_SarpnBoard::startWasher(uint16_t speedValue) {
    return washer.start(speedValue);
}

ErrorCodes_t MessageDispatcher_SarpnBoard::updateWasherStatus() {
    return washer.requestStatus();
}

ErrorCodes_t MessageDispatcher_SarpnBoard::updateWasherPresetSpeeds() {
    return washer.requestPresetSpeeds();
}

ErrorCodes_t MessageDispatcher_SarpnBoard::getTemperatureControllerRange(int32_t &minTemperature,
                                                                         int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

ErrorCodes_t MessageDispatcher_SarpnBoard::getWasherSpeedRange(RangedMeasurement_t &range) {
    return washer.speedRange(range);
}

// Decodes a snapshot of the info registers and sends no request itself; updateWasherStatus is the
// call that asks for newer values.
ErrorCodes_t MessageDispatcher_SarpnBoard::getWasherStatus(int &status, int &error) {
    return SixteenWasher::status(infoRegistersSnapshot(), status, error);
}

ErrorCodes_t MessageDispatcher_SarpnBoard::getWasherPresetSpeeds(std::vector<int8_t> &speedValue) {
    return washer.presetSpeeds(infoRegistersSnapshot(), speedValue);
}

// The results of both washer calls are dropped, so a refusal there does not stop the
// initialization.
void MessageDispatcher_SarpnBoard::initializeDevice() {
    initializeMultiChannelDevice(*this);
    washer.resetError();
    washer.requestPresetSpeeds();
}

bool MessageDispatcher_SarpnBoard::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

MessageDispatcher_Sarpn_V01::MessageDispatcher_Sarpn_V01(std::string deviceId)
    : MessageDispatcher_SarpnBoard(std::move(deviceId)) {
    buildSarpn(*this);
}

void MessageDispatcher_Sarpn_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

MessageDispatcher_Sarpn_sine_V01::MessageDispatcher_Sarpn_sine_V01(std::string deviceId)
    : MessageDispatcher_Sarpn_V01(std::move(deviceId)) {
    // The 94-byte parent message gains the frequency bytes 94 and 95, hence 96.
    makeSineBoard(*this, sinusoidCatalog(), standardVoltagePool(-511.0, 511.0, 1.0), 96);
}

bool MessageDispatcher_Sarpn_sine_V01::checkProtocolValidity(std::string &message) {
    if (stagedProtocol != sinusoidProtocol) {
        return checkStandardProtocol(*this, voltageLimits500, message);
    }
    ProtocolChecker check(stagedProtocolValues(*this), voltageLimits500, message);
    const Measurement_t vHold = check.voltage(VHoldIdx);
    const Measurement_t vPulse = check.voltage(VPulseIdx);
    // Both extremes are tested because a negative Vpulse swaps the upper and the lower one. With
    // Vhold 300 mV and Vpulse 250 mV the sum, 550 mV, exceeds the 500 mV limit and the chain stops
    // there, leaving the difference and the frequency untested.
    return check.voltageWithin(vHold + vPulse, "Vhold+Vpulse", selectedVoltageRangeIdx) &&
           check.voltageWithin(vHold - vPulse, "Vhold-Vpulse", selectedVoltageRangeIdx) &&
           check.within(check.frequency(sineFrequencyIdx), protocolSineCheckRanges, 0,
                        "Frequency\nmust be within [0,35]Hz");
}

// Index 1 ("Triangular") is sent as code 7 and its sine version, index 9, as code 15; the other
// indices are their own code.
MessageDispatcher_Sarpn_sine_V02::MessageDispatcher_Sarpn_sine_V02(std::string deviceId)
    : MessageDispatcher_Sarpn_V01(std::move(deviceId)) {
    makeSineBoard(*this, sineProtocolCatalog(), sineVoltagePool(), 98);
    DefinitionBuilder b(*this);
    // Vsine takes bytes 96 and 97 (11 bits at seven per byte), which completes the 98-byte
    // message. The coder is appended, so its place in the list has to match that of Vsine in the
    // voltage pool.
    protocolVoltageCoders.push_back(b.doubleField({DoubleCoding_t::SignAbs, 96, 0, 11, 1.0, -511.0, 511.0}));
    // "Triangular" (with and without sine) runs as cyclic voltammetry.
    selectedProtocolCoder = b.codedField(9, 0, 4, {0, 7, 2, 3, 4, 5, 6, 7, 8, 15, 10, 11, 12, 13, 14, 15});
}

bool MessageDispatcher_Sarpn_sine_V02::checkProtocolValidity(std::string &message) {
    return checkSineProtocol(*this, message);
}

// Needed because "Triangular" goes out under the cyclic voltammetry code, so the fields of that
// protocol must hold matching values.
void MessageDispatcher_Sarpn_sine_V02::updateDerivedProtocolParameters() {
    deriveTriangularAsCyclicVoltammetry(*this);
}

MessageDispatcher_Sarpn_ramps_V01::MessageDispatcher_Sarpn_ramps_V01(std::string deviceId)
    : MessageDispatcher_Sarpn_V01(std::move(deviceId)) {
    constexpr uint16_t rampBytes = 21;
    constexpr double voltageStep = 0.0625;
    constexpr double durationStep = 0.0001;
    // One slope code is one voltage step per duration step: 0.0625 mV / 0.0001 ms = 625 mV/ms.
    constexpr double slopeStep = voltageStep / durationStep;
    constexpr double codes31 = 2147483648.0;
    DefinitionBuilder b(*this);
    // Constant offsets travel through the ramp fields.
    voltageOffsetCoders.clear();
    voltageOffsetRampDurationRange = {0.0, (codes31 - 1.0) * durationStep, durationStep, milliPrefix, "s"};
    const DoubleCoding_t twos = DoubleCoding_t::TwosComp;
    std::vector<DoubleCoder *> initial, final, slope, remainder;
    voltageOffsetRampDurationCoders.clear();
    voltageOffsetRampStartCoders.clear();
    for (uint16_t k = 0; k < channels; k++) {
        // A channel's block holds two 16-bit voltages of 3 bytes and three 32-bit values of 5
        // bytes, 21 in all. Channel 1 starts at 115, and the sixteenth block ends just before byte
        // 430.
        const uint16_t at = 94 + rampBytes * k;
        initial.push_back(b.doubleField({twos, at, 0, 16, voltageStep, -511.0, 511.0}));
        final.push_back(b.doubleField({twos, uint16_t(at + 3), 0, 16, voltageStep, -511.0, 511.0}));
        voltageOffsetRampDurationCoders.push_back(
            b.doubleField({twos, uint16_t(at + 6), 0, 32, durationStep, 0.0, (codes31 - 1.0) * durationStep}));
        slope.push_back(b.doubleField(
            {twos, uint16_t(at + 11), 0, 32, slopeStep, -slopeStep * codes31, slopeStep * (codes31 - 1.0)}));
        remainder.push_back(b.doubleField(
            {twos, uint16_t(at + 16), 0, 32, voltageStep, -voltageStep * codes31, voltageStep * (codes31 - 1.0)}));
        // Seven start bits fit in a byte: channel 8 has bit 1 of byte 431.
        voltageOffsetRampStartCoders.push_back(b.boolField<BoolArrayCoder>(430 + k / 7, k % 7, 1));
    }
    voltageOffsetRampInitialCoders = {initial};
    voltageOffsetRampFinalCoders = {final};
    voltageOffsetRampSlopeCoders = {slope};
    voltageOffsetRampResidualCoders = {remainder};
    const std::vector<uint8_t> parent(txMessage.begin() + 1, txMessage.end());
    // The sixteen start bits fill bytes 430 to 432, hence 433.
    txDataBytes = 433;
    b.setCommandTemplate(parent);
}

// Derives from the shared base and not from the V01 board, so it calls buildSarpn itself and does
// not get V01's raw data filter setup.
MessageDispatcher_Sarpn_KT08a_V01::MessageDispatcher_Sarpn_KT08a_V01(std::string deviceId)
    : MessageDispatcher_SarpnBoard(std::move(deviceId)) {
    buildSarpn(*this);
    DefinitionBuilder b(*this);
    b.setCurrentRanges({{1.0, nanoPrefix}, {10.0, nanoPrefix}, {100.0, nanoPrefix}, {1000.0, nanoPrefix}},
                       std::vector<uint16_t>(channels, 0));
    const std::vector<SamplingRate_t> &eight = eightSamplingRates();
    // Leaves out the last rate. The samplingRateCoder below needs one code per remaining rate, in
    // the same order.
    b.setSamplingRates({eight.begin(), eight.end() - 1}, 0);
    // Selects again, because buildSarpn made its selection from the tables just replaced.
    b.selectDefaults();
    currentRangeCoders = {b.codedField(1, 1, 3, {0, 2, 1, 3})};
    // The field crosses a byte border: its lowest bit is bit 6 of byte 1 and the other seven fill
    // byte 2. Code 19 gives 1 in that bit and 9 in byte 2.
    samplingRateCoder = b.codedField(1, 6, 8, {3, 19, 34, 50, 69, 85, 104});
    b.offerStimulusLpf(
        {{3.0, noPrefixIndex, "Hz"}, {1.0, kiloPrefix, "Hz"}, {5.0, kiloPrefix, "Hz"}, {20.0, kiloPrefix, "Hz"}});
    voltageStimulusLpfCoder = b.codedField(1, 4, 2, {3, 0, 1, 2});
    b.setVoltageOffsetFields({DoubleCoding_t::TwosComp, 18, 0, 10, 1.0, -511.0, 511.0}, channels, 2);
    frontEndResetDenoiserImplemented = false;
    rawDataFilterMaxLength = 1;
    // Bits 2 to 4 of byte 12 and bits 3 to 5 above each offset belong to no field.
    std::vector<uint8_t> bytes(93, 0);
    // Index i is message byte i + 1: index 11 is byte 12, indices 12 to 14 set the sixteen
    // stimulus bits of bytes 13 to 15, and 18 + 2k is the upper byte of offset k.
    bytes[1] = 0x01;
    bytes[11] = 0x1C;
    bytes[12] = 0x7F;
    bytes[13] = 0x7F;
    bytes[14] = 0x03;
    for (uint16_t k = 0; k < channels; k++) {
        bytes[18 + 2 * k] = 0x38;
    }
    b.setCommandTemplate(bytes);
}

} // namespace vx4CommLib
