/*
 * Simulates the FTDI driver calls in memory: devices come from a text list, from process-wide
 * defaults or from direct calls, and each carries channels, EEPROM words, an SPI chip and
 * optionally a model that makes and consumes the stream. Opening a channel puts an entry in one of
 * two handle tables; later calls find the entry there, are counted, give way to an injected fault
 * and then act on the channel. Driver state is guarded by mutex_, and where defaultsMutex is
 * needed too it is taken first. SPI transfers need an open and then an init.
 */
#include "platform/ftdi/simdriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ftdi {

namespace {

// Longest serial we accept: serial, channel letter and NUL fit the 64-byte
// text the listing fills.
constexpr size_t maxSerialLength = 62;

// Accepts digits with an optional leading minus; a plus sign, a space or a lone minus fails. The
// limit of seven characters keeps strtol far from overflow. The value may already be written when
// the range check fails, so callers must go by the result.
bool parseDecimal(const std::string &text, long minimum, long maximum, long &value) {
    if (text.empty() || text.size() > 7) {
        return false;
    }
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) {
        return false;
    }
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= minimum && value <= maximum;
}

// Comma and colon are refused because they separate entries and fields in the device list. Bytes
// from 0x80 up fail whether char is signed or not, since one of the two bounds rejects them.
bool validSerial(const std::string &serial) {
    if (serial.empty() || serial.size() > maxSerialLength) {
        return false;
    }
    return std::all_of(serial.begin(), serial.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != ',' && c != ':'; });
}

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which lets the parser look at the first field without
// a check.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string trim(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Default devices and the process's sim driver that follows them.
std::mutex defaultsMutex;
std::vector<SimDeviceConfig_t> defaultDevices;
// Not owned: the driver's destructor resets it, and defaultsMutex guards it together with the
// list.
SimDriver *defaultModeDriver = nullptr;

std::mutex modelFactoryMutex;
SimDeviceModelFactory_t modelFactory;

// The factory is copied under the lock and called after the lock is released, so a factory that
// itself installs another one does not deadlock. Without a factory the result is null and the
// device has no model.
std::shared_ptr<SimDeviceModel> makeModel(const SimDeviceConfig_t &config) {
    SimDeviceModelFactory_t factory;
    {
        std::lock_guard<std::mutex> lock(modelFactoryMutex);
        factory = modelFactory;
    }
    return factory ? factory(config) : nullptr;
}

} // namespace

// A bad entry adds a message to `errors` and is skipped, and the rest are still parsed.
// "A1:4/2/300:-5" gives version 4, subversion 2, firmware 300 and calibration 65531. A blank text
// is no error, but an empty entry between or after commas is one.
std::vector<SimDeviceConfig_t> parseSimDevices(const std::string &text, std::vector<std::string> &errors) {
    std::vector<SimDeviceConfig_t> devices;
    if (trim(text).empty()) {
        return devices;
    }
    for (const std::string &rawEntry : split(text, ',')) {
        // Only the whole entry is trimmed. A space beside a colon or slash stays in its field,
        // where a number is then refused and a serial keeps it.
        const std::string entry = trim(rawEntry);
        const std::vector<std::string> fields = split(entry, ':');
        const std::vector<std::string> identity =
            fields.size() >= 2 ? split(fields[1], '/') : std::vector<std::string>{};
        long version = 0;
        long subversion = 0;
        long firmware = 0;
        long calibration = 0;
        // The order of the tests matters: the identity size is checked before its elements are
        // indexed, and the third field is read only when there is one.
        const bool ok = (fields.size() == 2 || fields.size() == 3) && validSerial(fields[0]) && identity.size() == 3 &&
                        parseDecimal(identity[0], 0, 255, version) && parseDecimal(identity[1], 0, 255, subversion) &&
                        parseDecimal(identity[2], 0, 65535, firmware) &&
                        (fields.size() == 2 || parseDecimal(fields[2], -32768, 65535, calibration));
        if (!ok) {
            errors.push_back("invalid simulated device \"" + entry +
                             "\" (expected SERIAL:VERSION/SUBVERSION/FIRMWARE[:CALIBRATION])");
            continue;
        }
        // The first entry with a serial wins; a later one is reported and dropped, even if its
        // numbers differ.
        const bool duplicate = std::any_of(devices.begin(), devices.end(),
                                           [&](const SimDeviceConfig_t &d) { return d.serial == fields[0]; });
        if (duplicate) {
            errors.push_back("simulated device \"" + fields[0] + "\" listed twice");
            continue;
        }
        SimDeviceConfig_t config;
        config.serial = fields[0];
        config.version = static_cast<uint8_t>(version);
        config.subversion = static_cast<uint8_t>(subversion);
        config.fwVersion = static_cast<uint16_t>(firmware);
        // Negative values wrap to 16 bits, so -1 and 65535 store the same word.
        config.calibration = static_cast<uint16_t>(calibration);
        devices.push_back(std::move(config));
    }
    return devices;
}

