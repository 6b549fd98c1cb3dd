#ifndef VX4_TESTS_ACQUISITION_CONSUMERTESTSUPPORT_H
#define VX4_TESTS_ACQUISITION_CONSUMERTESTSUPPORT_H

#include "acquisition/datahook.h"
#include "acquisition/devicedataconsumer.h"
#include "tests/support/watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx4test {

// The smallest consumer: reads rows until asked to stop (or until it has
// read stopAfterRows rows, as a writer whose recording is complete).
class CountingConsumer : public DeviceDataConsumer {
public:
    explicit CountingConsumer(SampleRing &ring, uint64_t stopAfterRows = UINT64_MAX)
        : DeviceDataConsumer(nullptr, ring), stopAfterRows(stopAfterRows) {}
    ~CountingConsumer() override { onStopConsuming(); }

    // A run that ended by itself keeps its cursor and goes on from there.
    void onStartConsuming() override {
        if (dataHook == nullptr) {
            dataHook = createDataHook();
        }
        started += startConsumerThread() ? 1 : 0;
    }
    void onStopConsuming() override {
        stopConsumerThread();
        delete dataHook;
        dataHook = nullptr;
    }
    void onSamplingRateChanged(vx4cl::Measurement_t, vx4cl::Measurement_t) override {}
    void onVoltageRangeChanged(vx4cl::RangedMeasurement_t) override {}
    void onCurrentRangeChanged(vx4cl::RangedMeasurement_t, int) override {}
    void onGpRangeChanged(vx4cl::RangedMeasurement_t, int) override {}

    bool hasHook() const { return dataHook != nullptr; }

    int started = 0;
    std::chrono::milliseconds tailAfterFinish{0};
    std::atomic<int> runsClosed{0};
    std::atomic<uint64_t> rowsRead{0};

protected:
    void run() override {
        std::vector<double> rows;
        uint64_t count = 0;
        while (!isStopRequested()) {
            dataHook->read(rows, filteredData, 1, 0);
            count += rows.size() / totalChannels;
            rowsRead = count;
            if (count >= stopAfterRows) {
                requestStop();
            }
        }
        ++runsClosed;
        // Whatever the body still does after signalling (returning, Qt's
        // finished notification) must not make the next start a no-op. It
        // touches no member then: the consumer may be deleted.
        const std::chrono::milliseconds tail = tailAfterFinish;
        signalThreadFinished();
        std::this_thread::sleep_for(tail);
    }

private:
    const uint64_t stopAfterRows;
};

// Polls `condition` until it holds or a minute has passed (a bound for a
// hang, not a timing expectation).
inline bool eventually(const std::function<bool()> &condition) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

} // namespace vx4test

#endif
