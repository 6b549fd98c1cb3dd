#include "devices/nanopore/messagedispatcher_zophkz.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"
#include "devices/nanopore/nanoporelayout.h"

namespace vx4CommLib {

using namespace nanopore;

namespace {

constexpr uint32_t ledColor = 255;

} // namespace

MessageDispatcher_Zoph_Kz_V01::MessageDispatcher_Zoph_Kz_V01(std::string deviceId)
    : MessageDispatcher_Zoph(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.setFraming(channelBFraming(false, 1, 0, 52, 1));
    // One range; the reader's two names stay.
    b.setVoltageRanges({lowNoiseVoltageRanges()[0]}, lowNoiseRangeNames());
    b.offerVoltageReference({millivoltRange(-1250.0, 1250.0, 0.0625)}, false, true);
    b.selectDefaults();
    protocolVoltageCheckRanges = {lowNoiseVoltageRanges()[0]};
    // The range fields lie on bit 0 of the start byte and only ever write 0;
    // the reader's voltage-range bit carries the LED.
    voltageRangeCoder = b.boolField<BoolArrayCoder>(0, 0, 1);
    voltageReferenceRangeCoder = b.codedField(0, 0, 1, {0});
    b.offerLeds({ledColor}, {b.boolField<BoolArrayCoder>(1, 6, 1)});
    // Bytes 49, 50 and bits 0 and 1 of byte 51: 65536 steps from -1950 mV.
    voltageReferenceCoders = {b.doubleField({DoubleCoding_t::OffsetBinary, 49, 0, 16, 0.0625, -1950.0, 2145.9375})};
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x40});
}

MessageDispatcher_Zoph_Kz_V02::MessageDispatcher_Zoph_Kz_V02(std::string deviceId)
    : MessageDispatcher_Zoph(std::move(deviceId)) {
    DefinitionBuilder b(*this);
    b.offerLeds({ledColor}, {b.boolField<BoolArrayCoder>(5, 0, 1)});
    // The LED starts on.
    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x01, 0x40});
}

} // namespace vx4CommLib
