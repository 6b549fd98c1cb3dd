/*
 * Turns the producer's marks into answers about where the stream stood at a given moment. note()
 * replaces the latest mark and settles the open questions whose moment it has reached; ask()
 * settles its question at once if the latest mark is late enough. answer() only reads under the
 * shared mutex and never blocks for a mark, so a caller that gets Pending has to ask for the
 * answer again.
 */
#include "acquisition/devicerowmarks.h"

void DeviceRowMarks::note(uint64_t row, Clock::time_point at, bool lost) {
    std::lock_guard<std::mutex> lock(mutex);
    latestLost = lost;
    Mark_t mark{row, at, true, {}};
    if (latest.known && latest.row == row) {
        mark.reached = latest.reached;
    } else {
        // Marks of row 100 at t1, 100 at t2 and 150 at t3 give the last one since t3, beforeRow
        // 100 and beforeAt t2.
        mark.reached = {at, latest.row, latest.at, latest.known && latest.row < row};
    }
    for (Question_t &question : questions) {
        // Number 0 is a slot not used yet; a measured question keeps its first answer.
        if (question.number == 0 || question.measured) {
            continue;
        }
        if (at < question.moment) {
            // Measured before the moment, noted after it: the nearer mark
            // before it.
            question.before = mark;
        } else {
            // The rows counted then were made by then at least: the device
            // had made no more at the moment. (A row between the two marks,
            // in proportion to time, fell below rows the device had made
            // when they arrived unevenly.)
            question.row = mark.row;
            question.reached = mark.reached;
            question.measured = true;
        }
    }
    latest = mark;
    notes++;
}

uint64_t DeviceRowMarks::latestRow(uint64_t &noted) const {
    std::lock_guard<std::mutex> lock(mutex);
    noted = notes;
    return latest.row;
}

bool DeviceRowMarks::latestMark(uint64_t &row, Clock::time_point &at, bool *lost) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (lost != nullptr) {
        *lost = latestLost;
    }
    row = latest.row;
    at = latest.at;
    return latest.known;
}

void DeviceRowMarks::expect() {
    std::lock_guard<std::mutex> lock(mutex);
    expected = true;
}

void DeviceRowMarks::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    // Questions and the notes count stay, so an open question can still be measured by a later
    // producer's mark.
    latest = Mark_t{};
    latestLost = false;
    expected = false;
}

uint64_t DeviceRowMarks::ask(Clock::time_point moment) {
    std::lock_guard<std::mutex> lock(mutex);
    // Numbers start at 1, leaving 0 for unused slots; question 9 overwrites question 1.
    Question_t &question = questions[++asked % questionsKept];
    question = Question_t{};
    question.number = asked;
    question.moment = moment;
    question.before = latest;
    question.awaited = expected || latest.known;
    if (latest.known && !(latest.at < moment)) {
        question.row = latest.row;
        question.reached = latest.reached;
        question.measured = true;
    }
    return asked;
}

DeviceRowMarks::Answer_t DeviceRowMarks::answer(uint64_t question, uint64_t &row) const {
    Reached_t reached;
    return answer(question, row, reached);
}

DeviceRowMarks::Answer_t DeviceRowMarks::answer(uint64_t question, uint64_t &row, Reached_t &reached) const {
    std::lock_guard<std::mutex> lock(mutex);
    const Question_t &asked = questions[question % questionsKept];
    if (asked.number != question) {
        row = latest.row;
        reached = latest.reached;
        return latest.known ? Measured : Unmeasured;
    }
    if (asked.measured) {
        row = asked.row;
        reached = asked.reached;
        return Measured;
    }
    reached = Reached_t{};
    row = asked.before.row;
    // Fixed when asked: a later expect() does not turn Unmeasured into Pending.
    return asked.awaited ? Pending : Unmeasured;
}
