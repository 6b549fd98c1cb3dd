#ifndef VX4_DEVICELIB_FTDIEEPROM_H
#define VX4_DEVICELIB_FTDIEEPROM_H

#include "platform/ftdi/driver.h"

#include <cstdint>
#include <string>

namespace vx4CommLib {

// The identity of a device, read from its FTDI configuration EEPROM.
struct DeviceTuple_t {
    int version;    // high byte of word 116
    int subversion; // low byte of word 116
    int fwVersion;  // word 117

    bool operator==(const DeviceTuple_t &other) const {
        return version == other.version && subversion == other.subversion && fwVersion == other.fwVersion;
    }
    bool operator!=(const DeviceTuple_t &other) const { return !(*this == other); }
};

// Base of the identification EEPROM readers. A reader is made for one device
// identifier (the FTDI serial without its channel letter), reads the identity
// during construction and is used by one thread at a time. Its driver calls go
// straight to the active driver, not through the locked access layer: they run
// while no data channel of the device is open.
class FtdiEeprom {
public:
    // The identity before any successful read; no row of the device table has it.
    static constexpr DeviceTuple_t unreadTuple{255, 255, 0};
    // What the calibration reads as until a calibration read succeeds.
    static constexpr int16_t unreadCalibration = 0;
    // Whole reads (open, identity, calibration, close) tried at construction
    // before the identity counts as unreadable.
    static constexpr int identityReadTries = 3;

    explicit FtdiEeprom(std::string serial);
    // Closes a channel that is still open.
    virtual ~FtdiEeprom();
    FtdiEeprom(const FtdiEeprom &) = delete;
    FtdiEeprom &operator=(const FtdiEeprom &) = delete;

    // Opens the channel `letter` of the device (open by serial); true when
    // open, at once when already open.
    virtual bool openConnection(char letter);
    // Closes the channel; true when closed, at once when not open.
    virtual bool closeConnection();
    // Opens channel A, reads identity and calibration, closes.
    virtual bool readEeprom() = 0;
    virtual bool readDeviceTuple() = 0;
    virtual bool readCalibration() = 0;

    DeviceTuple_t getDeviceTuple() const { return {version, subversion, fwVersion}; }
    int16_t getCalibration() const { return calibration; }
    const std::string &getSerial() const { return serial; }
    // The serial with the letter last opened.
    const std::string &getConnectionText() const { return connectionText; }
    bool isConnected() const { return connected; }
    // True once identity and calibration have both been read; a device whose
    // identity could not be read must not be taken for an unknown type.
    bool hasReadIdentity() const { return identityRead; }

protected:
    std::string serial;
    std::string connectionText;
    int version = unreadTuple.version;
    int subversion = unreadTuple.subversion;
    int fwVersion = unreadTuple.fwVersion;
    int16_t calibration = unreadCalibration;
    bool connected = false;
    bool identityRead = false;
    ftdi::Handle handle = nullptr;
};

} // namespace vx4CommLib

#endif
