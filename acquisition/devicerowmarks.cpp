#include "acquisition/devicerowmarks.h"

#include <algorithm>
#include <cmath>

void DeviceRowMarks::note(uint64_t row, Clock::time_point at) {
    std::lock_guard<std::mutex> lock(mutex);
    const Mark_t mark{row, at, true};
    for (Question_t &question : questions) {
        if (question.number == 0 || question.measured) {
            continue;
        }
        if (at < question.moment) {
            // Measured before the moment, noted after it: the nearer mark
            // before it.
            question.before = mark;
        } else {
            question.row = between(question.before, mark, question.moment);
            question.measured = true;
        }
    }
    latest = mark;
}

void DeviceRowMarks::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    latest = Mark_t{};
}

uint64_t DeviceRowMarks::ask(Clock::time_point moment) {
    std::lock_guard<std::mutex> lock(mutex);
    Question_t &question = questions[++asked % questionsKept];
    question = Question_t{};
    question.number = asked;
    question.moment = moment;
    question.before = latest;
    if (latest.known && !(latest.at < moment)) {
        question.row = latest.row;
        question.measured = true;
    }
    return asked;
}

DeviceRowMarks::Answer_t DeviceRowMarks::answer(uint64_t question, uint64_t &row) const {
    std::lock_guard<std::mutex> lock(mutex);
    const Question_t &asked = questions[question % questionsKept];
    if (asked.number != question) {
        row = latest.row;
        return latest.known ? Measured : Unmeasured;
    }
    if (asked.measured) {
        row = asked.row;
        return Measured;
    }
    row = asked.before.row;
    return asked.before.known ? Pending : Unmeasured;
}

uint64_t DeviceRowMarks::between(const Mark_t &before, const Mark_t &after, Clock::time_point moment) {
    if (!before.known || !(before.at < after.at)) {
        return after.row;
    }
    const double share = std::chrono::duration<double>(moment - before.at).count() /
                         std::chrono::duration<double>(after.at - before.at).count();
    const double rows = double(before.row) + (double(after.row) - double(before.row)) * std::clamp(share, 0.0, 1.0);
    const uint64_t low = std::min(before.row, after.row);
    const uint64_t high = std::max(before.row, after.row);
    return std::clamp<uint64_t>(uint64_t(std::llround(std::max(rows, 0.0))), low, high);
}
