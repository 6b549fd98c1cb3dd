/*
 * Builds the four-channel board on buildQuib, then adds a digital trigger input as a GP channel
 * and a TTL pulse train output. The pulse fields extend the 51-byte command of the plain board,
 * filling bytes 51 to 60, hence the 61 bytes in the framing.
 */
#include "devices/twofour/messagedispatcher_quibetrigger.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

MessageDispatcher_Quibe_trigger_V01::MessageDispatcher_Quibe_trigger_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    twofour::buildQuib(*this, channelBFraming(false, 4, 1, 61, 8));
    voltageOffsetLsb = millivolts(100.0 / 1023.0);

    // The trigger word is read as unsigned: 0 to 65535 is 0 to 3.3 V.
    DefinitionBuilder b(*this);
    gpRangesNum = {1};
    gpRangesArray = {{RangedMeasurement_t(0.0, 3.3, 3.3 / 65535.0, noPrefixIndex, "V")}};
    gpChannelsNames = {"Digital trigger"};
    defaultGpRangesIdx = {0};
    // Called once the GP range and its default index are in place, so that the selection covers
    // them too.
    b.selectDefaults();
    gpRangeCoders = {b.codedField(0, 0, 1, {0})};

    // Times in seconds, counted in 0.1 µs steps.
    ttlPulseTrainImplemented = true;
    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    const double tick = 1e-7;
    ttlPulseTrainStartCoder = b.boolField<BoolArrayCoder>(1, 6, 1);
    // The longest delay, 0.2 ms, is 2000 ticks and fits the 2047 a signed 12-bit field can hold.
    ttlPulseDelayCoder = b.doubleField({twosComp, 51, 0, 12, tick, 0.0, 2e-4});
    ttlPulseDurationCoder = b.doubleField({twosComp, 53, 0, 12, tick, -5.0, 2e-4});
    ttlPulsesNumCoder = b.boolField<BoolArrayCoder>(55, 0, 14);
    // One second is 10,000,000 ticks, which needs the wide field; its 25 bits take the last four
    // bytes.
    ttlPulsePeriodCoder = b.doubleField({twosComp, 57, 0, 25, tick, -2.0, 1.0});
}

ErrorCodes_t MessageDispatcher_Quibe_trigger_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_Quibe_trigger_V01::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Quibe_trigger_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(*this, voltageLimits500, message);
}

void MessageDispatcher_Quibe_trigger_V01::setupRawDataFilter() {
    configureRawDataFilter(fourChannelDenoiserWindow(*this));
}

} // namespace vx4CommLib
