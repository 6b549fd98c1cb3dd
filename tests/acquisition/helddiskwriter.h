#ifndef VX4_TESTS_ACQUISITION_HELDDISKWRITER_H
#define VX4_TESTS_ACQUISITION_HELDDISKWRITER_H

// A recording writer whose disk the test holds: every write of the writer's
// watched recordings waits while the disk is held, and goes through once the
// test lets it go. A recording that starts while another of the writer's
// still stores is not watched: its writes are not held.
#include "tests/support/recordingtestsupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx4test {

template <class Writer> class HeldDiskWriter : public ObservedWriter<Writer> {
public:
    // Held from the start unless `heldAtStart` is false (then hold() holds
    // it). With `stopLetsGo` a stop request lets a held write go.
    explicit HeldDiskWriter(SampleRing &ring, bool heldAtStart = true, bool stopLetsGo = false)
        : ObservedWriter<Writer>(ring), held(heldAtStart), stopLetsGo(stopLetsGo) {}
    ~HeldDiskWriter() override {
        release();
        this->onStopConsuming();
    }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Whether a write waits on the held disk now.
    bool writeWaiting() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }

protected:
    bool writeValues(::Recording &recording, int64_t offset, int64_t count) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The stop request is no event of this lock: it is looked at
            // every few milliseconds.
            while (held && !(stopLetsGo && recording.isStopRequested())) {
                waiting = true;
                changed.wait_for(lock, std::chrono::milliseconds(10));
            }
            waiting = false;
        }
        return ObservedWriter<Writer>::writeValues(recording, offset, count);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held;
    const bool stopLetsGo;
    bool waiting = false;
};

// Makes `call`, which must not wait for a held disk; should it wait after
// all, `letGo` lets the disk go after a minute, so that the test fails
// instead of hanging. Whether it had to.
inline bool neededLettingGo(const std::function<void()> &call, const std::function<void()> &letGo) {
    std::atomic<bool> returned{false};
    std::atomic<bool> letGone{false};
    std::thread guard([&] {
        for (int i = 0; i < 60000 && !returned; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!returned) {
            letGone = true;
            letGo();
        }
    });
    call();
    const bool waited = letGone.load();
    returned = true;
    guard.join();
    return waited;
}

} // namespace vx4test

#endif
