/*
 * Runs a thread that waits for the time limit or for the destructor, which sets a flag, wakes the
 * thread and joins it; if the limit passes first, the whole process aborts.
 */
#ifndef VX4_TESTS_SUPPORT_WATCHDOG_H
#define VX4_TESTS_SUPPORT_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vx4test {

// Ends the process when a test hangs longer than any loaded machine needs.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!condition.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: test hung\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        condition.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // Declared last because the thread starts in the constructor and uses the members above, which
    // must exist by then.
    std::thread thread;
};

} // namespace vx4test

#endif
