/*
 * Works out the stream row at which a recording's files end, and lets a device reset wait until
 * earlier recordings have their rows. A recording's start gets a request number from take; the
 * producer asks pending and earlierEndsIn, reports the reset through served, and startRow then
 * gives the first row. Each RecordingEnd is shared between threads through atomics, while the
 * request counters, the storing list and the answers sit behind one mutex. Request numbers only
 * rise, so one answer settles all requests up to the newest.
 */
#include "acquisition/recordstartresets.h"

#include "acquisition/devicerowmarks.h"

#include <algorithm>
#include <utility>

void RecordingEnd::stopped(uint64_t stopQuestion, uint64_t heldAtStop, uint64_t rows, std::chrono::nanoseconds time) {
    question.store(stopQuestion, std::memory_order_relaxed);
    rowsAtStop.store(heldAtStop, std::memory_order_relaxed);
    sweepLength.store(rows, std::memory_order_relaxed);
    sweepNanos.store(int64_t(time.count()), std::memory_order_relaxed);
    // Comes last: once isWaitedFor sees this step, earlierEndsIn goes on to read the values stored
    // above.
    stage.reach(RecordingStage::Step_t::Stopped);
}

void RecordingEnd::cutAt(uint64_t row) {
    uint64_t now = cut.load(std::memory_order_relaxed);
    // Keeps the smallest row: with a cut at 500, 700 changes nothing and 300 lowers it. A failed
    // exchange reloads `now`, so a lower cut from another thread wins.
    while (row < now && !cut.compare_exchange_weak(now, row, std::memory_order_acq_rel)) {
    }
}

// Stop at 1200 with the sweep ending at 1500 gives 1500; with no sweep end told and 1000 rows a
// sweep, 2200. A cut at 1400 brings either down to 1400, and an unknown cut, the largest value,
// drops out of the minimum.
uint64_t RecordingEnd::endOf(uint64_t stopRow, uint64_t sweepEnd, uint64_t sweepRows, uint64_t emptyAt, uint64_t cut) {
    uint64_t end = sweepEnd != unknown ? std::max(stopRow, sweepEnd) : stopRow + sweepRows;
    if (emptyAt != unknown) {
        end = std::min(end, emptyAt);
    }
    return std::min(end, cut);
}

uint64_t RecordingEnd::endBefore(uint64_t cutRow) const {
    const uint64_t stopRow = stop.load(std::memory_order_acquire);
    if (stopRow == unknown) {
        return unknown;
    }
    return endOf(stopRow, sweepEnd.load(std::memory_order_acquire), sweepRows(), empty.load(std::memory_order_acquire),
                 cutRow);
}

uint64_t RecordingEnd::endRow() const {
    return endBefore(cutRow());
}

uint64_t RecordingEnd::uncutEndRow() const {
    return endBefore(unknown);
}

bool RecordingEnd::endIn(const DeviceRowMarks &marks, uint64_t &row) const {
    row = endRow();
    if (row != unknown) {
        return true;
    }
    uint64_t answered = 0;
    // The account has not told its Stop row yet, so the marks are asked; while they are pending,
    // `row` stays unknown.
    const DeviceRowMarks::Answer_t answer = marks.answer(stopQuestion(), answered);
    if (answer == DeviceRowMarks::Pending) {
        return false;
    }
    row = endOf(stopRowOf(answer, answered), sweepEnd.load(std::memory_order_acquire), sweepRows(),
                empty.load(std::memory_order_acquire), cutRow());
    return true;
}

uint64_t RecordingEnd::stopRowOf(DeviceRowMarks::Answer_t answer, uint64_t row) const {
    const uint64_t held = rowsAtStop.load(std::memory_order_relaxed);
    // With 900 rows held at the click, an answer of 850 becomes 900; an unmeasured one is ignored.
    return answer == DeviceRowMarks::Unmeasured ? held : std::max(row, held);
}

