#ifndef VX4_PLATFORM_FTDI_SIMDRIVER_H
#define VX4_PLATFORM_FTDI_SIMDRIVER_H

#include "platform/clock/clock.h"
#include "platform/ftdi/driver.h"
#include "platform/ftdi/simspieeprom.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftdi {

// One virtual device: what it lists as, what its configuration EEPROM holds,
// and what its SPI EEPROM holds.
struct SimDeviceConfig_t {
    std::string serial;             // without channel letter
    uint8_t version = 0;            // high byte of EEPROM word 116
    uint8_t subversion = 0;         // low byte of EEPROM word 116
    uint16_t fwVersion = 0;         // EEPROM word 117
    uint16_t calibration = 0;       // EEPROM word 123
    std::string channels = "AB";    // channel letters, listed in this order
    char spiChannel = 'A';          // channel whose SPI bus carries the EEPROM chip
    std::vector<uint8_t> spiEeprom; // initial chip contents (padded with 0xFF)
};

// Parses a device list of the form
//   SERIAL:VERSION/SUBVERSION/FIRMWARE[:CALIBRATION][,...]
// (decimal numbers; version and subversion 0..255, firmware 0..65535,
// calibration -32768..65535). Entries that do not parse are skipped and
// described in `errors`; the others are returned in order.
std::vector<SimDeviceConfig_t> parseSimDevices(const std::string &text, std::vector<std::string> &errors);

// What a device model attached to a virtual device sees of the host. Calls
// come from the host's threads with the driver's lock held: a model must not
// call back into the driver.
class SimDeviceModel {
public:
    virtual ~SimDeviceModel() = default;
    // The host opened (true) or closed (false) the data channel `letter`.
    virtual void onChannelOpen(char letter, bool open) {
        (void)letter;
        (void)open;
    }
    // Bytes the host wrote to `letter`, in order, exactly as accepted.
    virtual void onWrite(char letter, const uint8_t *data, size_t size) = 0;
    // Appends to `out` what the device has sent on `letter` since the last
    // call, at most `room` bytes. Called whenever the host asks for its queue
    // status or reads.
    virtual void produce(char letter, std::vector<uint8_t> &out, size_t room) = 0;
    // The host purged its receive (1) and/or transmit (2) buffer on `letter`.
    virtual void onPurge(char letter, uint32_t mask) {
        (void)letter;
        (void)mask;
    }
    // The device was unplugged / plugged in again.
    virtual void onUnplug() {}
    virtual void onReplug() {}
};

// Driver calls, for the fault API and the call counters.
enum class SimCall_t {
    ListCount,
    ListSerial,
    Open,
    Close,
    Read,
    Write,
    QueueStatus,
    Purge,
    SetBitMode,
    SetFlowControl,
    SetLatencyTimer,
    SetUsbParameters,
    ReadEepromWord,
    SpiChannelCount,
    SpiChannelInfo,
    SpiOpen,
    SpiInit,
    SpiClose,
    SpiRead,
    SpiWrite,
    GpioWrite,
};
constexpr size_t simCallsNum = static_cast<size_t>(SimCall_t::GpioWrite) + 1;

// One injected fault: matching calls fail with `status`. A fault with status
// StatusOk on Write makes matching writes short instead: they accept at most
// `writeLimit` bytes and report success.
struct SimFault_t {
    SimCall_t call = SimCall_t::Read;
    Status status = StatusIoError;
    // Empty: every call; a serial: calls on any channel of that device; a
    // serial with its letter: calls on that channel. Listing matches the
    // listed text; a count query matches any target.
    std::string target;
    uint32_t skip = 0; // matching calls let through before the fault acts
    int32_t times = 1; // matching calls that fail; -1 for every one
    uint32_t writeLimit = 0;
};

// What the host did to one data channel.
struct SimChannelState_t {
    bool open = false;
    uint32_t opens = 0;
    uint8_t bitMask = 0;
    uint8_t bitMode = 0;
    std::vector<uint8_t> bitModes; // every mode set, in order
    uint8_t latencyTimer = 16;
    uint32_t inTransferSize = 4096;
    uint32_t outTransferSize = 4096;
    uint16_t flowControl = 0;
    uint8_t xon = 0;
    uint8_t xoff = 0;
    std::vector<uint32_t> purges;             // every purge mask, in order
    std::vector<std::vector<uint8_t>> writes; // every accepted write, as accepted
    size_t queuedBytes = 0;                   // receive bytes waiting
};

