// Diagnostic logs of MessageDispatcher.
#include "devicelib/messagedispatcher.h"

namespace vx4CommLib {

void MessageDispatcher::openDiagnosticLogs() {}

void MessageDispatcher::closeDiagnosticLogs() {}

void MessageDispatcher::logCommandSent(const uint8_t *, uint32_t, uint32_t) {}

void MessageDispatcher::logBytesReceived(const uint8_t *, uint32_t) {}

} // namespace vx4CommLib