// A serial already among the defaults keeps its first configuration. The lock covers both the list
// and the live driver, so a driver being set up by fromEnvironment either copies this device from
// the list or is already registered to receive it here.
void addSimDefaultDevice(const SimDeviceConfig_t &config) {
    std::lock_guard<std::mutex> lock(defaultsMutex);
    const bool known = std::any_of(defaultDevices.begin(), defaultDevices.end(),
                                   [&](const SimDeviceConfig_t &d) { return d.serial == config.serial; });
    if (known) {
        return;
    }
    defaultDevices.push_back(config);
    if (defaultModeDriver != nullptr) {
        defaultModeDriver->addDevice(config);
    }
}

std::vector<SimDeviceConfig_t> simDefaultDevices() {
    std::lock_guard<std::mutex> lock(defaultsMutex);
    return defaultDevices;
}

// Takes effect for devices added from now on; those already added keep the model they have.
void setSimDeviceModelFactory(SimDeviceModelFactory_t factory) {
    std::lock_guard<std::mutex> lock(modelFactoryMutex);
    modelFactory = std::move(factory);
}

size_t SimDriver::ByteQueue_t::take(uint8_t *out, size_t count) {
    const size_t n = std::min(count, size());
    // Returning early also keeps memcpy from seeing the null buffer that a read of zero bytes may
    // pass.
    if (n == 0) {
        return 0;
    }
    std::memcpy(out, bytes.data() + head, n);
    head += n;
    if (head == bytes.size()) {
        clear();
    } else if (head > (1u << 20) && head > bytes.size() / 2) {
        // Consumed bytes are dropped only once they exceed 1 MiB and half the vector, so small
        // reads do not each move the whole remainder. With 2 MiB consumed out of 3 MiB, the last 1
        // MiB moves to the front and head returns to 0.
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    return n;
}

SimDriver::SimDriver() = default;

SimDriver::SimDriver(const std::vector<SimDeviceConfig_t> &devices) {
    for (const SimDeviceConfig_t &config : devices) {
        addDevice(config);
    }
}

// Unregisters the driver so that addSimDefaultDevice cannot reach it once it is gone. Taking the
// same lock also waits for an addition that is under way.
SimDriver::~SimDriver() {
    std::lock_guard<std::mutex> lock(defaultsMutex);
    if (defaultModeDriver == this) {
        defaultModeDriver = nullptr;
    }
}

// When the variable is set, even to an empty text, only its devices are listed. When it is unset,
// the driver takes the defaults and follows later additions to them.
std::unique_ptr<SimDriver> SimDriver::fromEnvironment() {
    auto driver = std::make_unique<SimDriver>();
    driver->requireModels_ = true;
    const char *text = std::getenv("VEXA4_SIM_DEVICES");
    // The hint about an empty bus is armed only for an unset or blank variable; a list whose
    // entries are all bad has already printed its own errors.
    driver->reportEmptyBus_ = text == nullptr || trim(text).empty();
    if (text != nullptr) {
        std::vector<std::string> errors;
        for (const SimDeviceConfig_t &config : parseSimDevices(text, errors)) {
            driver->addDevice(config);
        }
        for (const std::string &error : errors) {
            std::fprintf(stderr, "VEXA4_SIM_DEVICES: %s\n", error.c_str());
        }
        return driver;
    }
    // Held from the copy through the registration below, so a default device added by another
    // thread is not lost between the two steps.
    std::lock_guard<std::mutex> lock(defaultsMutex);
    for (const SimDeviceConfig_t &config : defaultDevices) {
        driver->addDevice(config);
    }
    // A later driver made this way takes over the role, and the earlier one stops receiving new
    // defaults.
    defaultModeDriver = driver.get();
    return driver;
}

// Returns false, changing nothing, for a bad serial, an empty channel list or a serial already
// present, unplugged devices included.
bool SimDriver::addDevice(const SimDeviceConfig_t &config) {
    if (!validSerial(config.serial) || config.channels.empty()) {
        return false;
    }
    // Built before mutex_ is taken, so the factory does not run under the driver's lock. The model
    // made for a duplicate serial is simply dropped.
    std::shared_ptr<SimDeviceModel> model = makeModel(config);
    std::lock_guard<std::mutex> lock(mutex_);
    if (findDevice(config.serial) != nullptr) {
        return false;
    }
    // Handle entries keep raw pointers to the device and its channels. Holding the device through
    // unique_ptr keeps those pointers valid when devices_ grows, and the channels are all added
    // before one can be opened.
    auto device = std::make_unique<Device_t>();
    device->config = config;
    device->model = std::move(model);
    // Version goes in the high byte and subversion in the low one: 4 and 2 give 0x0402.
    device->words[116] = static_cast<uint16_t>(config.version << 8 | config.subversion);
    device->words[117] = config.fwVersion;
    device->words[123] = config.calibration;
    device->chip.setContents(config.spiEeprom);
    for (char letter : config.channels) {
        Channel_t channel;
        channel.letter = letter;
        device->channels.push_back(std::move(channel));
    }
    devices_.push_back(std::move(device));
    return true;
}

std::vector<std::string> SimDriver::deviceSerials() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> serials;
    for (const auto &device : devices_) {
        serials.push_back(device->config.serial);
    }
    return serials;
}

