/*
 * Fills a board description for the shared Gen2 builder, which sets up the dispatcher from it; the
 * methods then pass the finished object to shared helpers. The initializer list is positional, so
 * its order matters. The remaining fields are set by name afterwards and must be in place before
 * the builder reads them.
 */
#include "devices/onechannel/messagedispatcher_vurkhcgen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01::MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    // The check range reaches the field's [-2048, 2047] mV; the messages quote 2000.
    Gen2Board_t board{{{20.0, nanoPrefix}, {200.0, nanoPrefix}, {2.0, microPrefix}, {20.0, microPrefix}},
                      {0, 1, 2, 3},
                      2000.0,
                      true,
                      {{3.0, noPrefixIndex, "Hz"}, {180.0, kiloPrefix, "Hz"}},
                      1,
                      0x08,
                      1.0,
                      millivoltRange(-2048.0, 2047.0, 0.0625),
                      "Ostrevin Vurk HC"};
    board.rateCodes = {0x20, 0x21, 0x22, 0x23, 0x14, 0x15, 0x06, 0x07};
    // The highest range code above is 3, so two bits are enough; a code of 4 or more would need a
    // wider field.
    board.rangeBits = 2;
    // With no denoiser on offer, this class does not override setupRawDataFilter.
    board.zapAndDenoiser = false;
    board.templateByte2 = 0x40;
    buildGen2Board(*this, board);
}

ErrorCodes_t MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkHC_Gen2_KT09a_PCBV01::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits2000, OneChannelCatalog_t::Ramps, false}, message);
}

} // namespace vx4CommLib
