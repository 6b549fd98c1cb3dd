// Diagnostic logs of MessageDispatcher: the commands written and the raw bytes
// read, each kept only while its marker file enables it.
#include "devicelib/messagedispatcher.h"

namespace vx4CommLib {

void MessageDispatcher::openDiagnosticLogs() {
    txLogFile.openIfEnabled();
    rxRawLogFile.openIfEnabled();
}

void MessageDispatcher::closeDiagnosticLogs() {
    txLogFile.close();
    rxRawLogFile.close();
}

void MessageDispatcher::logCommandSent(const uint8_t *message, uint32_t length, uint32_t written) {
    if (txLogFile.isOpen()) {
        txLogFile.writeTransmitRecord(message, length, length, written);
    }
}

void MessageDispatcher::logBytesReceived(const uint8_t *bytes, uint32_t length) {
    if (rxRawLogFile.isOpen()) {
        rxRawLogFile.writeRaw(bytes, length);
    }
}

} // namespace vx4CommLib
