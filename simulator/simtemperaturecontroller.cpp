/*
 * Plays a serial temperature controller on the far end of a pseudo-terminal. One thread collects
 * bytes up to a carriage return, checks the frame's checksum, applies the command to the state and
 * writes the reply back, distorted by whatever misbehaviour is switched on. The public setters and
 * getters share that state with the thread through one mutex, while the terminal's master end
 * belongs to the thread alone from its start until it is joined. A pipe written by wake()
 * interrupts the thread's waits, so a flag must be set before the wake-up is sent.
 */
#include "simulator/simtemperaturecontroller.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vx4sim {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxFrameLength = 64;
constexpr auto kWriteDeadline = 1s;

// Negative durations become 0 because poll() takes a negative time-out as endless. Rounding down
// would turn a remaining 0.4 ms into 0 and make the waiting loops spin until their deadline.
int milliseconds(std::chrono::steady_clock::duration duration) {
    // Rounded up: a wait never ends before its time.
    return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(duration).count()));
}

// Low byte of the sum of all characters, as two upper-case hex digits: "YTs" adds up to 0x59 +
// 0x54 + 0x73 = 0x120 and gives "20".
std::string checksumOf(const std::string &text) {
    unsigned sum = 0;
    for (const unsigned char byte : text) {
        sum += byte;
    }
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
    return digits;
}

// Pads with zeros to `digits` but does not cut a wider value, so callers mask first: -5 & 0xFFFF
// prints as "FFFB" with four digits.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Rounds to the nearest tenth instead of truncating, so a product that lands just below a whole
// number is not one tenth short; 25.37 becomes 254.
int tenths(double celsius) {
    return static_cast<int>(std::lround(celsius * 10.0));
}

} // namespace

SimTemperatureController::SimTemperatureController() {
    char name[128] = {};
    if (openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // Raw mode turns off echo and line editing and passes the carriage return, which ends each
    // frame, through unchanged.
    termios settings{};
    tcgetattr(slaveFd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(slaveFd_, TCSANOW, &settings);
    // Non-blocking, so that a client that does not read cannot hold the thread inside write().
    fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    portName_ = name;
    int wake[2];
    if (::pipe(wake) != 0) {
        // The destructor does not run when the constructor throws, so the terminal is closed by
        // hand here.
        closeTerminal();
        throw std::runtime_error("no pipe");
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Non-blocking on both ends: waitFor() reads the pipe until it is empty, and wake() must not
    // hang on a full one.
    for (const int fd : wake) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Started last, because run() uses the descriptors set up above without a lock.
    thread_ = std::thread([this] { run(); });
    // Linux accepts at most 15 characters for a thread name; kThreadName has 14.
    pthread_setname_np(thread_.native_handle(), kThreadName);
}

SimTemperatureController::~SimTemperatureController() {
    // Set before the wake-up, so that the thread sees it when its wait ends. The descriptors are
    // closed only after the join, since the thread uses them until then.
    stop_ = true;
    wake();
    thread_.join();
    closeTerminal();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SimTemperatureController::wake() {
    const char byte = 0;
    // A full pipe already holds a wake-up.
    (void)!::write(wakeWrite_, &byte, 1);
}

bool SimTemperatureController::waitFor(int fd, short events, int timeoutMs) {
    pollfd descriptors[2] = {{wakeRead_, POLLIN, 0}, {fd, events, 0}};
    // Without a terminal to watch, only the wake-up pipe is polled.
    const nfds_t count = fd >= 0 ? 2 : 1;
    if (::poll(descriptors, count, timeoutMs) <= 0) {
        return false;
    }
    // Emptying the pipe uses up the wake-up, however many bytes it holds. The caller therefore has
    // to look at its flags again after every return, including a false one.
    if ((descriptors[0].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(wakeRead_, drained, sizeof drained) > 0) {
        }
    }
    return fd >= 0 && (descriptors[1].revents & events) != 0;
}

std::vector<serial::PortInfo> SimTemperatureController::listing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        return {};
    }
    serial::PortInfo info;
    info.port = portName_;
    info.description = kDescription;
    info.hardware_id = "USB VID:PID=0403:6001";
    return {info};
}

// A channel outside 0 to 9 makes at() throw std::out_of_range; the same holds for the other calls
// that take a channel.
void SimTemperatureController::setTemperature(int channel, double celsius) {
    std::lock_guard<std::mutex> lock(mutex_);
    temperatures_.at(channel) = tenths(celsius);
}

void SimTemperatureController::setSetPoint(int channel, double celsius, bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    setPoints_.at(channel) = tenths(celsius);
    active_.at(channel) = active;
}

double SimTemperatureController::setPoint(int channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return setPoints_.at(channel) / 10.0;
}

bool SimTemperatureController::isActive(int channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_.at(channel);
}

void SimTemperatureController::setSettlingRate(double celsiusPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Time passed so far is settled at the old rate before the new one takes over.
    settle();
    settlingRate_ = celsiusPerSecond;
}

void SimTemperatureController::settle() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - settled_).count();
    settled_ = now;
    // More than any gap of the controller's range is never needed.
    settlingCarry_ = std::min(settlingCarry_ + settlingRate_ * seconds * 10.0, 100000.0);
    const int step = static_cast<int>(settlingCarry_);
    if (step == 0) {
        return;
    }
    settlingCarry_ -= step;
    for (int channel = 0; channel < kChannels; ++channel) {
        if (!active_[channel]) {
            continue;
        }
        const int gap = setPoints_[channel] - temperatures_[channel];
        // Moves at most `step` either way and stops at the set-point: with a step of 3, a gap of
        // -10 moves by -3 and a gap of 2 by 2.
        temperatures_[channel] += std::max(-step, std::min(step, gap));
    }
}

