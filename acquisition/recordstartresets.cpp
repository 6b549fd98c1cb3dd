#include "acquisition/recordstartresets.h"

#include <algorithm>
#include <utility>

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

void RecordStartResets::want(uint64_t question) {
    std::lock_guard<std::mutex> lock(mutex);
    wanted = true;
    wantedQuestion = question;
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
        // The newest request's row is the furthest: every recording still
        // storing was stopped by its click, at or before it.
        waitQuestion = wantedQuestion;
        waitSince = Clock::now();
        waker = wake;
    }
    if (waker) {
        waker();
    }
    return request;
}

bool RecordStartResets::pending(uint64_t &question, Clock::time_point &askedAt) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (answered >= requested) {
        return false;
    }
    question = waitQuestion;
    askedAt = waitSince;
    return true;
}

void RecordStartResets::served(uint64_t row) {
    std::lock_guard<std::mutex> lock(mutex);
    answer(row, true);
}

void RecordStartResets::answer(uint64_t row, bool reset) {
    answers[answersNoted % kept] = {requested, row, reset, vx4::activeClock().now()};
    ++answersNoted;
    answered = requested;
}

bool RecordStartResets::startRow(uint64_t request, uint64_t &row, bool *reset, vx4::Clock::TimePoint *at) const {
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