// Takes the device off the listing, which shifts the indexes of those after it. An unknown or
// already unplugged serial is ignored.
void SimDriver::unplug(const std::string &serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device_t *device = findDevice(serial);
    if (device == nullptr || !device->present) {
        return;
    }
    device->present = false;
    // Entries are marked dead rather than erased: calls on them then fail with StatusIoError, and
    // their values stay reserved until the caller closes them.
    for (auto *table : {&handles_, &spiHandles_}) {
        for (auto &[value, entry] : *table) {
            if (entry.device == device) {
                entry.dead = true;
            }
        }
    }
    // Clearing the handles here lets the channels be opened again after a replug, even while the
    // old dead handles have not been closed.
    for (Channel_t &channel : device->channels) {
        channel.handle = 0;
        channel.spiHandle = 0;
        channel.state.open = false;
        channel.spi.open = false;
        channel.rx.clear();
    }
    device->chip.deselect();
    if (device->model) {
        // Models are called with mutex_ held, here and elsewhere, so they must not call back into
        // the driver.
        device->model->onUnplug();
    }
}

// The device returns at its old place in the listing with its EEPROM words and chip contents kept.
// Handles from before the unplug stay dead and must be closed; the channels need a new open.
void SimDriver::replug(const std::string &serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device_t *device = findDevice(serial);
    if (device == nullptr || device->present) {
        return;
    }
    device->present = true;
    if (device->model) {
        device->model->onReplug();
    }
}

void SimDriver::setEepromWord(const std::string &serial, uint32_t address, uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device_t *device = findDevice(serial);
    // An address past the table is ignored without a report, as is an unknown serial.
    if (device != nullptr && address < eepromWords) {
        device->words[address] = value;
    }
}

// Replaces the model, and a null pointer removes it. A new model is not told about channels that
// are already open, since only openEx and close report that.
void SimDriver::attachModel(const std::string &serial, std::shared_ptr<SimDeviceModel> model) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Device_t *device = findDevice(serial)) {
        device->model = std::move(model);
    }
}

void SimDriver::queueReceiveBytes(const std::string &serial, char letter, const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Channel_t *channel = findChannel(serial, letter)) {
        // The inner minimum keeps the subtraction from wrapping when the capacity was lowered
        // below what is queued: capacity 100 with 120 queued gives room 0. Bytes beyond the room
        // are dropped. Bytes queued before openEx are lost, because the open clears the queue.
        const size_t room = receiveCapacity_ - std::min(receiveCapacity_, channel->rx.size());
        const size_t n = std::min(room, bytes.size());
        channel->rx.bytes.insert(channel->rx.bytes.end(), bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

// Lowering the capacity does not trim what is queued; it only stops more from being added until
// reads make room.
void SimDriver::setReceiveCapacity(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    receiveCapacity_ = bytes;
}

SimChannelState_t SimDriver::channelState(const std::string &serial, char letter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Channel_t *channel = findChannel(serial, letter);
    if (channel == nullptr) {
        return {};
    }
    // Returns a snapshot; the queued byte count is filled in on the copy, so it reflects this
    // moment only. An unplugged device can still be inspected.
    SimChannelState_t state = channel->state;
    state.queuedBytes = channel->rx.size();
    return state;
}

// Joins the recorded writes in call order. The record survives close and reopen, so it can span
// several opens.
std::vector<uint8_t> SimDriver::writtenBytes(const std::string &serial, char letter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> bytes;
    if (const Channel_t *channel = findChannel(serial, letter)) {
        for (const auto &write : channel->state.writes) {
            bytes.insert(bytes.end(), write.begin(), write.end());
        }
    }
    return bytes;
}

SimSpiState_t SimDriver::spiState(const std::string &serial, char letter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Channel_t *channel = findChannel(serial, letter);
    return channel != nullptr ? channel->spi : SimSpiState_t{};
}

size_t SimDriver::openHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dead handles count until they are closed, so a handle leaked across an unplug still shows.
    return handles_.size() + spiHandles_.size();
}

// Thread processor time spent in the models' produce calls, not elapsed time. It grows only where
// the platform has CLOCK_THREAD_CPUTIME_ID.
double SimDriver::modelProcessorSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return double(modelNanoseconds_) * 1e-9;
}

