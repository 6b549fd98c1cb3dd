/*
 * Polls a condition on the calling thread, delivering pending Qt events before each check.
 */
#include "tests/analysis/paneltestsupport.h"

#include <chrono>
#include <thread>

namespace vx4test {

bool processUntil(const std::function<bool()> &condition) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        QCoreApplication::processEvents();
        // Tested after the events, so what their handlers changed counts in this pass.
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

} // namespace vx4test