void SimTemperatureController::setErrorCode(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorCode_ = code;
}

int SimTemperatureController::errorCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorCode_;
}

int SimTemperatureController::defaultSaves() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultSaves_;
}

std::vector<std::string> SimTemperatureController::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

int SimTemperatureController::badFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badFrames_;
}

void SimTemperatureController::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.silent = silent;
}

void SimTemperatureController::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.delay = delay;
}

void SimTemperatureController::setChunks(std::size_t bytes, std::chrono::milliseconds gap) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.chunkBytes = bytes;
    behaviour_.chunkGap = gap;
}

void SimTemperatureController::setEcho(bool echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.echo = echo;
}

void SimTemperatureController::setReplyLimit(std::size_t characters) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.replyLimit = characters;
}

void SimTemperatureController::setFieldsCorrupt(bool corrupt) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.corrupt = corrupt;
}

void SimTemperatureController::setEndlessStream(bool endless) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        behaviour_.endless = endless;
    }
    // The flood starts at once, not at the next frame.
    wake();
}

void SimTemperatureController::setStickyError(bool sticky) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_.sticky = sticky;
}

void SimTemperatureController::unplug() {
    // The wait releases this lock, which the thread needs to carry out the request. If the thread
    // is still busy with a reply after 5 s, the call returns anyway.
    std::unique_lock<std::mutex> lock(mutex_);
    unplugRequested_ = true;
    // The thread closes the terminal itself, between two polls of it.
    wake();
    unplugged_.wait_for(lock, 5s, [this] { return !plugged_; });
}

void SimTemperatureController::closeTerminal() {
    // The -1 marks keep a descriptor from being closed twice, as run() may already have closed the
    // master end.
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
    if (slaveFd_ >= 0) {
        ::close(slaveFd_);
        slaveFd_ = -1;
    }
}

void SimTemperatureController::run() {
    // Survives from one read to the next, so a frame may arrive in pieces, and one read may hold
    // several frames.
    std::string pending;
    while (!stop_) {
        bool endless = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The request flag is not reset; plugged_ is what limits the closing to one time.
            if (unplugRequested_ && plugged_) {
                // Closing the controller's end removes the port's node. The
                // other end stays open until destruction, so that the
                // terminal's number is not handed to another pseudo-terminal
                // (of this or another process) while the interface under test
                // may still try to open it.
                ::close(masterFd_);
                masterFd_ = -1;
                plugged_ = false;
                unplugged_.notify_all();
            }
            endless = behaviour_.endless;
        }
        if (masterFd_ < 0) {
            // Unplugged: nothing to answer until the destructor wakes it.
            waitFor(-1, 0, -1);
            continue;
        }
        if (endless) {
            // Whatever the line takes; a full buffer simply drops the rest.
            const std::string reply = answer("YTs");
            std::string flood;
            // A status reply has 9 characters, so each pass offers 72 bytes.
            for (int i = 0; i < 8; ++i) {
                flood += reply;
            }
            (void)!::write(masterFd_, flood.data(), flood.size());
        }
        // Asleep until a client writes, or a wake-up (stop, unplug, the
        // flood switched on or off); flooding, the line is filled every
        // millisecond.
        if (!waitFor(masterFd_, POLLIN, endless ? 1 : -1)) {
            continue;
        }
        char buffer[256];
        const ssize_t count = ::read(masterFd_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] == '\r') {
                handleFrame(pending);
                pending.clear();
            } else if (pending.size() < kMaxFrameLength) {
                pending += buffer[i];
            }
        }
    }
}