// Failed calls count as well, including those answered by an injected fault or made on a bad
// handle.
uint64_t SimDriver::callCount(SimCall_t call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return callCounts_[static_cast<size_t>(call)];
}

std::vector<uint8_t> SimDriver::spiEepromContents(const std::string &serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Device_t *device = findDevice(serial);
    return device != nullptr ? device->chip.contents() : std::vector<uint8_t>{};
}

void SimDriver::setSpiEepromContents(const std::string &serial, std::vector<uint8_t> contents) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Device_t *device = findDevice(serial)) {
        device->chip.setContents(std::move(contents));
    }
}

void SimDriver::setSpiEepromWriteCycleTime(const std::string &serial, vx4::Clock::Duration duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Device_t *device = findDevice(serial)) {
        device->chip.setWriteCycleTime(duration);
    }
}

size_t SimDriver::spiEepromWriteCycles(const std::string &serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Device_t *device = findDevice(serial);
    return device != nullptr ? device->chip.writeCycles() : 0;
}

void SimDriver::injectFault(const SimFault_t &fault) {
    // A fault with zero uses must be dropped here, because applyFault counts down only positive
    // values and would otherwise keep it until clearFaults.
    if (fault.times == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void SimDriver::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::string SimDriver::name() const {
    return "sim";
}

// ---- internals (mutex_ held) ----

SimDriver::Device_t *SimDriver::findDevice(const std::string &serial) const {
    // Unplugged devices are found too, so callers that care must check `present` themselves.
    for (const auto &device : devices_) {
        if (device->config.serial == serial) {
            return device.get();
        }
    }
    return nullptr;
}

SimDriver::Channel_t *SimDriver::findChannel(const std::string &serial, char letter) const {
    Device_t *device = findDevice(serial);
    if (device == nullptr) {
        return nullptr;
    }
    for (Channel_t &channel : device->channels) {
        if (channel.letter == letter) {
            return &channel;
        }
    }
    return nullptr;
}

// Lists devices in the order added, and within each its channels in order. With two devices of two
// channels each, index 2 is the first channel of the second device. An index holds only until a
// device is added, unplugged or replugged.
std::vector<SimDriver::Listed_t> SimDriver::listed() const {
    std::vector<Listed_t> list;
    for (const auto &device : devices_) {
        if (device->present) {
            for (Channel_t &channel : device->channels) {
                list.push_back({device.get(), &channel});
            }
        }
    }
    return list;
}

std::string SimDriver::channelName(const Device_t &device, const Channel_t &channel) {
    return device.config.serial + channel.letter;
}

// Counts the call before looking for a fault. Callers return at once on a nonzero status, so an
// injected failure leaves their outputs and the channel untouched.
Status SimDriver::enterCall(SimCall_t call, const std::string &target) {
    ++callCounts_[static_cast<size_t>(call)];
    return applyFault(call, target, nullptr);
}

// The first matching fault with no skips left decides the result. With skip 2 and times 1, two
// matching calls pass, the third gets the status and the fault is then removed. A fault still
// skipping uses up one skip and the search goes on, so several faults can count down on the same
// call.
Status SimDriver::applyFault(SimCall_t call, const std::string &target, uint32_t *writeLimit) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        SimFault_t &fault = *it;
        // An empty target matches every channel, and the two count calls match whatever the target
        // because they name no channel. Otherwise the target is a full channel name or a serial
        // without its letter: "SN1" matches "SN1A" but not "SN10A".
        const bool targetMatches =
            fault.target.empty() || call == SimCall_t::ListCount || call == SimCall_t::SpiChannelCount ||
            fault.target == target ||
            (target.size() == fault.target.size() + 1 && target.compare(0, fault.target.size(), fault.target) == 0);
        if (fault.call != call || !targetMatches) {
            continue;
        }
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        // Copied out first, because the erase below ends the life of what `fault` refers to.
        const Status status = fault.status;
        const uint32_t limit = fault.writeLimit;
        if (fault.times > 0 && --fault.times == 0) {
            faults_.erase(it);
        }
        // A fault whose status is StatusOk makes a short write: the call succeeds but accepts at
        // most this many bytes. For calls that pass no limit it is used up without effect.
        if (status == StatusOk && writeLimit != nullptr) {
            *writeLimit = limit;
        }
        return status;
    }
    return StatusOk;
}

