#ifndef VX4_DEVICELIB_FTDIEEPROM56_H
#define VX4_DEVICELIB_FTDIEEPROM56_H

#include "devicelib/ftdieeprom.h"

namespace vx4CommLib {

// Reads the identity from the FTDI chip's configuration EEPROM: word 116
// (version, subversion), word 117 (firmware version), word 123 (calibration).
// Construction reads them through channel A, up to identityReadTries times
// until one whole read succeeds; every path closes the channel again. An
// identity that could not be read stays 255, 255, 0 and hasReadIdentity()
// tells it apart from a device of unknown type.
class FtdiEeprom56 : public FtdiEeprom {
public:
    static constexpr uint32_t tupleWord = 116;
    static constexpr uint32_t firmwareWord = 117;
    static constexpr uint32_t calibrationWord = 123;

    explicit FtdiEeprom56(std::string serial);

    bool readEeprom() override;
    bool readDeviceTuple() override;
    bool readCalibration() override;

    // One word through the open channel; false when not connected.
    bool readEepromWord(uint32_t address, uint16_t &value);
};

} // namespace vx4CommLib

#endif
