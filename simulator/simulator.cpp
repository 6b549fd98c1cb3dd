/*
 * Builds virtual amplifiers for the simulated FTDI driver and lets tests disturb them. There are
 * two ways in: a process-wide factory that makes an amplifier from a device's configuration, and a
 * Simulator object that attaches amplifiers to one driver and remembers them by serial. Stream
 * faults look the serial up in that map and go to the amplifier itself, while transport faults go
 * to the driver and need no map entry. A device must therefore be attached through the Simulator
 * before a stream fault can reach it.
 */
#include "simulator/simulator.h"

#include "devices/devicefamilies.h"

namespace vx4sim {

std::vector<ftdi::SimDeviceConfig_t> defaultSimulatedDevices() {
    std::vector<ftdi::SimDeviceConfig_t> devices;
    for (const vx4CommLib::SimulatedIdentity_t &identity : vx4CommLib::defaultSimulatedIdentities()) {
        ftdi::SimDeviceConfig_t config;
        config.serial = identity.serial;
        // The casts keep only the low 8 bits of version and subversion and the low 16 of
        // fwVersion: a version of 257 would become 1.
        config.version = static_cast<uint8_t>(identity.tuple.version);
        config.subversion = static_cast<uint8_t>(identity.tuple.subversion);
        config.fwVersion = static_cast<uint16_t>(identity.tuple.fwVersion);
        devices.push_back(std::move(config));
    }
    return devices;
}

void installSimulator() {
    // Each family's default device is listed from the start; the amplifiers
    // are built from the families' classes, which the device library
    // registers itself.
    for (const ftdi::SimDeviceConfig_t &config : defaultSimulatedDevices()) {
        ftdi::addSimDefaultDevice(config);
    }
    ftdi::setSimDeviceModelFactory([](const ftdi::SimDeviceConfig_t &config) -> std::shared_ptr<ftdi::SimDeviceModel> {
        return SimAmplifier::create(config);
    });
}

void uninstallSimulator() {
    // Only the factory is reset; the default devices that were added to the back end are not
    // withdrawn here.
    ftdi::setSimDeviceModelFactory(nullptr);
}

Simulator::Simulator(ftdi::SimDriver &driver) : driver_(driver) {}

bool Simulator::addDevice(const ftdi::SimDeviceConfig_t &config) {
    if (!driver_.addDevice(config)) {
        return false;
    }
    // The result is ignored on purpose of the contract: a device that no family serves is still
    // added, just without an amplifier.
    attach(config);
    return true;
}

bool Simulator::attach(const ftdi::SimDeviceConfig_t &config) {
    std::shared_ptr<SimAmplifier> amplifier = SimAmplifier::create(config);
    driver_.attachModel(config.serial, amplifier);
    if (!amplifier) {
        // Erasing drops an amplifier left from an earlier attach, so that later stream faults on
        // this serial return false instead of acting on a stale object.
        amplifiers_.erase(config.serial);
        return false;
    }
    amplifiers_[config.serial] = amplifier;
    return true;
}

std::shared_ptr<SimAmplifier> Simulator::amplifier(const std::string &serial) const {
    const auto it = amplifiers_.find(serial);
    // Amplifiers built by the installed factory are not in this map, so their serials give nullptr
    // until attach() is called.
    return it != amplifiers_.end() ? it->second : nullptr;
}

bool Simulator::dropBytes(const std::string &serial, uint32_t count, uint32_t offset) {
    const auto device = amplifier(serial);
    if (device) {
        device->dropBytes(count, offset);
    }
    return device != nullptr;
}

bool Simulator::corruptBytes(const std::string &serial, uint32_t count, uint32_t offset) {
    const auto device = amplifier(serial);
    if (device) {
        device->corruptBytes(count, offset);
    }
    return device != nullptr;
}

bool Simulator::sendWrongSyncWords(const std::string &serial, uint32_t packets, uint32_t afterPackets) {
    const auto device = amplifier(serial);
    if (device) {
        device->sendWrongSyncWords(packets, afterPackets);
    }
    return device != nullptr;
}

bool Simulator::stall(const std::string &serial, vx4::Clock::Duration duration) {
    const auto device = amplifier(serial);
    if (device) {
        device->stall(duration);
    }
    return device != nullptr;
}

void Simulator::unplug(const std::string &serial) {
    // The map entry stays, so the same amplifier is still found after a replug.
    driver_.unplug(serial);
}

void Simulator::replug(const std::string &serial) {
    driver_.replug(serial);
}

void Simulator::failWrites(const std::string &serial, int32_t times, ftdi::Status status) {
    failCalls(serial, ftdi::SimCall_t::Write, times, status);
}

void Simulator::shortenWrites(const std::string &serial, uint32_t acceptedBytes, int32_t times) {
    ftdi::SimFault_t fault;
    fault.call = ftdi::SimCall_t::Write;
    fault.status = ftdi::StatusOk;
    fault.target = serial;
    fault.times = times;
    // The limit is why failCalls() is not used here: it sets no writeLimit.
    fault.writeLimit = acceptedBytes;
    driver_.injectFault(fault);
}

void Simulator::failEepromReads(const std::string &serial, int32_t times) {
    failCalls(serial, ftdi::SimCall_t::ReadEepromWord, times, ftdi::StatusEepromReadFailed);
}

void Simulator::failCalls(const std::string &serial, ftdi::SimCall_t call, int32_t times, ftdi::Status status) {
    ftdi::SimFault_t fault;
    fault.call = call;
    fault.status = status;
    fault.target = serial;
    fault.times = times;
    driver_.injectFault(fault);
}

void Simulator::clearTransportFaults() {
    // No serial is passed, and the amplifiers are not touched, so this does not cancel stream
    // faults.
    driver_.clearFaults();
}

} // namespace vx4sim