// The lowest free value, so a closed handle's value comes back at the next
// open, as drivers that recycle handle memory do.
uintptr_t SimDriver::allocateHandle(std::map<uintptr_t, HandleEntry_t> &table, uintptr_t base) {
    // With base 1 and values 1 and 3 in use, this gives 2. The base of 1 used by openEx keeps 0
    // free, which a channel's handle field uses to mean not open.
    uintptr_t value = base;
    while (table.count(value) != 0) {
        ++value;
    }
    return value;
}

// The stream is made on demand, in the caller's thread, at each read and queue status; nothing
// arrives between those calls. The model is told the free room and appends straight to the receive
// queue.
void SimDriver::pullFromModel(Device_t &device, Channel_t &channel) {
    if (!device.model) {
        return;
    }
    const size_t room = receiveCapacity_ - std::min(receiveCapacity_, channel.rx.size());
    // Counts the whole vector, including bytes already consumed, so the growth measured below is
    // exactly what the model appended.
    const size_t before = channel.rx.bytes.size();
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
#endif
    device.model->produce(channel.letter, channel.rx.bytes, room);
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The signed arithmetic copes with a nanosecond part that went down: from 1 s 900000000 ns to
    // 2 s 100000000 ns gives 200000000.
    modelNanoseconds_ += uint64_t((int64_t(end.tv_sec) - int64_t(start.tv_sec)) * 1000000000 +
                                  (int64_t(end.tv_nsec) - int64_t(start.tv_nsec)));
#endif
    // Cuts what a model appends beyond the room it was given. The model must only append, since
    // the unsigned difference would wrap if it removed bytes.
    if (channel.rx.bytes.size() - before > room) {
        channel.rx.bytes.resize(before + room);
    }
}

// ---- Driver ----

Status SimDriver::listCount(uint32_t &count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status status = enterCall(SimCall_t::ListCount, {})) {
        return status;
    }
    count = static_cast<uint32_t>(listed().size());
    // Printed once per driver, and only when no device was ever added; a bus whose devices are all
    // unplugged stays quiet.
    if (reportEmptyBus_ && devices_.empty()) {
        reportEmptyBus_ = false;
        std::fprintf(stderr, "VEXA4_FTDI_BACKEND=sim: no simulated device is listed: list them in VEXA4_SIM_DEVICES "
                             "(SERIAL:VERSION/SUBVERSION/FIRMWARE[:CALIBRATION],...), or leave it unset in a program "
                             "that installs the simulator (vx4sim::installSimulator), which lists one device of each "
                             "family\n");
    }
    return StatusOk;
}

// Tells whether the device can stream: one without a model is refused when models are required. It
// takes a serial without the channel letter, and an unknown serial passes. The check is neither
// counted nor open to faults.
Status SimDriver::checkStreaming(const std::string &serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Device_t *device = findDevice(serial);
    return requireModels_ && device != nullptr && !device->model ? StatusNotSimulated : StatusOk;
}

// Off lets devices without a model pass checkStreaming, for instance when their bytes come from
// queueReceiveBytes. fromEnvironment turns it on.
void SimDriver::requireModels(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireModels_ = on;
}

Status SimDriver::listSerial(uint32_t index, std::string &serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Listed_t> list = listed();
    // Worked out before enterCall so that a fault can be aimed at this channel. An index out of
    // range has an empty name, which only faults without a target match.
    const std::string text = index < list.size() ? channelName(*list[index].device, *list[index].channel) : "";
    if (Status status = enterCall(SimCall_t::ListSerial, text)) {
        return status;
    }
    if (index >= list.size()) {
        return StatusDeviceNotFound;
    }
    serial = text;
    return StatusOk;
}

