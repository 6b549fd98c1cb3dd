#ifndef VX4_DEVICELIB_FTDIEEPROMDEMO_H
#define VX4_DEVICELIB_FTDIEEPROMDEMO_H

#include "devicelib/ftdieeprom.h"

namespace vx4CommLib {

// The reader of the demonstration devices: it touches no driver and answers
// from the identifier: "Tarnix Demo" is 253/1/129, "Kv8 Demo" 253/2/129, any
// other identifier 253/3/129; the calibration is 1650.
class FtdiEepromDemo : public FtdiEeprom {
public:
    static constexpr int16_t demoCalibration = 1650;

    explicit FtdiEepromDemo(std::string serial);

    bool openConnection(char letter) override;
    bool closeConnection() override;
    bool readEeprom() override;
    bool readDeviceTuple() override;
    bool readCalibration() override;
};

} // namespace vx4CommLib

#endif
