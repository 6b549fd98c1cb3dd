#include "tclib/corveltemperaturecontrolinterface.h"

#include "tclib/portsearch.h"
#include "tclib/serialport.h"
#include "tclib/tcclock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kBaudrate = 38400;

// One exchange: write the frame, wait, then collect until the line has been
// silent for 200 ms; an empty collection is repeated up to ten times.
constexpr auto kReplyWait = 100ms;
constexpr auto kPollInterval = 10ms;
constexpr int kSilencePolls = 20;
// The silence that ends a reply, measured on the clock: pauses that last
// longer than asked (a loaded machine) must not stretch a reply's collection
// towards the flood bound below.
constexpr auto kSilence = kSilencePolls * kPollInterval;
constexpr auto kRetryPause = 200ms;
constexpr int kRetries = 10;
// No reply of the controller comes near these bounds: a collection that
// reaches either of them is a flooded line, not a reply.
constexpr auto kMaxCollectionTime = 1s;
constexpr std::size_t kMaxReplyBytes = 256;

// Exchanges without an answer in a row after which the controller counts as gone.
constexpr int kMaxFailedExchanges = 3;
// The sanity check runs on the controller logic's timer and must not hold it
// up: the whole check ends within kSanityCheckBound, and each of its
// exchanges gives up after kSanityExchangeBound, so that the three resets of
// an error still fit behind an answered status.
constexpr auto kSanityCheckBound = 3s;
constexpr auto kSanityExchangeBound = 800ms;
// An exchange that gave up at such a bound may still get its reply: until
// this long afterwards, whatever arrives is dropped before the next command
// goes out, so that the late reply never answers another command.
constexpr auto kLateReplyWindow = 1s;

// The temperatures the controller can hold; a set-point outside is refused
// and a reading outside is no reading.
constexpr double kMinCelsius = -40.0;
constexpr double kMaxCelsius = 150.0;

constexpr int kOpenAttempts = 3;
constexpr auto kOpenPause = 200ms;
constexpr int kResetAttempts = 3;
constexpr auto kResetPause = 50ms;

// The read command carries channel + 50 (temperature) or channel + 40
// (set-point) without padding, so only channels 0 to 9 can be told apart.
constexpr int kTemperatureChannelBase = 50;
constexpr int kSetPointChannelBase = 40;
constexpr int kReadableChannels = 10;
// The set command carries the channel as two decimal digits.
constexpr int kSettableChannels = 100;

// Reply fields: position and length, counted after the echo.
struct Field_t {
    std::size_t position;
    std::size_t length;
};
constexpr Field_t kTemperatureField{3, 4};
constexpr Field_t kActiveField{7, 2};
constexpr Field_t kErrorField{4, 1};
constexpr Field_t kStateField{5, 1};

constexpr long kControlActiveBit = 8;

std::string checksumOf(const std::string &text) {
    unsigned sum = 0;
    for (const unsigned char byte : text) {
        sum += byte;
    }
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
    return digits;
}

std::string frameOf(const std::string &command) {
    return command + checksumOf(command) + '\r';
}

std::string readFrame(int channel, int base) {
    return frameOf("YT?" + std::to_string(channel + base));
}

bool isReadableChannel(int channel) {
    return channel >= 0 && channel < kReadableChannels;
}

bool isHoldableTemperature(double celsius) {
    // Written so that a value that is not a number is refused as well.
    return celsius >= kMinCelsius && celsius <= kMaxCelsius;
}

// The set command: channel, the set-point in tenths of a degree truncated
// toward zero as a 16-bit two's-complement number, and the control state.
// False (nothing to send) for a channel the frame cannot carry or a
// temperature the controller cannot hold.
bool setFrame(int channel, double temperature, bool active, std::string &frame) {
    if (channel < 0 || channel >= kSettableChannels || !isHoldableTemperature(temperature)) {
        return false;
    }
    const long tenths = static_cast<long>(std::trunc(temperature * 10.0));
    const unsigned long code = static_cast<unsigned long>(tenths & 0xFFFFL);
    char command[32];
    std::snprintf(command, sizeof command, "YTt%02d%04lX%s", channel, code, active ? "01" : "00");
    frame = frameOf(command);
    return true;
}

