/*
 * Moves the judged position that waitFor() checks. publish() notifies only when it reaches the
 * lowest row waited for; close() and wake() always notify.
 */
#include "acquisition/judgedrows.h"

void JudgedRows::open(uint64_t from) {
    std::lock_guard<std::mutex> lock(mutex);
    judging = true;
    judged = from;
}

void JudgedRows::close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        judging = false;
        nearestWait = UINT64_MAX;
    }
    condition.notify_all();
}

void JudgedRows::publish(uint64_t row) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (row <= judged) {
            return;
        }
        judged = row;
        if (judged < nearestWait) {
            return;
        }
        // With waits for 500 and 800, publishing 500 wakes both, and the second waiter sets 800
        // again. Left at 500, the value would make every later advance notify.
        nearestWait = UINT64_MAX;
    }
    condition.notify_all();
}

void JudgedRows::wake() {
    {
        // The waiter checks its stop condition under the lock: taken here,
        // a condition set before cannot be missed.
        std::lock_guard<std::mutex> lock(mutex);
        nearestWait = UINT64_MAX;
    }
    condition.notify_all();
}

int JudgedRows::waiting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waiters;
}

uint64_t JudgedRows::judgedRow() const {
    std::lock_guard<std::mutex> lock(mutex);
    return judged;
}
