#ifndef VX4_TESTS_PLATFORM_ABF_RECORDING_DRIVER_H
#define VX4_TESTS_PLATFORM_ABF_RECORDING_DRIVER_H

#include "platform/abf/abf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A channel's range as the recording writer sees it: value = code · step
// (+ min for general-purpose channels, whose codes are unsigned).
struct TestRange_t {
    double min = 0.0;
    double step = 1.0;
    std::string unit;
};

struct TestRecording_t {
    double samplingRateHz = 10000.0;
    int sweepSamples = 0; // 0: gap-free
    TestRange_t voltage;
    std::vector<TestRange_t> current; // C channels
    std::vector<TestRange_t> gp;      // G channels
    std::vector<bool> active;         // C + G flags; empty: every channel
};

// Drives ABF the way the ABF recording writer does for one file per active
// channel: the same call order, header values, blocks of at most 2048 rows,
// sweep table and tags. Rows are ring rows: the voltage code, C current codes,
// G general-purpose codes. Every result is checked: a false answer means some
// ABF operation failed.
class AbfRecordingDriver {
public:
    AbfRecordingDriver(TestRecording_t recording, std::string pathPattern); // pattern holds "%1"
    ~AbfRecordingDriver(); // deletes files still open without closing them, as the writer does

    bool open();  // one file per active channel; a failure closes those already opened
    bool begin(); // header layout of every open file
    bool write(const std::vector<std::int16_t> &rows); // one read of whole rows
    void markTag();
    void saveTag(const std::string &text);
    bool close();

    int rowValues() const { return 1 + static_cast<int>(rec_.current.size() + rec_.gp.size()); }
    std::string pathOf(int channel) const; // channel counted from 0 over C then G
    int openFiles() const;

private:
    bool layOut(ABF &abf, int channel);
    bool isActive(int channel) const;
    const TestRange_t &rangeOf(int channel) const;
    void recordSweepEnds();

    TestRecording_t rec_;
    std::string pattern_;
    std::vector<std::unique_ptr<ABF>> files_;
    std::vector<std::int16_t> buffer_;
    std::uint32_t dataBlock_ = 0;
    std::int64_t valuesWritten_ = 0;
    int rowsWritten_ = 0;
    int sweepIndex_ = 0;
    int sweepStart_ = 0;
    int tagCount_ = 0;
    bool tagPending_ = false;
    int emptyTagCounter_ = 1;
};

#endif