// Expects the full channel name, serial plus letter. `handle` is written only on success.
Status SimDriver::openEx(const std::string &text, uint32_t openBy, Handle &handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status status = enterCall(SimCall_t::Open, text)) {
        return status;
    }
    if (openBy != OpenBySerialNumber) {
        return StatusInvalidParameter;
    }
    for (const Listed_t &item : listed()) {
        if (channelName(*item.device, *item.channel) != text) {
            continue;
        }
        Channel_t &channel = *item.channel;
        // A channel has one user at a time: an open data handle blocks SPI and the other way
        // round.
        if (channel.handle != 0 || channel.spiHandle != 0) {
            return StatusDeviceNotOpened;
        }
        const uintptr_t value = allocateHandle(handles_, 1);
        handles_[value] = HandleEntry_t{item.device, &channel, false};
        channel.handle = value;
        channel.state.open = true;
        ++channel.state.opens;
        // Each open starts with an empty receive queue, whatever was queued earlier.
        channel.rx.clear();
        if (item.device->model) {
            item.device->model->onChannelOpen(channel.letter, true);
        }
        handle = reinterpret_cast<Handle>(value);
        return StatusOk;
    }
    return StatusDeviceNotFound;
}

Status SimDriver::close(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    const std::string target =
        it != handles_.end() && !it->second.dead ? channelName(*it->second.device, *it->second.channel) : "";
    // An injected failure returns before anything is released, so the handle stays open and can be
    // closed again. The fault also comes ahead of the check for an unknown handle.
    if (Status status = enterCall(SimCall_t::Close, target)) {
        return status;
    }
    if (it == handles_.end()) {
        return StatusInvalidHandle;
    }
    // A dead handle only gives up its entry. Its channel must be left alone, because after a
    // replug it may already be open under another handle.
    if (!it->second.dead) {
        Channel_t &channel = *it->second.channel;
        channel.handle = 0;
        channel.state.open = false;
        channel.rx.clear();
        if (it->second.device->model) {
            it->second.device->model->onChannelOpen(channel.letter, false);
        }
    }
    handles_.erase(it);
    return StatusOk;
}

template <typename Body>
Status SimDriver::onHandle(SimCall_t call, std::map<uintptr_t, HandleEntry_t> &table, void *handle,
                           uint32_t *writeLimit, Body &&body) {
    // The lock is held through the body, so bodies must not call public methods. Unknown handles
    // give StatusInvalidHandle and dead ones StatusIoError before faults are consulted, so neither
    // uses up a fault.
    std::lock_guard<std::mutex> lock(mutex_);
    ++callCounts_[static_cast<size_t>(call)];
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end()) {
        return StatusInvalidHandle;
    }
    if (it->second.dead) {
        return StatusIoError;
    }
    HandleEntry_t &entry = it->second;
    if (Status status = applyFault(call, channelName(*entry.device, *entry.channel), writeLimit)) {
        return status;
    }
    return body(*entry.device, *entry.channel);
}

// Returns what is available, up to the count asked for, without waiting; zero bytes is still
// StatusOk.
Status SimDriver::read(Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) {
    std::function<void(uint32_t)> hook;
    const Status status =
        onHandle(SimCall_t::Read, handles_, handle, nullptr, [&](Device_t &device, Channel_t &channel) -> Status {
            if (buffer == nullptr && bytesToRead > 0) {
                return StatusInvalidParameter;
            }
            pullFromModel(device, channel);
            bytesRead = static_cast<uint32_t>(channel.rx.take(static_cast<uint8_t *>(buffer), bytesToRead));
            if (bytesRead > 0) {
                // Copied under the lock but run below, after onHandle has released it, so the hook
                // may itself call the driver. It runs only when the read delivered bytes.
                hook = afterReadHook_;
            }
            return StatusOk;
        });
    if (hook) {
        hook(bytesRead);
    }
    return status;
}

void SimDriver::setAfterReadHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    afterReadHook_ = std::move(hook);
}

Status SimDriver::write(Handle handle, const void *buffer, uint32_t bytesToWrite, uint32_t &bytesWritten) {
    // Stays unlimited unless a fault lowers it, which happens before the body runs. With a limit
    // of 10, a write of 100 bytes records 10, passes 10 to the model and reports 10 with StatusOk.
    uint32_t limit = UINT32_MAX;
    return onHandle(SimCall_t::Write, handles_, handle, &limit, [&](Device_t &device, Channel_t &channel) -> Status {
        if (buffer == nullptr && bytesToWrite > 0) {
            return StatusInvalidParameter;
        }
        const uint32_t accepted = std::min(limit, bytesToWrite);
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        // One entry per call, so the boundaries between writes are kept; a write of zero bytes
        // adds an empty entry.
        channel.state.writes.emplace_back(bytes, bytes + accepted);
        if (device.model) {
            device.model->onWrite(channel.letter, bytes, accepted);
        }
        bytesWritten = accepted;
        return StatusOk;
    });
}

