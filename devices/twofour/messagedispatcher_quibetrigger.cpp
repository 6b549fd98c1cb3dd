#include "devices/twofour/messagedispatcher_quibetrigger.h"

#include "devices/twofour/twofourbuilder.h"

namespace vx4CommLib {

using namespace twofour;
using B = TwoFourBuilder;

MessageDispatcher_Quibe_trigger_V01::MessageDispatcher_Quibe_trigger_V01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    B::buildQuib(*this, {false, 4, 1, 61, 8});
    voltageOffsetLsb = millivolts(100.0 / 1023.0);

    // The trigger word is read as unsigned: 0 to 65535 is 0 to 3.3 V.
    gpRangesNum = {1};
    gpRangesArray = {{RangedMeasurement_t(0.0, 3.3, 3.3 / 65535.0, noPrefixIndex, "V")}};
    gpChannelsNames = {"Digital trigger"};
    defaultGpRangesIdx = {0};
    B::selectDefaults(*this);
    gpRangeCoders = {B::codedField(*this, 0, 0, 1, {0})};

    // Times in seconds, counted in 0.1 µs steps.
    ttlPulseTrainImplemented = true;
    const DoubleCoding_t twosComp = DoubleCoding_t::TwosComp;
    const double tick = 1e-7;
    ttlPulseTrainStartCoder = B::boolField<BoolArrayCoder>(*this, 1, 6, 1);
    ttlPulseDelayCoder = B::doubleField(*this, {twosComp, 51, 0, 12, tick, 0.0, 2e-4});
    ttlPulseDurationCoder = B::doubleField(*this, {twosComp, 53, 0, 12, tick, -5.0, 2e-4});
    ttlPulsesNumCoder = B::boolField<BoolArrayCoder>(*this, 55, 0, 14);
    ttlPulsePeriodCoder = B::doubleField(*this, {twosComp, 57, 0, 25, tick, -2.0, 1.0});
}

ErrorCodes_t MessageDispatcher_Quibe_trigger_V01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return B::voltageOffsetsFromRegisters(*this, voltageOffsets);
}

void MessageDispatcher_Quibe_trigger_V01::initializeDevice() {
    B::initializeMultiChannel(*this);
}

bool MessageDispatcher_Quibe_trigger_V01::checkProtocolValidity(std::string &message) {
    return checkStandardProtocol(B::stagedProtocol(*this), voltageLimits500, message);
}

void MessageDispatcher_Quibe_trigger_V01::setupRawDataFilter() {
    B::setupFourChannelDenoiser(*this);
}

} // namespace vx4CommLib
