/*
 * Extends the Quibn definition with sine protocols: the base class first builds its 51-byte
 * layout, then the constructor lengthens the command and replaces the protocol tables and some
 * coders. Checking and deriving parameters are left to the shared sine helpers.
 */
#include "devices/twofour/messagedispatcher_quibnsineinputsync.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/sineprotocols.h"

namespace vx4CommLib {

MessageDispatcher_Quibn_SineInputSync::MessageDispatcher_Quibn_SineInputSync(std::string deviceId)
    : MessageDispatcher_Quibn_V01(std::move(deviceId)) {
    txDataBytes = 55;
    digitalTriggerImplemented = true;
    txWithoutRxData = true;

    // The Quibn fields keep their places; the frequency goes to byte 51.
    setSineProtocols(*this, sineProtocolCatalog(), sineVoltagePool(), 51);
    DefinitionBuilder b(*this);
    fpgaSyncResetCoder = b.boolField<BoolArrayCoder>(2, 2, 1);
    // "Triangular" (with and without sine) runs as cyclic voltammetry.
    selectedProtocolCoder = b.codedField(4, 2, 4, {0, 7, 2, 3, 4, 5, 6, 7, 8, 15, 10, 11, 12, 13, 14, 15});
    // Bytes 53 and 54 complete the 55-byte command, behind the frequency that starts at byte 51.
    protocolVoltageCoders.push_back(b.doubleField({DoubleCoding_t::SignAbs, 53, 0, 11, 1.0, -511.0, 511.0}));

    b.setCommandTemplate({0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
}

bool MessageDispatcher_Quibn_SineInputSync::checkProtocolValidity(std::string &message) {
    return checkSineProtocol(*this, message);
}

void MessageDispatcher_Quibn_SineInputSync::updateDerivedProtocolParameters() {
    deriveTriangularAsCyclicVoltammetry(*this);
}

} // namespace vx4CommLib