Status SimDriver::queueStatus(Handle handle, uint32_t &rxBytes) {
    return onHandle(SimCall_t::QueueStatus, handles_, handle, nullptr,
                    [&](Device_t &device, Channel_t &channel) -> Status {
                        // Pulling first means the count includes bytes the model makes at this
                        // call, and a following read finds at least these.
                        pullFromModel(device, channel);
                        rxBytes = static_cast<uint32_t>(std::min<size_t>(channel.rx.size(), UINT32_MAX));
                        return StatusOk;
                    });
}

Status SimDriver::purge(Handle handle, uint32_t mask) {
    return onHandle(SimCall_t::Purge, handles_, handle, nullptr, [&](Device_t &device, Channel_t &channel) -> Status {
        // Unknown bits are refused before the purge is recorded. Only the receive bit clears
        // anything here, because writes are handed over at once and leave no transmit queue.
        if ((mask & ~(PurgeReceive | PurgeTransmit)) != 0) {
            return StatusInvalidParameter;
        }
        channel.state.purges.push_back(mask);
        if ((mask & PurgeReceive) != 0) {
            channel.rx.clear();
        }
        if (device.model) {
            device.model->onPurge(channel.letter, mask);
        }
        return StatusOk;
    });
}

Status SimDriver::setBitMode(Handle handle, uint8_t mask, uint8_t mode) {
    return onHandle(SimCall_t::SetBitMode, handles_, handle, nullptr, [&](Device_t &, Channel_t &channel) -> Status {
        channel.state.bitMask = mask;
        channel.state.bitMode = mode;
        // The history keeps each mode in order, so a reset followed by another mode can be seen;
        // the two fields above hold only the latest.
        channel.state.bitModes.push_back(mode);
        return StatusOk;
    });
}

// The settings are recorded for channelState and do not alter how bytes flow.
Status SimDriver::setFlowControl(Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) {
    return onHandle(SimCall_t::SetFlowControl, handles_, handle, nullptr,
                    [&](Device_t &, Channel_t &channel) -> Status {
                        channel.state.flowControl = mode;
                        channel.state.xon = xon;
                        channel.state.xoff = xoff;
                        return StatusOk;
                    });
}

Status SimDriver::setLatencyTimer(Handle handle, uint8_t milliseconds) {
    return onHandle(SimCall_t::SetLatencyTimer, handles_, handle, nullptr,
                    [&](Device_t &, Channel_t &channel) -> Status {
                        if (milliseconds == 0) {
                            return StatusInvalidParameter;
                        }
                        channel.state.latencyTimer = milliseconds;
                        return StatusOk;
                    });
}

Status SimDriver::setUsbParameters(Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) {
    return onHandle(SimCall_t::SetUsbParameters, handles_, handle, nullptr,
                    [&](Device_t &, Channel_t &channel) -> Status {
                        channel.state.inTransferSize = inTransferSize;
                        channel.state.outTransferSize = outTransferSize;
                        return StatusOk;
                    });
}

Status SimDriver::readEepromWord(Handle handle, uint32_t wordAddress, uint16_t &value) {
    return onHandle(SimCall_t::ReadEepromWord, handles_, handle, nullptr, [&](Device_t &device, Channel_t &) -> Status {
        // Words are served straight from the device's table, so a value changed by setEepromWord
        // shows at the next read.
        if (wordAddress >= eepromWords) {
            return StatusInvalidParameter;
        }
        value = device.words[wordAddress];
        return StatusOk;
    });
}

// ---- SPI ----

Status SimDriver::spiChannelCount(uint32_t &count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Status status = enterCall(SimCall_t::SpiChannelCount, {})) {
        return status;
    }
    // SPI uses the same listing as the data channels, so an index names the same channel in both.
    count = static_cast<uint32_t>(listed().size());
    return StatusOk;
}

Status SimDriver::spiChannelInfo(uint32_t index, SpiChannelInfo_t &info) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Listed_t> list = listed();
    const std::string text = index < list.size() ? channelName(*list[index].device, *list[index].channel) : "";
    if (Status status = enterCall(SimCall_t::SpiChannelInfo, text)) {
        return status;
    }
    if (index >= list.size()) {
        return StatusDeviceNotFound;
    }
    info.serialNumber = text;
    info.description = "Simulated amplifier " + std::string(1, list[index].channel->letter);
    return StatusOk;
}

