/*
 * Puts the one-channel nanopore reader on the legacy frame for two firmware versions. Both
 * constructors start from buildReader with the legacy flag. Firmware 4 keeps the result as it is,
 * while firmware 3 then overwrites the framing, the protocol tables and the parameter fields to
 * use a slope instead of a ramp time. The two classes are siblings, so a change to one does not
 * reach the other.
 */
#include "devices/nanopore/messagedispatcher_zophlegacy.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/standardprotocols.h"
#include "devices/nanopore/nanoporechecks.h"
#include "devices/nanopore/nanoporelayout.h"

namespace vx4CommLib {

using namespace nanopore;

MessageDispatcher_Zoph_LegacyVexa3_V04::MessageDispatcher_Zoph_LegacyVexa3_V04(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    buildReader(*this, true);
}

void MessageDispatcher_Zoph_LegacyVexa3_V04::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_Zoph_LegacyVexa3_V04::checkProtocolValidity(std::string &message) {
    return checkReaderProtocol(*this, message);
}

// The window is worked out from the current state of the definition, so it has to be computed
// again when the settings it depends on change.
void MessageDispatcher_Zoph_LegacyVexa3_V04::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(nanopore::denoiser, *this));
}

MessageDispatcher_Zoph_LegacyVexa3_V03::MessageDispatcher_Zoph_LegacyVexa3_V03(std::string deviceId)
    : MessageDispatcherLegacyVexa3(std::move(deviceId)) {
    constexpr double voltageLimit = 2000.0;
    // This must come first, since the calls below replace part of what it sets.
    buildReader(*this, true);
    DefinitionBuilder b(*this);
    // A four-byte ramp duration gives way to a two-byte slope, which shortens the message from 49
    // to 47 bytes.
    b.setFraming(channelBFraming(true, 1, 0, 47, 1));
    b.setProtocols({quibnSlopeProtocolCatalog(),
                    slopeVoltagePool(-voltageLimit, voltageLimit, 1.0),
                    slopeTimePool(),
                    slopePool(slopeRange(0.0)),
                    {},
                    standardAdimensionalPool(),
                    lowNoiseVoltageRanges()[0],
                    standardTimeCheckRanges(),
                    {slopeRange(0.0)},
                    {},
                    {lowNoiseVoltageRanges()[1]}});

    // No Tramp: the Slope takes its place and Vmax and Vmin move two bytes down.
    auto voltage = [](uint16_t byte) { return millivoltField(byte, voltageLimit); };
    // The last voltage starts at byte 44 and ends in byte 46, the final one of the message.
    protocolVoltageCoders =
        b.doubleFields({voltage(7), voltage(10), voltage(16), amplitudeField(37), voltage(41), voltage(44)});
    // Four durations instead of five, in the order of slopeTimePool.
    protocolTimeCoders = b.doubleFields({durationField(19), durationField(23), stepDurationField(29), periodField(37)});
    protocolAdimensionalCoders = b.doubleFields({countField(33), countField(35)});
    // With a minimum of 0 and a step of 1 the code equals the slope, and 1000 fits in ten bits
    // (maximum 1023). Those bits fill byte 39 and three bits of byte 40.
    protocolSlopeCoders = {b.doubleField({DoubleCoding_t::OffsetBinary, 39, 0, 10, 1.0, 0.0, 1000.0})};
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x40});
}

void MessageDispatcher_Zoph_LegacyVexa3_V03::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_Zoph_LegacyVexa3_V03::checkProtocolValidity(std::string &message) {
    return checkSlopeReaderProtocol(*this, message);
}

void MessageDispatcher_Zoph_LegacyVexa3_V03::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(nanopore::denoiser, *this));
}

} // namespace vx4CommLib
