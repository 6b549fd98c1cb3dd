#include "acquisition/recordstartresets.h"

#include "acquisition/devicerowmarks.h"

#include <algorithm>
#include <utility>

void RecordingEnd::stopped(uint64_t stopQuestion, uint64_t rows, std::chrono::nanoseconds time) {
    question.store(stopQuestion, std::memory_order_relaxed);
    sweepLength.store(rows, std::memory_order_relaxed);
    sweepNanos.store(int64_t(time.count()), std::memory_order_relaxed);
    stoppedAt.store(true, std::memory_order_release);
}

std::shared_ptr<RecordingEnd> RecordStartResets::enter() {
    auto end = std::make_shared<RecordingEnd>();
    std::lock_guard<std::mutex> lock(mutex);
    storing.erase(
        std::remove_if(storing.begin(), storing.end(), [](const Storing_t &entry) { return !entry.end->isStoring(); }),
        storing.end());
    storing.push_back({requested, end});
    return end;
}

void RecordStartResets::open() {
    std::lock_guard<std::mutex> lock(mutex);
    serving = true;
}

void RecordStartResets::close(uint64_t row) {
    std::lock_guard<std::mutex> lock(mutex);
    serving = false;
    wanted = false;
    if (answered < requested) {
        answer(row, false);
    }
}

void RecordStartResets::setWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex);
    wake = std::move(waker);
}

void RecordStartResets::want() {
    std::lock_guard<std::mutex> lock(mutex);
    wanted = true;
}

void RecordStartResets::dropWant() {
    std::lock_guard<std::mutex> lock(mutex);
    wanted = false;
}

uint64_t RecordStartResets::take() {
    std::function<void()> waker;
    uint64_t request = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const bool asked = wanted && serving;
        wanted = false;
        if (!asked) {
            return 0;
        }
        request = ++requested;
        // The newest request waits for every recording storing now: each
        // was stopped by its click, or before.
        requestWaits = std::any_of(storing.begin(), storing.end(), [](const Storing_t &entry) {
            return entry.end->isStoring() && entry.end->isStopped();
        });
        waitSince = Clock::now();
        waker = wake;
    }
    if (waker) {
        waker();
    }
    return request;
}

bool RecordStartResets::pending(Clock::time_point &askedAt) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (answered >= requested) {
        return false;
    }
    askedAt = waitSince;
    return true;
}

bool RecordStartResets::earlierEndsIn(uint64_t written, const DeviceRowMarks &marks, Clock::duration &bound) const {
    std::vector<std::shared_ptr<RecordingEnd>> earlier;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Storing_t &entry : storing) {
            if (entry.since < requested) {
                earlier.push_back(entry.end);
            }
        }
    }
    bound = longestWait;
    bool arrived = true;
    for (const std::shared_ptr<RecordingEnd> &end : earlier) {
        // A recording no stop ended (the writer's own end) is not waited for.
        if (!end->isStoring() || !end->isStopped()) {
            continue;
        }
        bound = std::max<Clock::duration>(bound, longestWait + end->sweepTime());
        uint64_t row = end->endRow();
        if (row == RecordingEnd::unknown) {
            // Its thread has not told its end yet: at most a sweep past the
            // device's row at its Stop.
            uint64_t stopRow = 0;
            const DeviceRowMarks::Answer_t answer = marks.answer(end->stopQuestion(), stopRow);
            if (answer == DeviceRowMarks::Pending) {
                arrived = false;
                continue;
            }
            row = answer == DeviceRowMarks::Measured ? stopRow + end->sweepRows() : 0;
        }
        arrived = arrived && written >= row;
    }
    return arrived;
}

void RecordStartResets::served(uint64_t row) {
    std::lock_guard<std::mutex> lock(mutex);
    answer(row, true);
}

void RecordStartResets::answer(uint64_t row, bool reset) {
    answers[answersNoted % kept] = {requested, row, reset, vx4::activeClock().now(), requestWaits};
    ++answersNoted;
    answered = requested;
}

bool RecordStartResets::startRow(uint64_t request, uint64_t &row, bool *reset, vx4::Clock::TimePoint *at,
                                 bool *waited) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (request > answered) {
        return false;
    }
    const std::size_t oldest = answersNoted - std::min(answersNoted, kept);
    const Answer_t *found = &answers[oldest % kept];
    for (std::size_t n = oldest; n < answersNoted; n++) {
        if (answers[n % kept].request >= request) {
            found = &answers[n % kept];
            break;
        }
    }
    row = found->row;
    if (reset != nullptr) {
        *reset = found->reset;
    }
    if (at != nullptr) {
        *at = found->at;
    }
    if (waited != nullptr) {
        *waited = found->waited;
    }
    return true;
}

uint64_t RecordStartResets::resetAfter(uint64_t from) const {
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t first = UINT64_MAX;
    for (std::size_t n = answersNoted - std::min(answersNoted, kept); n < answersNoted; n++) {
        const Answer_t &made = answers[n % kept];
        if (made.reset && made.row > from && made.row < first) {
            first = made.row;
        }
    }
    return first;
}