Status SimDriver::spiOpen(uint32_t index, SpiHandle &handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Listed_t> list = listed();
    const std::string text = index < list.size() ? channelName(*list[index].device, *list[index].channel) : "";
    if (Status status = enterCall(SimCall_t::SpiOpen, text)) {
        return status;
    }
    if (index >= list.size()) {
        return StatusDeviceNotFound;
    }
    Channel_t &channel = *list[index].channel;
    if (channel.handle != 0 || channel.spiHandle != 0) {
        return StatusDeviceNotOpened;
    }
    const uintptr_t value = allocateHandle(spiHandles_, spiHandleBase);
    spiHandles_[value] = HandleEntry_t{list[index].device, &channel, false};
    channel.spiHandle = value;
    channel.spi.open = true;
    // Each open demands a fresh spiInit; transfers and GPIO writes are refused until then. The
    // model is not told of SPI opens.
    channel.spi.initialised = false;
    handle = reinterpret_cast<SpiHandle>(value);
    return StatusOk;
}

// May be repeated on an open handle; the latest configuration replaces the one before.
Status SimDriver::spiInit(SpiHandle handle, const SpiConfig_t &config) {
    return onHandle(SimCall_t::SpiInit, spiHandles_, handle, nullptr, [&](Device_t &, Channel_t &channel) -> Status {
        channel.spi.initialised = true;
        channel.spi.config = config;
        return StatusOk;
    });
}

Status SimDriver::spiClose(SpiHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = spiHandles_.find(reinterpret_cast<uintptr_t>(handle));
    const std::string target =
        it != spiHandles_.end() && !it->second.dead ? channelName(*it->second.device, *it->second.channel) : "";
    if (Status status = enterCall(SimCall_t::SpiClose, target)) {
        return status;
    }
    if (it == spiHandles_.end()) {
        return StatusInvalidHandle;
    }
    // As in close, a dead handle frees only its entry. For a live one, closing the channel the
    // chip sits on also releases its select, ending a transaction left open.
    if (!it->second.dead) {
        Channel_t &channel = *it->second.channel;
        channel.spiHandle = 0;
        channel.spi.open = false;
        channel.spi.initialised = false;
        if (channel.letter == it->second.device->config.spiChannel) {
            it->second.device->chip.deselect();
        }
    }
    spiHandles_.erase(it);
    return StatusOk;
}

// Clocks `count` bytes through the SPI bus of `channel`: the chip answers only
// on its own channel and while selected.
Status SimDriver::spiTransfer(SimCall_t call, SpiHandle handle, const uint8_t *out, uint8_t *in, uint32_t count,
                              uint32_t &transferred, uint32_t options) {
    return onHandle(call, spiHandles_, handle, nullptr, [&](Device_t &device, Channel_t &channel) -> Status {
        if (!channel.spi.initialised) {
            return StatusDeviceNotOpened;
        }
        if ((out == nullptr && in == nullptr) && count > 0) {
            return StatusInvalidParameter;
        }
        const bool onChip = channel.letter == device.config.spiChannel;
        SimSpiEeprom &chip = device.chip;
        // Selection outlasts the call: a write with SpiChipSelectEnable followed by a read with
        // SpiChipSelectDisable reaches the chip as one transaction. It must come before the bytes,
        // and the release after them.
        if (onChip && (options & SpiChipSelectEnable) != 0) {
            chip.select();
        }
        for (uint32_t i = 0; i < count; ++i) {
            // A read clocks out zeros, and a write drops the bytes that come back. On another
            // channel, or with the chip not selected, the input reads 0xFF and the chip's state
            // does not move.
            const uint8_t mosi = out != nullptr ? out[i] : 0x00;
            const uint8_t miso = onChip && chip.selected() ? chip.transfer(mosi) : 0xFF;
            if (in != nullptr) {
                in[i] = miso;
            }
        }
        if (onChip && (options & SpiChipSelectDisable) != 0) {
            chip.deselect();
        }
        transferred = count;
        return StatusOk;
    });
}

Status SimDriver::spiRead(SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred, uint32_t options) {
    return spiTransfer(SimCall_t::SpiRead, handle, nullptr, buffer, count, transferred, options);
}

Status SimDriver::spiWrite(SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                           uint32_t options) {
    return spiTransfer(SimCall_t::SpiWrite, handle, buffer, nullptr, count, transferred, options);
}

Status SimDriver::gpioWrite(SpiHandle handle, uint8_t direction, uint8_t value) {
    return onHandle(SimCall_t::GpioWrite, spiHandles_, handle, nullptr, [&](Device_t &, Channel_t &channel) -> Status {
        if (!channel.spi.initialised) {
            return StatusDeviceNotOpened;
        }
        // Only recorded, as pairs of direction and value in call order; no simulated line reacts.
        channel.spi.gpioWrites.emplace_back(direction, value);
        return StatusOk;
    });
}

} // namespace ftdi
