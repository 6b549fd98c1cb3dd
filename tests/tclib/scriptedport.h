#ifndef VX4_TESTS_TCLIB_SCRIPTEDPORT_H
#define VX4_TESTS_TCLIB_SCRIPTEDPORT_H

#include "tclib/serialport.h"
#include "tclib/tcclock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx4test {

// Virtual time for the temperature-controller interface: a pause advances
// the clock at once and is recorded. Active while alive.
class VirtualTcClock final : public corvel::Clock {
public:
    VirtualTcClock();
    ~VirtualTcClock() override;
    VirtualTcClock(const VirtualTcClock &) = delete;
    VirtualTcClock &operator=(const VirtualTcClock &) = delete;

    TimePoint now() const override { return origin_ + elapsed_; }
    void sleepFor(Duration duration) override;

    Duration elapsed() const { return elapsed_; }
    const std::vector<Duration> &pauses() const { return pauses_; }
    void clearPauses() { pauses_.clear(); }
    // Every later pause lasts `factor` times as long as asked, as the sleeps
    // of a loaded machine overrun (the asked length is recorded).
    void setOverrun(int factor) { overrun_ = factor; }

private:
    TimePoint origin_;
    Duration elapsed_{0};
    std::vector<Duration> pauses_;
    int overrun_ = 1;
};

// Bytes the controller sends, `after` the frame was written.
struct Arrival_t {
    std::chrono::milliseconds after;
    std::string bytes;
};
using Responder = std::function<std::vector<Arrival_t>(const std::string &frame)>;

// One port object made by the factory, as the test sees it.
struct PortRecord_t {
    std::string name;
    std::uint32_t baudrate = 9600;
    serial::bytesize_t bytesize = serial::eightbits;
    serial::parity_t parity = serial::parity_none;
    serial::stopbits_t stopbits = serial::stopbits_one;
    bool open = false;
    bool destroyed = false;
};

// A scripted serial line on virtual time: every frame written is handed to
// the responder, whose bytes become readable when the clock reaches them.
// Ports made by makePort() forward to the line; failures are injected here.
class ScriptedLine {
public:
    explicit ScriptedLine(VirtualTcClock &clock) : clock_(clock) {}

    std::unique_ptr<corvel::SerialPort> makePort();

    Responder responder;
    // The first `openFailures` opens throw serial::IOException.
    int openFailures = 0;
    // Every open throws std::invalid_argument (as for an empty port name).
    bool openRefused = false;
    bool writeThrows = false;
    // Writes time out before the first byte goes out.
    bool writesNothing = false;
    bool availableThrows = false;
    bool readThrows = false;

    // What happened, in order: "open", "close", "flushInput", "flushOutput",
    // and "write " followed by the frame.
    std::vector<std::string> events;
    std::vector<std::string> writes;
    std::size_t bytesRead = 0;
    std::vector<std::shared_ptr<PortRecord_t>> ports;

    void clearLog() {
        events.clear();
        writes.clear();
        bytesRead = 0;
    }
    // A quiet line without injected failures and an empty log; the
    // responder and the port records stay.
    void reset();

    // Called by the ports.
    void written(const std::string &data);
    std::size_t arrived();
    std::string take(std::size_t size);
    void discardArrived();

private:
    struct Pending_t {
        corvel::Clock::TimePoint due;
        std::string bytes;
    };
    VirtualTcClock &clock_;
    std::deque<Pending_t> pending_;
};

} // namespace vx4test

#endif
