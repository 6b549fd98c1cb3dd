/*
 * Describes two legacy-frame Quibn boards that start from different bases. V04 assembles its own
 * tables and places its own ramp fields, because its ramps carry a slope where the standard layout
 * has a ramp time; V05 takes the legacy Quibe definition and adds to it. In V04 the pools, the
 * coder lists and the indices used by the protocol check have to agree, since values are matched
 * to fields by position.
 */
#include "devices/twofour/messagedispatcher_quibnlegacy.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/twofour/twofourlayout.h"

namespace vx4CommLib {

using namespace twofour;

MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04::MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(true, 4, 0, 49, 1));
    legacyVoltageZeroCode = 512;
    b.setCurrentRanges(decadeCurrentRanges(), {0, 0, 0, 0});
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 1.0));
    b.setSamplingRates(sevenSamplingRates(), 0);
    // Picks the starting selections from the tables above, so the ranges and rates have to be in
    // place first.
    b.selectDefaults();
    // The empty list is the frequency pool; the last list holds the slope limits that
    // checkProtocolValidity looks up at index 0.
    b.setProtocols({quibnSlopeProtocolCatalog(),
                    slopeVoltagePool(-511.0, 511.0, 1.0),
                    slopeTimePool(),
                    slopePool(slopeRange(0.0)),
                    {},
                    standardAdimensionalPool(),
                    millivoltRange(-500.0, 500.0, 1.0),
                    standardTimeCheckRanges(),
                    {slopeRange(0.0)}});
    offerQuibFeatures(*this);
    temperatureControllerImplemented = true;
    b.setDataHeader("Ostrevin Quib");

    const DoubleCoding_t signAbs = DoubleCoding_t::SignAbs;
    // The holding voltage is offset binary here: -511 mV writes 0.
    const QuibPoolCoders_t c = quibFields(*this, DoubleCoding_t::OffsetBinary);
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(5, 4, 1));
    // Offset binary counts from the minimum, here 0, so 250 mV/ms writes 250; ten bits reach 1023,
    // enough for 1000. Slope, Vmax and Vmin take two bytes each and end at byte 48, the last of
    // the 49-byte command.
    DoubleCoder *slope = b.doubleField({DoubleCoding_t::OffsetBinary, 43, 0, 10, 1.0, 0.0, 1000.0});
    DoubleCoder *vMax = b.doubleField({signAbs, 45, 0, 11, 1.0, -511.0, 511.0});
    DoubleCoder *vMin = b.doubleField({signAbs, 47, 0, 11, 1.0, -511.0, 511.0});
    protocolVoltageCoders = {c.vHold, c.vPulse, c.vStep, c.vAmp, vMax, vMin};
    // TPeriod is the fourth time here because no Tramp precedes it, which is why the step checks
    // are given SlopeTPeriodIdx.
    protocolTimeCoders = {c.tHold, c.tPulse, c.tStep, c.tPeriod};
    protocolSlopeCoders = {slope};
    protocolAdimensionalCoders = {c.n, c.nr};

    // The zeros count too: the channel-on coder is negated, so 0 in the low bits of byte 5 means
    // every channel on, while 0x0F in byte 6 selects all four stimulus channels.
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
}

ErrorCodes_t MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04::getTemperatureControllerRange(int32_t &minTemperature,
                                                                                          int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

void MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04::initializeDevice() {
    initializeMultiChannelDevice(*this);
}

bool MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V04::checkProtocolValidity(std::string &message) {
    ProtocolChecker check(stagedProtocolValues(*this), voltageLimits500, message);
    switch (stagedProtocol) {
    case RampProtocol:
    case CyclicVoltammetryProtocol:
        // The chain stops at the first failing check. A ramp is accepted without looking at N,
        // whereas cyclic voltammetry with N = 0 is refused.
        return check.voltageWithin(check.voltage(VHoldIdx), "Vhold") &&
               check.voltageWithin(check.voltage(VMaxIdx), "Vmax") &&
               check.voltageWithin(check.voltage(VMinIdx), "Vmin") &&
               check.within(check.slope(SlopeIdx), protocolLegacyCheckRanges, 0,
                            "Slope\nmust be within [0, 1000]mV/ms") &&
               (stagedProtocol == RampProtocol ||
                check.positive(check.adimensional(NIdx), protocolFailures::countShort));
    default:
        return checkStandardStepProtocols(check, SlopeTPeriodIdx);
    }
}

MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05::MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05(std::string deviceId)
    : MessageDispatcher_Quibe_Kt03c_LegacyVexa3_V05(std::move(deviceId)) {
    temperatureControllerImplemented = true;
    digitalOffsetCompensationResetImplemented = true;
    DefinitionBuilder b(*this);
    b.addDeviceSwitch("Trigger selection", b.boolField<BoolArrayCoder>(5, 4, 1));
}

// The limits come from this class's own fields, since its base is the Quibe board and not V04;
// changing V04's limits leaves these as they are.
ErrorCodes_t MessageDispatcher_Quibn_Kt03c_LegacyVexa3_V05::getTemperatureControllerRange(int32_t &minTemperature,
                                                                                          int32_t &maxTemperature) {
    return reportTemperatureControllerRange(minControllerTemperature, maxControllerTemperature, minTemperature,
                                            maxTemperature);
}

} // namespace vx4CommLib