// What the host did to one SPI channel.
struct SimSpiState_t {
    bool open = false;
    bool initialised = false;
    SpiConfig_t config;
    std::vector<std::pair<uint8_t, uint8_t>> gpioWrites; // {direction, value}
};

// The `sim` back end: virtual devices in this process. Every virtual device
// lists one channel per letter (serial followed by the letter), answers EEPROM
// words from its identity, carries an SPI EEPROM chip on its SPI channel, and
// keeps one receive queue and a capture of every write per channel.
// Thread-safe: one lock guards the whole state.
class SimDriver final : public Driver {
public:
    static constexpr uint32_t eepromWords = 128;
    static constexpr size_t defaultReceiveCapacity = 16 * 1024 * 1024;

    SimDriver();
    explicit SimDriver(const std::vector<SimDeviceConfig_t> &devices);
    ~SimDriver() override;
    SimDriver(const SimDriver &) = delete;
    SimDriver &operator=(const SimDriver &) = delete;

    // The devices of VEXA4_SIM_DEVICES; when it is unset, the registered
    // default devices (addSimDefaultDevice), including those registered later.
    // This is the program's simulated bus: its devices need a model to be
    // of use (requireModels), and when its first listing finds no device it
    // says once on standard error how to list some.
    static std::unique_ptr<SimDriver> fromEnvironment();

    // With `on`, a device without a model answers StatusNotSimulated to
    // checkStreaming: nothing would ever send its data. Off by default, as
    // tests script the receive queues themselves.
    void requireModels(bool on);

    // Devices. addDevice refuses an empty or duplicate serial.
    bool addDevice(const SimDeviceConfig_t &config);
    std::vector<std::string> deviceSerials() const;
    // Unplugged, a device is no longer listed, cannot be opened, and every
    // call on its open handles fails with StatusIoError (close succeeds).
    void unplug(const std::string &serial);
    void replug(const std::string &serial);
    void setEepromWord(const std::string &serial, uint32_t address, uint16_t value);
    void attachModel(const std::string &serial, std::shared_ptr<SimDeviceModel> model);

    // Receive side: bytes appended to the channel's queue, as if the device
    // had sent them (tests script the stream this way).
    void queueReceiveBytes(const std::string &serial, char letter, const std::vector<uint8_t> &bytes);
    void setReceiveCapacity(size_t bytes);
    // Called on the reading thread after every read that took bytes, once the
    // driver's lock is free (a test holds a reader there); empty for none.
    void setAfterReadHook(std::function<void(uint32_t bytesRead)> hook);

    // Capture.
    SimChannelState_t channelState(const std::string &serial, char letter) const;
    std::vector<uint8_t> writtenBytes(const std::string &serial, char letter) const;
    SimSpiState_t spiState(const std::string &serial, char letter) const;
    // Handles (data and SPI) opened and not yet closed.
    size_t openHandleCount() const;
    uint64_t callCount(SimCall_t call) const;
    // Processor time (s) the device models have taken making what the
    // devices send, summed over the threads that asked for it (the host's
    // receive threads): what a benchmark of the program leaves out of its
    // own cost. Zero where threads have no processor clock.
    double modelProcessorSeconds() const;

    // The SPI EEPROM chip of a device.
    std::vector<uint8_t> spiEepromContents(const std::string &serial) const;
    void setSpiEepromContents(const std::string &serial, std::vector<uint8_t> contents);
    void setSpiEepromWriteCycleTime(const std::string &serial, vx4::Clock::Duration duration);
    size_t spiEepromWriteCycles(const std::string &serial) const;

    // Faults.
    void injectFault(const SimFault_t &fault);
    void clearFaults();

