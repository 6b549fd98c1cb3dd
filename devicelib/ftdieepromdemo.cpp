/*
 * Answers the EEPROM reader interface from a fixed table, with no driver call, so no step can
 * fail. The serial picks the identity, while open and close only flip `connected` and record the
 * channel text.
 */
#include "devicelib/ftdieepromdemo.h"

#include <utility>

namespace vx4CommLib {

namespace {

struct DemoIdentity_t {
    const char *identifier;
    DeviceTuple_t tuple;
};

constexpr DemoIdentity_t demoIdentities[] = {
    {"Tarnix Demo", {253, 1, 129}},
    {"Kv8 Demo", {253, 2, 129}},
};
constexpr DeviceTuple_t otherDemoIdentity{253, 3, 129};

} // namespace

FtdiEepromDemo::FtdiEepromDemo(std::string serial) : FtdiEeprom(std::move(serial)) {
    FtdiEepromDemo::openConnection('A');
    FtdiEepromDemo::readDeviceTuple();
    FtdiEepromDemo::closeConnection();
    identityRead = true;
}

bool FtdiEepromDemo::openConnection(char letter) {
    connectionText = serial + letter;
    // The handle stays null, which keeps the base destructor from closing anything in the driver.
    connected = true;
    return true;
}

bool FtdiEepromDemo::closeConnection() {
    connected = false;
    return true;
}

bool FtdiEepromDemo::readEeprom() {
    openConnection('A');
    readDeviceTuple();
    closeConnection();
    return true;
}

bool FtdiEepromDemo::readDeviceTuple() {
    // The fallback stands unless the serial equals a table identifier exactly, case and blanks
    // included.
    DeviceTuple_t tuple = otherDemoIdentity;
    for (const DemoIdentity_t &demo : demoIdentities) {
        if (serial == demo.identifier) {
            tuple = demo.tuple;
        }
    }
    version = tuple.version;
    subversion = tuple.subversion;
    fwVersion = tuple.fwVersion;
    return true;
}

bool FtdiEepromDemo::readCalibration() {
    calibration = demoCalibration;
    return true;
}

} // namespace vx4CommLib
