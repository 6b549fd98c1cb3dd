#ifndef VX4_SIMULATOR_SIMTEMPERATURECONTROLLER_H
#define VX4_SIMULATOR_SIMTEMPERATURECONTROLLER_H

#include <serial.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx4sim {

// A simulated serial temperature controller on a pseudo-terminal. A client
// opens portName() like any serial port; a thread reads its frames from the
// other end, answers the six commands from the controller's state, and
// misbehaves on demand (for tests). Frames with a wrong checksum are counted
// and not answered. The thread sleeps on the terminal until a client writes
// (or the destructor or unplug() wakes it), so an idle controller costs no
// wake-ups; its other waits are bounded. The thread is named
// kThreadName. The pseudo-terminal is not listed by the operating system: a
// client's port search is given listing() instead.
class SimTemperatureController {
public:
    static constexpr int kChannels = 10;
    static constexpr const char *kDescription = "cor]v[el Temperature Controller (simulated)";
    static constexpr const char *kThreadName = "simTemperature";

    // Opens the pseudo-terminal (raw mode) and starts the thread; throws
    // std::runtime_error when no pseudo-terminal can be had.
    SimTemperatureController();
    ~SimTemperatureController();
    SimTemperatureController(const SimTemperatureController &) = delete;
    SimTemperatureController &operator=(const SimTemperatureController &) = delete;

    std::string portName() const { return portName_; }
    // What the operating system would list: the port with the controller's
    // description while plugged in, nothing after unplug().
    std::vector<serial::PortInfo> listing() const;

    // Controller state. Temperatures in degrees Celsius, held in tenths.
    void setTemperature(int channel, double celsius);
    void setSetPoint(int channel, double celsius, bool active);
    double setPoint(int channel) const;
    bool isActive(int channel) const;
    // While a channel's control is on, its temperature moves towards its
    // set-point at this many degrees per second of real time (0, the default:
    // it stays where it was set).
    void setSettlingRate(double celsiusPerSecond);
    // Error digit of the status reply: 0 none, 1 and 6 cleared by a reset.
    void setErrorCode(int code);
    int errorCode() const;
    int defaultSaves() const;
    // Every well-formed frame received, without its carriage return.
    std::vector<std::string> frames() const;
    int badFrames() const;

    // Misbehaviour.
    void setSilent(bool silent);
    void setReplyDelay(std::chrono::milliseconds delay);
    // Replies are written in pieces of `bytes` with `gap` between them (0: whole).
    void setChunks(std::size_t bytes, std::chrono::milliseconds gap);
    void setEcho(bool echo);
    // Every reply (after the echo) is cut after this many characters (0: whole).
    void setReplyLimit(std::size_t characters);
    // The fields of every reply are replaced by non-hexadecimal characters.
    void setFieldsCorrupt(bool corrupt);
    // The line is flooded with copies of a well-formed status reply.
    void setEndlessStream(bool endless);
    // Resets are not answered and the error stays.
    void setStickyError(bool sticky);
    // Closes the pseudo-terminal as if the cable were pulled; the port
    // disappears from listing() and cannot be opened again.
    void unplug();

private:
    struct Behaviour_t {
        bool silent = false;
        std::chrono::milliseconds delay{0};
        std::size_t chunkBytes = 0;
        std::chrono::milliseconds chunkGap{0};
        bool echo = false;
        std::size_t replyLimit = 0;
        bool corrupt = false;
        bool endless = false;
        bool sticky = false;
    };

    void run();
    void closeTerminal();
    void handleFrame(const std::string &frame);
    std::string answer(const std::string &command);
    void send(const std::string &bytes, const Behaviour_t &behaviour);
    bool writeAll(const std::string &bytes);
    // Sleeps for `duration`, or until the destructor wakes the thread.
    void pause(std::chrono::milliseconds duration);
    // Waits until `fd` (when not -1) is ready for `events`, the wake-up pipe
    // is written to, or `timeoutMs` (-1: no time-out) passed; true when `fd`
    // is ready.
    bool waitFor(int fd, short events, int timeoutMs);
    void wake();
    // Moves the controlled temperatures for the time since the last move;
    // under the lock.
    void settle();

    int masterFd_ = -1;
    int slaveFd_ = -1;
    // The thread's wake-up: a byte written to wakeWrite_ ends its wait on the
    // terminal (stop, unplug).
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string portName_;

    mutable std::mutex mutex_;
    std::condition_variable unplugged_;
    Behaviour_t behaviour_;
    std::array<int, kChannels> temperatures_{};
    std::array<int, kChannels> setPoints_{};
    std::array<bool, kChannels> active_{};
    int errorCode_ = 0;
    double settlingRate_ = 0.0;
    // Tenths of a degree moved but not yet applied.
    double settlingCarry_ = 0.0;
    std::chrono::steady_clock::time_point settled_ = std::chrono::steady_clock::now();
    int defaultSaves_ = 0;
    int badFrames_ = 0;
    bool plugged_ = true;
    bool unplugRequested_ = false;
    std::vector<std::string> frames_;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vx4sim

#endif
