/*
 * Simulates a serial line in memory, with virtual time in place of real waiting. A write on an
 * open port passes through the line to the responder, whose bytes are queued with a due time; they
 * become readable once a pause has moved the clock that far. Ports hold no data themselves: they
 * check the injected failures, then use the queue and logs of the line they share. The clock must
 * outlive the line, and the line its ports, since both are held by reference.
 */
#include "tests/tclib/scriptedport.h"

#include <algorithm>
#include <stdexcept>

namespace vx4test {

VirtualTcClock::VirtualTcClock() : origin_(std::chrono::steady_clock::now()) {
    corvel::setActiveClock(this);
}

// Leaves no active clock rather than restoring an earlier one, so the lifetimes of two clocks must
// not overlap.
VirtualTcClock::~VirtualTcClock() {
    corvel::setActiveClock(nullptr);
}

void VirtualTcClock::sleepFor(Duration duration) {
    // With an overrun of 3, a pause of 200 ms moves the time by 600 ms but is recorded as 200 ms.
    elapsed_ += duration * overrun_;
    pauses_.push_back(duration);
}

namespace {

class ScriptedPort final : public corvel::SerialPort {
public:
    ScriptedPort(ScriptedLine &line, std::shared_ptr<PortRecord_t> record) : line_(line), record_(std::move(record)) {}
    ~ScriptedPort() override {
        // Logs no "close" event, so a test can tell an explicit close from mere destruction. The
        // record is shared with the line and can still be read afterwards.
        record_->open = false;
        record_->destroyed = true;
    }

    void setPort(const std::string &port) override { record_->name = port; }
    std::string getPort() const override { return record_->name; }
    void setBaudrate(std::uint32_t baudrate) override { record_->baudrate = baudrate; }
    void setBytesize(serial::bytesize_t bytesize) override { record_->bytesize = bytesize; }
    void setParity(serial::parity_t parity) override { record_->parity = parity; }
    void setStopbits(serial::stopbits_t stopbits) override { record_->stopbits = stopbits; }

    void open() override {
        // Logged before the failure checks, so failed attempts count as events too.
        line_.events.push_back("open");
        // Checked first: a refused open does not use up one of the openFailures.
        if (line_.openRefused) {
            throw std::invalid_argument("Empty port is invalid.");
        }
        if (line_.openFailures > 0) {
            --line_.openFailures;
            throw serial::IOException(__FILE__, __LINE__, "cannot open");
        }
        record_->open = true;
    }
    bool isOpen() const override { return record_->open; }
    void close() override {
        line_.events.push_back("close");
        record_->open = false;
    }

    std::size_t available() override {
        if (line_.availableThrows) {
            throw serial::IOException(__FILE__, __LINE__, "device gone");
        }
        // A closed port reports 0 here, whereas read, write and the flushes throw.
        return record_->open ? line_.arrived() : 0;
    }
    std::string read(std::size_t size) override {
        requireOpen("read");
        if (line_.readThrows) {
            throw serial::IOException(__FILE__, __LINE__, "device gone");
        }
        return line_.take(size);
    }
    std::size_t write(const std::string &data) override {
        requireOpen("write");
        if (line_.writeThrows) {
            throw serial::SerialException("device reports readiness to write but returned no data");
        }
        // Returns before the line sees the frame: nothing is logged and the responder is not
        // called.
        if (line_.writesNothing) {
            return 0;
        }
        line_.written(data);
        return data.size();
    }
    void flushInput() override {
        requireOpen("flushInput");
        line_.events.push_back("flushInput");
        line_.discardArrived();
    }
    void flushOutput() override {
        requireOpen("flushOutput");
        line_.events.push_back("flushOutput");
    }

private:
    void requireOpen(const char *operation) const {
        if (!record_->open) {
            throw serial::PortNotOpenedException(operation);
        }
    }

    ScriptedLine &line_;
    std::shared_ptr<PortRecord_t> record_;
};

} // namespace

std::unique_ptr<corvel::SerialPort> ScriptedLine::makePort() {
    ports.push_back(std::make_shared<PortRecord_t>());
    return std::make_unique<ScriptedPort>(*this, ports.back());
}

void ScriptedLine::reset() {
    openFailures = 0;
    openRefused = false;
    writeThrows = false;
    writesNothing = false;
    availableThrows = false;
    readThrows = false;
    pending_.clear();
    clearLog();
}

void ScriptedLine::written(const std::string &data) {
    events.push_back("write " + data);
    writes.push_back(data);
    if (!responder) {
        return;
    }
    for (const Arrival_t &arrival : responder(data)) {
        pending_.push_back({clock_.now() + arrival.after, arrival.bytes});
    }
    // Keeps the queue ordered by due time, which arrived(), take() and discardArrived() rely on
    // when they look no further than the first piece not yet due. Stability keeps pieces due at
    // the same moment in the order they were queued.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending_t &a, const Pending_t &b) { return a.due < b.due; });
}

std::size_t ScriptedLine::arrived() {
    std::size_t count = 0;
    for (const Pending_t &piece : pending_) {
        if (piece.due > clock_.now()) {
            break;
        }
        count += piece.bytes.size();
    }
    return count;
}

std::string ScriptedLine::take(std::size_t size) {
    std::string data;
    // Returns fewer bytes than asked instead of waiting. With "AB" and "CDE" both due, take(4)
    // gives "ABCD" and leaves "E" at the front, still due.
    while (data.size() < size && !pending_.empty() && pending_.front().due <= clock_.now()) {
        Pending_t &piece = pending_.front();
        const std::size_t count = std::min(size - data.size(), piece.bytes.size());
        data += piece.bytes.substr(0, count);
        piece.bytes.erase(0, count);
        if (piece.bytes.empty()) {
            pending_.pop_front();
        }
    }
    bytesRead += data.size();
    return data;
}

void ScriptedLine::discardArrived() {
    // Pieces due later stay queued, so a late reply can still turn up after an input flush.
    while (!pending_.empty() && pending_.front().due <= clock_.now()) {
        pending_.pop_front();
    }
}

} // namespace vx4test
