/*
 * Opens and closes one FTDI channel through the active driver; `connected` turns repeated calls
 * into no-ops, and a failed close keeps it and the handle for another try.
 */
#include "devicelib/ftdieeprom.h"

#include "platform/ftdi/activedriver.h"

#include <utility>

namespace vx4CommLib {

FtdiEeprom::FtdiEeprom(std::string serial) : serial(std::move(serial)) {}

FtdiEeprom::~FtdiEeprom() {
    // A subclass may be connected with a null handle; nothing is closed in the driver then.
    if (connected && handle != nullptr) {
        ftdi::activeDriver().close(handle);
    }
}

bool FtdiEeprom::openConnection(char letter) {
    if (connected) {
        return true;
    }
    connectionText = serial + letter;
    ftdi::Handle opened = nullptr;
    connected = ftdi::activeDriver().openEx(connectionText, ftdi::OpenBySerialNumber, opened) == ftdi::StatusOk;
    handle = connected ? opened : nullptr;
    return connected;
}

bool FtdiEeprom::closeConnection() {
    if (!connected) {
        return true;
    }
    const bool closed = ftdi::activeDriver().close(handle) == ftdi::StatusOk;
    connected = !closed;
    if (closed) {
        handle = nullptr;
    }
    return closed;
}

} // namespace vx4CommLib