// The text of a reply field; false when the reply ends inside the field or
// the field holds anything but hexadecimal digits.
bool hexField(const std::string &reply, Field_t field, std::string &text) {
    if (reply.size() < field.position + field.length) {
        return false;
    }
    for (std::size_t i = 0; i < field.length; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(reply[field.position + i])) == 0) {
            return false;
        }
    }
    text = reply.substr(field.position, field.length);
    return true;
}

// Replies the operations can read: the fields they read are there, in
// hexadecimal digits. A reply that ends early or holds other characters
// there is no answer.
bool isTemperatureReply(const std::string &reply) {
    std::string text;
    return hexField(reply, kTemperatureField, text);
}

bool isSetPointReply(const std::string &reply) {
    std::string text;
    return hexField(reply, kTemperatureField, text) && hexField(reply, kActiveField, text);
}

bool isStatusReply(const std::string &reply) {
    std::string text;
    return hexField(reply, kErrorField, text) && hexField(reply, kStateField, text);
}

// Whether `reply` answers `frame`'s command: it starts with "YT" and the
// command's letter.
bool answersCommand(const std::string &reply, const std::string &frame) {
    return reply.size() >= 3 && frame.size() >= 3 && reply.compare(0, 2, "YT") == 0 && reply[2] == frame[2];
}

// Sleeps for `pause`, cut short at `until`.
void pauseUntil(corvel::Clock &clock, corvel::Clock::Duration pause, corvel::Clock::TimePoint until) {
    const auto now = clock.now();
    if (now < until) {
        clock.sleepFor(std::min<corvel::Clock::Duration>(pause, until - now));
    }
}

void configureLine(corvel::SerialPort &port) {
    port.setBaudrate(kBaudrate);
    port.setBytesize(serial::eightbits);
    port.setParity(serial::parity_none);
    port.setStopbits(serial::stopbits_one);
}

} // namespace

CorvelTemperatureControlInterface *CorvelTemperatureControlInterface::getInterface() {
    const std::string portName = getSerial();
    if (portName.empty()) {
        return nullptr;
    }
    try {
        return new CorvelTemperatureControlInterface(portName);
    } catch (const std::exception &) {
        return nullptr;
    }
}

std::string CorvelTemperatureControlInterface::getSerial() {
    try {
        const std::string prefix = corvel::descriptionPrefix();
        for (const serial::PortInfo &info : corvel::listSerialPorts()) {
            if (info.description.size() >= prefix.size() && info.description.compare(0, prefix.size(), prefix) == 0) {
                return info.port;
            }
        }
    } catch (const std::exception &) {
        // A port listing that fails finds no controller.
    }
    return "";
}

CorvelTemperatureControlInterface::CorvelTemperatureControlInterface(std::string portName)
    : port(corvel::createSerialPort()), connected(false), failedExchanges(0),
      callDeadline(corvel::Clock::TimePoint::max()), lateReplyUntil(corvel::Clock::TimePoint::min()) {
    port->setPort(portName);
}

CorvelTemperatureControlInterface::CorvelTemperatureControlInterface(const CorvelTemperatureControlInterface &other)
    : port(corvel::createSerialPort()), connected(false), failedExchanges(0),
      callDeadline(corvel::Clock::TimePoint::max()), lateReplyUntil(corvel::Clock::TimePoint::min()) {
    try {
        port->setPort(other.port->getPort());
        if (other.connected) {
            configureLine(*port);
            port->open();
            connected = port->isOpen();
        }
    } catch (const std::exception &) {
        connected = false;
    }
}