void SimTemperatureController::handleFrame(const std::string &frame) {
    Behaviour_t behaviour;
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Five characters are the least: "YT", a letter and two checksum digits. Testing the size
        // first keeps the subtractions below from wrapping around.
        const bool wellFormed = frame.size() >= 5 && frame.compare(0, 2, "YT") == 0 &&
                                checksumOf(frame.substr(0, frame.size() - 2)) == frame.substr(frame.size() - 2);
        if (!wellFormed) {
            ++badFrames_;
            return;
        }
        frames_.push_back(frame);
        // Copied so that the whole reply follows one set of options, and so that the lock is free
        // for answer(), which takes it itself, and during the delays.
        behaviour = behaviour_;
    }
    // The frame is recorded, but its command is not carried out: a set-point sent now is not
    // stored.
    if (behaviour.silent || behaviour.endless) {
        return;
    }
    reply = answer(frame.substr(0, frame.size() - 2));
    if (reply.empty()) {
        return;
    }
    if (behaviour.corrupt) {
        // Everything after the command letter except the checksum and the carriage return.
        for (std::size_t i = 3; i + 3 < reply.size(); ++i) {
            reply[i] = 'Z';
        }
    }
    // Cut before the echo is put in front, so the echo stays whole.
    if (behaviour.replyLimit > 0 && reply.size() > behaviour.replyLimit) {
        reply.resize(behaviour.replyLimit);
    }
    if (behaviour.echo) {
        reply = frame + '\r' + reply;
    }
    pause(behaviour.delay);
    send(reply, behaviour);
}

// The reply to one command (checksum and carriage return included), applied
// to the state; "" when the controller does not answer.
std::string SimTemperatureController::answer(const std::string &command) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string body;
    const char letter = command.size() >= 3 ? command[2] : '\0';
    const std::string fields = command.substr(command.size() >= 3 ? 3 : command.size());
    switch (letter) {
    case 's': {
        bool anyActive = false;
        for (const bool channelActive : active_) {
            anyActive = anyActive || channelActive;
        }
        // With error 6 and a channel active the body is "YTs068", which goes out as "YTs068BE".
        body = "YTs0" + hex(static_cast<unsigned>(errorCode_) & 0xFu, 1) + (anyActive ? "8" : "0");
        break;
    }
    case '?': {
        settle();
        const int code = std::atoi(fields.c_str());
        // Codes 50 to 59 read temperatures and 40 to 49 set-points with their on/off flag. Channel
        // 2 at 25.0 degrees answers code 52 with "00FA", which is 250 tenths.
        if (code >= 50 && code < 50 + kChannels) {
            body = "YT?" + hex(static_cast<unsigned>(temperatures_[code - 50]) & 0xFFFFu, 4);
        } else if (code >= 40 && code < 40 + kChannels) {
            body = "YT?" + hex(static_cast<unsigned>(setPoints_[code - 40]) & 0xFFFFu, 4) +
                   (active_[code - 40] ? "01" : "00");
        } else {
            return "";
        }
        break;
    }
    case 't': {
        // Two decimal digits of channel, four hex digits of tenths, two of on/off: "03017201" sets
        // channel 3 to 0x0172 = 370, or 37.0 degrees, and switches it on.
        if (fields.size() != 8) {
            return "";
        }
        const int channel = std::atoi(fields.substr(0, 2).c_str());
        if (channel < 0 || channel >= kChannels) {
            return "";
        }
        const auto value = static_cast<unsigned>(std::strtoul(fields.substr(2, 4).c_str(), nullptr, 16));
        // The 16-bit cast restores the sign: "FFCE" is -50, or -5.0 degrees.
        setPoints_[channel] = static_cast<std::int16_t>(value);
        active_[channel] = fields.substr(6, 2) == "01";
        body = "YTt0";
        break;
    }
    case 'r':
        if (behaviour_.sticky) {
            return "";
        }
        // Other error codes stay, though the reply is the same.
        if (errorCode_ == 1 || errorCode_ == 6) {
            errorCode_ = 0;
        }
        body = "YTr0";
        break;
    case 'd':
        ++defaultSaves_;
        body = "YTd0";
        break;
    default:
        return "";
    }
    return body + checksumOf(body) + '\r';
}

void SimTemperatureController::send(const std::string &bytes, const Behaviour_t &behaviour) {
    if (behaviour.chunkBytes == 0) {
        writeAll(bytes);
        return;
    }
    for (std::size_t offset = 0; offset < bytes.size() && !stop_; offset += behaviour.chunkBytes) {
        if (offset > 0) {
            pause(behaviour.chunkGap);
        }
        if (!writeAll(bytes.substr(offset, behaviour.chunkBytes))) {
            return;
        }
    }
}

bool SimTemperatureController::writeAll(const std::string &bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    std::size_t written = 0;
    // One deadline covers the whole text, so a client that stops reading holds the thread for
    // about a second at most. A write may take only part of the bytes; the loop continues from
    // there.
    while (written < bytes.size() && !stop_ && std::chrono::steady_clock::now() < deadline) {
        const ssize_t count = ::write(masterFd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            waitFor(masterFd_, POLLOUT, milliseconds(deadline - std::chrono::steady_clock::now()));
        }
    }
    return written == bytes.size();
}

void SimTemperatureController::pause(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // A wake-up meant for something else ends only one wait, and the loop sleeps on for the rest;
    // stop_ alone cuts the pause short.
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        waitFor(-1, 0, milliseconds(deadline - std::chrono::steady_clock::now()));
    }
}

} // namespace vx4sim