std::shared_ptr<RecordingEnd> RecordStartResets::enter() {
    auto end = std::make_shared<RecordingEnd>();
    std::lock_guard<std::mutex> lock(mutex);
    // Finished recordings leave the list only here, so its other readers must check the stage of
    // each entry.
    storing.erase(
        std::remove_if(storing.begin(), storing.end(), [](const Storing_t &entry) { return !entry.end->isStoring(); }),
        storing.end());
    // Entering after request 3 stores 3: request 4 waits for this recording, request 3 does not.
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
    // Answers what is still open, as startRow would otherwise keep returning false for it.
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

uint64_t RecordStartResets::take(bool *waits, bool *waitsForSweep) {
    std::function<void()> waker;
    uint64_t request = 0;
    if (waits != nullptr) {
        *waits = false;
    }
    if (waitsForSweep != nullptr) {
        *waitsForSweep = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        const bool asked = wanted && serving;
        // The want is used up even when no producer serves, so it cannot pass to a later
        // recording.
        wanted = false;
        if (!asked) {
            return 0;
        }
        // Counts from 1, which leaves 0 to mean "start at once".
        request = ++requested;
        // The newest request waits for every recording storing now that
        // began: each was stopped by its click, or before.
        requestWaits = false;
        for (const Storing_t &entry : storing) {
            if (entry.end->isWaitedFor()) {
                requestWaits = true;
                if (waitsForSweep != nullptr && entry.end->sweepRows() > 0) {
                    *waitsForSweep = true;
                }
            }
        }
        if (waits != nullptr) {
            *waits = requestWaits;
        }
        waitSince = Clock::now();
        waker = wake;
    }
    // Called on a copy after the lock is released, since a waker that called back into this class
    // would otherwise deadlock.
    if (waker) {
        waker();
    }
    return request;
}

bool RecordStartResets::withdraw(uint64_t request, RecordingEnd &end) {
    std::lock_guard<std::mutex> lock(mutex);
    if (request == 0 || request <= answered) {
        return false; // started at once, or its reset came
    }
    // `answered` stays as it is, so startRow keeps returning false for this request until a later
    // served or close covers it.
    withdrawn = std::max(withdrawn, request);
    end.withdraw();
    return true;
}

bool RecordStartResets::pending(Clock::time_point &askedAt) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Every request but the newest was stopped before the next was taken:
    // only the newest can still want its reset.
    if (answered >= requested || withdrawn >= requested) {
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
        // A recording no stop ended (the writer's own end), or one that
        // never began, is not waited for.
        if (!end->isWaitedFor()) {
            continue;
        }
        // The longest single wait counts, not the sum: sweeps of 2 s and 5 s give 15 s.
        bound = std::max<Clock::duration>(bound, longestWait + end->sweepTime());
        uint64_t row = 0;
        // endIn must run first, as it sets `row`. The end is exclusive: an end row of 1500 is
        // reached with 1500 rows written.
        arrived = end->endIn(marks, row) && arrived && written >= row;
    }
    return arrived;
}

void RecordStartResets::served(uint64_t row) {
    std::lock_guard<std::mutex> lock(mutex);
    // The recordings that stored before the newest request end here at the
    // latest: no row after the reset is theirs.
    for (const Storing_t &entry : storing) {
        if (entry.since < requested && !entry.end->isWithdrawn()) {
            entry.end->cutAt(row);
        }
    }
    answer(row, true);
}

// The caller holds the mutex. The 17th answer overwrites the first.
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
    // After 20 answers the oldest kept is number 4, counted from 0.
    const std::size_t oldest = answersNoted - std::min(answersNoted, kept);
    const Answer_t *found = &answers[oldest % kept];
    for (std::size_t n = oldest; n < answersNoted; n++) {
        // Answers lie in rising request order, so the first match is the one that settled it: with
        // answers for 2 and 5, request 3 gets that of 5.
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