CorvelTemperatureControlInterface &
CorvelTemperatureControlInterface::operator=(const CorvelTemperatureControlInterface &other) {
    if (this != &other) {
        CorvelTemperatureControlInterface copy(other);
        std::swap(port, copy.port);
        std::swap(connected, copy.connected);
        std::swap(failedExchanges, copy.failedExchanges);
        std::swap(lateReplyUntil, copy.lateReplyUntil);
    }
    return *this;
}

CorvelTemperatureControlInterface::~CorvelTemperatureControlInterface() = default;

bool CorvelTemperatureControlInterface::connect() {
    if (connected) {
        return true;
    }
    try {
        configureLine(*port);
        for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
            try {
                port->open();
                if (port->isOpen()) {
                    break;
                }
            } catch (const serial::IOException &) {
                corvel::activeClock().sleepFor(kOpenPause);
            }
        }
        if (!port->isOpen()) {
            return false;
        }
    } catch (const std::exception &) {
        // An empty port name or a port left open: another attempt changes nothing.
        return false;
    }
    connected = true;
    failedExchanges = 0;
    lateReplyUntil = corvel::Clock::TimePoint::min();
    std::string frame;
    if (getStatus(frame).empty()) {
        handleDisconnection();
    }
    return connected;
}

void CorvelTemperatureControlInterface::disconnect() {
    if (connected) {
        handleDisconnection();
    }
}

bool CorvelTemperatureControlInterface::isConnected() const {
    return connected;
}

bool CorvelTemperatureControlInterface::getTemperature(int channel, double &temperature) {
    if (!isReadableChannel(channel)) {
        return false;
    }
    const std::string reply = manageTxRx(readFrame(channel, kTemperatureChannelBase), isTemperatureReply);
    std::string field;
    if (!hexField(reply, kTemperatureField, field)) {
        return false;
    }
    const double celsius = hexStringToDouble(field, true) / 10.0;
    if (!isHoldableTemperature(celsius)) {
        return false;
    }
    temperature = celsius;
    return true;
}

bool CorvelTemperatureControlInterface::getSetTemperature(int channel, bool &active, double &setTemperature) {
    if (!isReadableChannel(channel)) {
        return false;
    }
    const std::string reply = manageTxRx(readFrame(channel, kSetPointChannelBase), isSetPointReply);
    std::string setPointText;
    std::string activeText;
    if (!hexField(reply, kTemperatureField, setPointText) || !hexField(reply, kActiveField, activeText)) {
        return false;
    }
    const double celsius = hexStringToDouble(setPointText, true) / 10.0;
    if (!isHoldableTemperature(celsius)) {
        return false;
    }
    setTemperature = celsius;
    active = hexStringToInt(activeText, false) == 1;
    return true;
}

void CorvelTemperatureControlInterface::setTemperature(int channel, double temperature, bool active) {
    std::string frame;
    if (setFrame(channel, temperature, active, frame)) {
        manageTxRx(frame);
    }
}

bool CorvelTemperatureControlInterface::isControlActive() {
    std::string frame;
    const std::string reply = getStatus(frame);
    std::string state;
    if (!hexField(reply, kStateField, state)) {
        return false;
    }
    return (hexStringToInt(state, false) & kControlActiveBit) != 0;
}

bool CorvelTemperatureControlInterface::sanityCheck(int channel, bool active, double setTemperature) {
    if (!connected) {
        return false;
    }
    callDeadline = corvel::activeClock().now() + kSanityCheckBound;
    const bool sane = checkSanity(channel, active, setTemperature);
    callDeadline = corvel::Clock::TimePoint::max();
    return sane;
}