    // Driver.
    std::string name() const override;
    Status listCount(uint32_t &count) override;
    Status listSerial(uint32_t index, std::string &serial) override;
    Status checkStreaming(const std::string &serial) override;
    Status openEx(const std::string &text, uint32_t openBy, Handle &handle) override;
    Status close(Handle handle) override;
    Status read(Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) override;
    Status write(Handle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) override;
    Status queueStatus(Handle handle, uint32_t &rxBytes) override;
    Status purge(Handle handle, uint32_t mask) override;
    Status setBitMode(Handle handle, uint8_t mask, uint8_t mode) override;
    Status setFlowControl(Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) override;
    Status setLatencyTimer(Handle handle, uint8_t milliseconds) override;
    Status setUsbParameters(Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) override;
    Status readEepromWord(Handle handle, uint32_t wordAddress, uint16_t &value) override;
    Status spiChannelCount(uint32_t &count) override;
    Status spiChannelInfo(uint32_t index, SpiChannelInfo_t &info) override;
    Status spiOpen(uint32_t index, SpiHandle &handle) override;
    Status spiInit(SpiHandle handle, const SpiConfig_t &config) override;
    Status spiClose(SpiHandle handle) override;
    Status spiRead(SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred, uint32_t options) override;
    Status spiWrite(SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                    uint32_t options) override;
    Status gpioWrite(SpiHandle handle, uint8_t direction, uint8_t value) override;

private:
    // Receive queue: a vector with a read offset, compacted as it drains.
    struct ByteQueue_t {
        std::vector<uint8_t> bytes;
        size_t head = 0;
        size_t size() const { return bytes.size() - head; }
        void clear() {
            bytes.clear();
            head = 0;
        }
        size_t take(uint8_t *out, size_t count);
    };
    struct Channel_t {
        char letter = 'A';
        uintptr_t handle = 0;    // data handle while open
        uintptr_t spiHandle = 0; // SPI handle while open
        SimChannelState_t state;
        SimSpiState_t spi;
        ByteQueue_t rx;
    };
    struct Device_t {
        SimDeviceConfig_t config;
        bool present = true;
        std::array<uint16_t, eepromWords> words{};
        SimSpiEeprom chip;
        std::vector<Channel_t> channels;
        std::shared_ptr<SimDeviceModel> model;
    };
    // An open handle: its channel, or nothing once the device was unplugged.
    struct HandleEntry_t {
        Device_t *device = nullptr;
        Channel_t *channel = nullptr;
        bool dead = false;
    };
    struct Listed_t {
        Device_t *device;
        Channel_t *channel;
    };
    static constexpr uintptr_t spiHandleBase = 0x10000;

    Device_t *findDevice(const std::string &serial) const;
    Channel_t *findChannel(const std::string &serial, char letter) const;
    std::vector<Listed_t> listed() const;
    // Counts a call that is bound to no handle and applies its faults.
    Status enterCall(SimCall_t call, const std::string &target);
    // Applies the first matching fault: returns its status, or StatusOk (with
    // `writeLimit` set for a short write).
    Status applyFault(SimCall_t call, const std::string &target, uint32_t *writeLimit);
    // Runs `body` (device, channel) under the lock for a call on a handle of
    // `table`, after counting the call, checking the handle and applying the
    // faults. Calls on an unknown handle answer StatusInvalidHandle, on the
    // handle of an unplugged device StatusIoError.
    template <typename Body>
    Status onHandle(SimCall_t call, std::map<uintptr_t, HandleEntry_t> &table, void *handle, uint32_t *writeLimit,
                    Body &&body);
    Status spiTransfer(SimCall_t call, SpiHandle handle, const uint8_t *out, uint8_t *in, uint32_t count,
                       uint32_t &transferred, uint32_t options);
    uintptr_t allocateHandle(std::map<uintptr_t, HandleEntry_t> &table, uintptr_t base);
    void pullFromModel(Device_t &device, Channel_t &channel);
    static std::string channelName(const Device_t &device, const Channel_t &channel);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Device_t>> devices_;
    std::map<uintptr_t, HandleEntry_t> handles_;
    std::map<uintptr_t, HandleEntry_t> spiHandles_;
    std::vector<SimFault_t> faults_;
    std::function<void(uint32_t)> afterReadHook_;
    std::array<uint64_t, simCallsNum> callCounts_{};
    uint64_t modelNanoseconds_ = 0;
    size_t receiveCapacity_ = defaultReceiveCapacity;
    bool requireModels_ = false;
    // Set for the environment's driver when no device list was given; cleared
    // once the empty bus has been reported.
    bool reportEmptyBus_ = false;
};

// Identities the `sim` back end offers when VEXA4_SIM_DEVICES is unset: the
// simulator adds the default device of each device family that is built. A registration that comes after
// the process's sim driver was created is added to it as well; registering a
// serial again changes nothing.
void addSimDefaultDevice(const SimDeviceConfig_t &config);
std::vector<SimDeviceConfig_t> simDefaultDevices();

// Builds the model of a virtual device (nullptr: the device gets none).
using SimDeviceModelFactory_t = std::function<std::shared_ptr<SimDeviceModel>(const SimDeviceConfig_t &)>;
// The process's model factory: every device a SimDriver adds from now on is
// given the model it builds (attachModel can still replace it). Empty: none.
// The factory runs outside the driver's lock.
void setSimDeviceModelFactory(SimDeviceModelFactory_t factory);

} // namespace ftdi

#endif
