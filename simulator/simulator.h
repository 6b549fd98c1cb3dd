#ifndef VX4_SIMULATOR_SIMULATOR_H
#define VX4_SIMULATOR_SIMULATOR_H

#include "platform/clock/clock.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simamplifier.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx4sim {

// The default device of every built family (its registration data), as the
// `sim` back end lists it when VEXA4_SIM_DEVICES is unset.
std::vector<ftdi::SimDeviceConfig_t> defaultSimulatedDevices();

// Makes the virtual devices of the `sim` back end simulated amplifiers: every
// device a SimDriver adds from now on (those of VEXA4_SIM_DEVICES, or the
// families' default devices) gets an amplifier when a built family serves its
// identity. It adds the built families' default devices to the back end
// (ftdi::addSimDefaultDevice). The program calls it once at
// start-up, before the first driver call; device families need no call of
// their own beyond their row in devices/devicefamilies.cpp.
void installSimulator();
// Devices added from now on get no amplifier.
void uninstallSimulator();

// Simulated amplifiers on one SimDriver, with the fault API of the tests (the
// environment reaches none of it). Stream faults act on the device's
// amplifier; the others use the driver's own fault injection.
class Simulator {
public:
    // The driver must outlive the simulator.
    explicit Simulator(ftdi::SimDriver &driver);

    // Adds a virtual device to the driver and attaches its amplifier; false
    // when the driver refuses the device.
    bool addDevice(const ftdi::SimDeviceConfig_t &config);
    // Attaches a fresh amplifier to a device already in the driver, as
    // `config` describes it; false when no built family serves its identity.
    bool attach(const ftdi::SimDeviceConfig_t &config);
    // The amplifier of a device; nullptr when it has none.
    std::shared_ptr<SimAmplifier> amplifier(const std::string &serial) const;
    ftdi::SimDriver &driver() const { return driver_; }

    // ---- Stream faults: from the next packet the device makes. False when
    // the device has no amplifier.
    bool dropBytes(const std::string &serial, uint32_t count, uint32_t offset = 0);
    bool corruptBytes(const std::string &serial, uint32_t count, uint32_t offset = 0);
    bool sendWrongSyncWords(const std::string &serial, uint32_t packets, uint32_t afterPackets = 0);
    bool stall(const std::string &serial, vx4::Clock::Duration duration);

    // ---- Transport faults.
    // Unplugged, the device is not listed and every call on its open handles
    // fails; plugged in again it is listed and can be opened afresh, and its
    // amplifier starts from power-on.
    void unplug(const std::string &serial);
    void replug(const std::string &serial);
    // The next `times` writes to the device (-1: all) fail with `status`.
    void failWrites(const std::string &serial, int32_t times, ftdi::Status status = ftdi::StatusIoError);
    // The next `times` writes accept only `acceptedBytes` bytes and report success.
    void shortenWrites(const std::string &serial, uint32_t acceptedBytes, int32_t times);
    // The next `times` reads of the identification EEPROM fail.
    void failEepromReads(const std::string &serial, int32_t times);
    // The next `times` calls of `call` on the device fail with `status`.
    void failCalls(const std::string &serial, ftdi::SimCall_t call, int32_t times,
                   ftdi::Status status = ftdi::StatusIoError);
    void clearTransportFaults();

private:
    ftdi::SimDriver &driver_;
    std::map<std::string, std::shared_ptr<SimAmplifier>> amplifiers_;
};

} // namespace vx4sim

#endif