bool CorvelTemperatureControlInterface::checkSanity(int channel, bool active, double setTemperature) {
    std::string frame;
    const std::string reply = getStatus(frame);
    std::string errorText;
    std::string stateText;
    if (!hexField(reply, kErrorField, errorText) || !hexField(reply, kStateField, stateText)) {
        return false;
    }
    const long error = hexStringToInt(errorText, false);
    const long state = hexStringToInt(stateText, false);

    if (error == 1 || error == 6) {
        bool cleared = false;
        for (int attempt = 0; attempt < kResetAttempts && !cleared; ++attempt) {
            pauseUntil(corvel::activeClock(), kResetPause, callDeadline);
            cleared = resetError();
        }
        if (!cleared) {
            return false;
        }
    } else if (error != 0) {
        return false;
    }

    const bool controllerActive = (state & kControlActiveBit) != 0;
    if (controllerActive != active) {
        std::string setCommand;
        if (!setFrame(channel, setTemperature, active, setCommand)) {
            return false;
        }
        manageTxRx(setCommand);
    }
    return true;
}

void CorvelTemperatureControlInterface::saveStateDefault() {
    manageTxRx(frameOf("YTd"));
}

std::string CorvelTemperatureControlInterface::checksum(std::string text) {
    return checksumOf(text);
}

std::string CorvelTemperatureControlInterface::convert(const std::string &bytes) {
    std::string dump;
    dump.reserve(bytes.size() * 3);
    for (const unsigned char byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        dump += digits;
    }
    return dump;
}

std::string CorvelTemperatureControlInterface::getStatus(std::string &frame) {
    frame = frameOf("YTs");
    return manageTxRx(frame, isStatusReply);
}

void CorvelTemperatureControlInterface::handleDisconnection() {
    connected = false;
    if (!port) {
        return;
    }
    try {
        if (port->isOpen()) {
            port->close();
        }
    } catch (const std::exception &) {
        // The port is given up either way.
    }
}

double CorvelTemperatureControlInterface::hexStringToDouble(std::string text, bool isSigned) {
    return static_cast<double>(hexStringToInt(text, isSigned));
}

long CorvelTemperatureControlInterface::hexStringToInt(const std::string &text, bool isSigned) {
    if (text.empty()) {
        return 0;
    }
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(begin, &end, 16);
    if (end == begin || errno == ERANGE) {
        return 0;
    }
    const long low = static_cast<long>(value & 0xFFFFUL);
    return isSigned && low >= 0x8000L ? low - 0x10000L : low;
}

std::string CorvelTemperatureControlInterface::manageTxRx(const std::string &frame,
                                                          bool (*isUsable)(const std::string &reply)) {
    if (!connected) {
        return {};
    }
    corvel::Clock &clock = corvel::activeClock();
    auto until = callDeadline;
    if (until != corvel::Clock::TimePoint::max()) {
        until = std::min(until, clock.now() + kSanityExchangeBound);
    }
    drainLateReply(until);
    writeData(frame);
    // A collection that is another command's reply (come too late for its
    // own exchange) is dropped, and the exchange waits on for its own.
    auto collect = [&] {
        std::string collected = readData(until);
        const bool echo = collected.size() >= frame.size() && collected.compare(0, frame.size(), frame) == 0;
        return echo || answersCommand(collected, frame) ? collected : std::string();
    };
    pauseUntil(clock, kReplyWait, until);
    std::string reply = collect();
    for (int round = 0; round < kRetries && reply.empty() && clock.now() < until; ++round) {
        pauseUntil(clock, kRetryPause, until);
        reply = collect();
    }
    if (reply.empty() && connected && clock.now() >= until) {
        // Given up at the call's bound, not after every round: the
        // controller may still answer.
        lateReplyUntil = clock.now() + kLateReplyWindow;
    }
    // Controllers that echo send the frame back before their answer.
    if (reply.size() >= frame.size() && reply.compare(0, frame.size(), frame) == 0) {
        reply.erase(0, frame.size());
    }
    // Another command's reply (one that came too late for its own
    // exchange), or one cut short or corrupt, answers nothing.
    if (!reply.empty() && (!answersCommand(reply, frame) || (isUsable != nullptr && !isUsable(reply)))) {
        reply.clear();
    }
    if (!reply.empty()) {
        failedExchanges = 0;
    } else if (connected && ++failedExchanges >= kMaxFailedExchanges) {
        // A controller that has stopped answering is gone (switched off,
        // cable pulled at the adapter's far end): say so instead of failing
        // every later call after several seconds.
        handleDisconnection();
    }
    return reply;
}

