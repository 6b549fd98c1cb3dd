#include "devicelib/ftdieeprom56.h"

#include "platform/ftdi/activedriver.h"

#include <utility>

namespace vx4CommLib {

FtdiEeprom56::FtdiEeprom56(std::string serial) : FtdiEeprom(std::move(serial)) {
    // A read can fail once on a busy bus; a chip that fails every try is
    // reported as unreadable by hasReadIdentity().
    for (int attempt = 0; attempt < identityReadTries && !identityRead; ++attempt) {
        identityRead = FtdiEeprom56::readEeprom();
    }
}

// Open channel A, identity, calibration, close: the first failing step ends
// the reads, and the channel is closed on every path.
bool FtdiEeprom56::readEeprom() {
    if (!openConnection('A')) {
        return false;
    }
    const bool read = readDeviceTuple() && readCalibration();
    const bool closed = closeConnection();
    return read && closed;
}

bool FtdiEeprom56::readDeviceTuple() {
    uint16_t tuple = 0;
    uint16_t firmware = 0;
    if (!readEepromWord(tupleWord, tuple) || !readEepromWord(firmwareWord, firmware)) {
        return false;
    }
    version = tuple >> 8;
    subversion = tuple & 0xFF;
    fwVersion = firmware;
    return true;
}

bool FtdiEeprom56::readCalibration() {
    uint16_t word = 0;
    if (!readEepromWord(calibrationWord, word)) {
        return false;
    }
    calibration = static_cast<int16_t>(word);
    return true;
}

bool FtdiEeprom56::readEepromWord(uint32_t address, uint16_t &value) {
    if (!connected) {
        return false;
    }
    return ftdi::activeDriver().readEepromWord(handle, address, value) == ftdi::StatusOk;
}

} // namespace vx4CommLib
