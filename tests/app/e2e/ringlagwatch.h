#ifndef VX4_TESTS_APP_E2E_RINGLAGWATCH_H
#define VX4_TESTS_APP_E2E_RINGLAGWATCH_H

// How far the program's ring trails a device that numbers its rows (the
// simulator's row counter in current channels 0 and 1), told by the device's
// rows alone: a cursor of the test's own reads the ring's newest rows every
// few milliseconds on a thread of its own and decodes their numbers, and the
// device's count of the rows it made is read just after. A sample thus says
// which device rows the ring held by the time the device had made so many.
// A reset that waits for rows cannot come sooner than they are in the ring,
// so a case whose premise is a reset in time judges it by this.
//
// The cursor never waits (its stop flag stays set) and asks for the most
// rows a read may: it adds no wait of its own to the ring's readers.
#include "acquisition/datahook.h"
#include "acquisition/samplering.h"
#include "tests/support/rownumbers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx4test {

class RingLagWatch {
public:
    ~RingLagWatch() { stop(); }

    // Watches `watched` (its tables made for the device's rows) from now to
    // stop(); `deviceCount` gives the device's count of the rows it made.
    void watch(SampleRing &watched, std::function<int64_t()> deviceCount) {
        stop();
        deviceRow = std::move(deviceCount);
        cursor.reset(watched.createDataHook());
        cursor->setStopFlag(&neverWait);
        restart();
        running = true;
        sampler = std::thread([this] {
            std::vector<int16_t> codes;
            const uint32_t width = cursor->totalChannels;
            const uint32_t numbered = cursor->voltageChannels;
            while (running.load()) {
                cursor->readRaw(codes, false, 1, DataHook::maxRowsWanted);
                const size_t rows = width > 0 ? codes.size() / width : 0;
                if (rows > 0 && numbered + 1 < width) {
                    const int16_t *last = codes.data() + (rows - 1) * width + numbered;
                    const double lastCodes[2] = {double(last[0]), double(last[1])};
                    const int64_t number = rowNumberOf(lastCodes);
                    // Read after the ring's rows: the device had made at
                    // least this many when the ring held them.
                    const int64_t counted = deviceRow();
                    if (number >= 0) {
                        note(counted, number + 1);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    void stop() {
        running = false;
        if (sampler.joinable()) {
            sampler.join();
        }
        cursor.reset();
    }

    // The most device rows the ring trailed the device's count by since
    // watch() or restart().
    int64_t mostRows() const { return most.load(); }

    // The most of the device's rows the ring held, as far as the samples
    // tell, by the time the device had made `row` rows (0: none seen).
    int64_t heldBy(int64_t row) const {
        std::lock_guard<std::mutex> lock(samplesMutex);
        int64_t held = 0;
        for (const Sample_t &sample : samples) {
            if (sample.counted <= row) {
                held = std::max(held, sample.held);
            }
        }
        return held;
    }

    void restart() {
        most = 0;
        std::lock_guard<std::mutex> lock(samplesMutex);
        samples.clear();
    }

private:
    struct Sample_t {
        int64_t counted;
        int64_t held;
    };

    void note(int64_t counted, int64_t held) {
        const int64_t lag = std::max<int64_t>(0, counted - held);
        if (lag > most.load()) {
            most.store(lag);
        }
        std::lock_guard<std::mutex> lock(samplesMutex);
        if (samples.empty() || held > samples.back().held) {
            samples.push_back({counted, held});
        }
    }

    std::unique_ptr<DataHook> cursor;
    const std::atomic<bool> neverWait{true};
    std::function<int64_t()> deviceRow;
    std::atomic<int64_t> most{0};
    std::atomic<bool> running{false};
    mutable std::mutex samplesMutex;
    // Each sample that held more than those before it.
    std::vector<Sample_t> samples;
    std::thread sampler;
};

} // namespace vx4test

#endif