void CorvelTemperatureControlInterface::drainLateReply(corvel::Clock::TimePoint until) {
    corvel::Clock &clock = corvel::activeClock();
    // Within a bounded call (the sanity check) the wait would take the time
    // its own exchanges need: there a late reply is only dropped when it
    // comes (another command's), and the wait is left to the next call.
    if (!connected || clock.now() >= lateReplyUntil || until != corvel::Clock::TimePoint::max()) {
        return;
    }
    const auto end = lateReplyUntil;
    lateReplyUntil = corvel::Clock::TimePoint::min();
    try {
        // Bytes that come are dropped as they come; the wait ends at the
        // window's end, or once the late reply has been followed by the
        // silence that ends a reply.
        bool arrived = false;
        auto lastArrival = clock.now();
        while (clock.now() < end && !(arrived && clock.now() - lastArrival >= kSilence)) {
            const std::size_t waiting = port->available();
            if (waiting > 0) {
                port->read(waiting);
                arrived = true;
                lastArrival = clock.now();
            }
            pauseUntil(clock, kPollInterval, end);
        }
    } catch (const std::exception &) {
        handleDisconnection();
    }
}

std::string CorvelTemperatureControlInterface::readData() {
    return readData(corvel::Clock::TimePoint::max());
}

std::string CorvelTemperatureControlInterface::readData(corvel::Clock::TimePoint until) {
    if (!connected) {
        return {};
    }
    corvel::Clock &clock = corvel::activeClock();
    try {
        const auto start = clock.now();
        if (start >= until) {
            return {};
        }
        std::size_t waiting = port->available();
        for (int poll = 0; waiting == 0 && poll < kSilencePolls && clock.now() < until; ++poll) {
            pauseUntil(clock, kPollInterval, until);
            waiting = port->available();
        }
        if (waiting == 0) {
            return {};
        }

        std::string reply;
        bool flooded = false;
        bool late = false;
        // The collection's bound counts from its first byte, not from the
        // wait for it.
        const auto collectionStart = clock.now();
        auto lastArrival = collectionStart;
        for (;;) {
            if (waiting > 0) {
                if (reply.size() + waiting > kMaxReplyBytes) {
                    flooded = true;
                    break;
                }
                reply += port->read(waiting);
                lastArrival = clock.now();
            } else if (clock.now() - lastArrival >= kSilence) {
                break;
            }
            if (clock.now() - collectionStart >= kMaxCollectionTime) {
                flooded = true;
                break;
            }
            if (clock.now() >= until) {
                late = true;
                break;
            }
            pauseUntil(clock, kPollInterval, until);
            waiting = port->available();
        }
        port->flushInput();
        if (flooded) {
            // A controller that does not fall silent cannot be talked to.
            handleDisconnection();
            return {};
        }
        // A reply still coming in when the time is up may be cut short.
        return late ? std::string() : reply;
    } catch (const std::exception &) {
        handleDisconnection();
        return {};
    }
}

bool CorvelTemperatureControlInterface::resetError() {
    return !manageTxRx(frameOf("YTr")).empty();
}

void CorvelTemperatureControlInterface::writeData(const std::string &frame) {
    if (!connected) {
        return;
    }
    try {
        // Input left over from an exchange that had given up (a reply that
        // came too late) must not be taken for the answer to this frame.
        port->flushInput();
        port->flushOutput();
        // A frame that does not go out whole (the write timed out) is a failed write.
        if (port->write(frame) != frame.size()) {
            handleDisconnection();
        }
    } catch (const std::exception &) {
        handleDisconnection();
    }
}
