#ifndef VX4_TESTS_SUPPORT_ROWNUMBERS_H
#define VX4_TESTS_SUPPORT_ROWNUMBERS_H

// The simulator's row counter read back from a raw recording: the device
// numbers its rows in current channels 0 and 1, which the recording keeps
// first, so the file tells every row that is missing or damaged.
#include "simulator/simamplifier.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx4test {

// A place in the file where the device's row numbers do not follow on: the
// first file row after it and the rows the numbers skip (-1: damaged rows,
// the count is unknown).
struct Disturbance_t {
    int64_t fileRow = 0;
    int64_t skippedRows = 0;
    // The device's number of the first row that is missing or damaged (-1:
    // unknown, the file's first row is damaged).
    int64_t firstMissing = -1;
};

// Rows whose number does not follow the previous one start a disturbance;
// damaged rows (number -1) extend it until the numbers follow on again.
inline std::vector<Disturbance_t> findDisturbances(const std::vector<int64_t> &numbers) {
    std::vector<Disturbance_t> found;
    bool open = false;
    for (size_t r = 1; r < numbers.size(); r++) {
        const int64_t previous = numbers[r - 1];
        const int64_t current = numbers[r];
        const bool numbered = previous >= 0 && current >= 0;
        if (numbered && current == previous + 1) {
            open = false;
        } else if (open) {
            found.back().skippedRows = -1;
        } else {
            found.push_back({int64_t(r), numbered ? current - previous - 1 : -1, previous >= 0 ? previous + 1 : -1});
            open = true;
        }
    }
    return found;
}

// The device's row number from the codes of the two numbered channels; -1
// for codes that carry no number.
inline int64_t rowNumberOf(const double (&codes)[2]) {
    const int64_t limit = int64_t(1) << vx4sim::SimAmplifier::rowCounterBits;
    int64_t number = 0;
    for (int k = 0; k < 2; k++) {
        const double code = std::round(codes[k]);
        if (!(std::fabs(codes[k] - code) < 1e-3) || code < 0 || code >= double(limit)) {
            return -1;
        }
        number += int64_t(code) << (k * vx4sim::SimAmplifier::rowCounterBits);
    }
    return number;
}

// The device's row number of every row of a raw file whose rows hold
// `width` floats, the two numbered channels first (their range steps in
// `steps`); -1 for a row that carries no number. `whole` tells whether the
// file holds whole rows.
inline std::vector<int64_t> readRowNumbers(const QString &path, int64_t width, const double (&steps)[2],
                                           bool *whole = nullptr) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    if (whole != nullptr) {
        *whole = file.isOpen() && bytes.size() % (width * 4) == 0;
    }
    const int64_t rows = bytes.size() / (width * 4);
    std::vector<int64_t> numbers(static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; r++) {
        double codes[2];
        for (int k = 0; k < 2; k++) {
            float value;
            std::memcpy(&value, bytes.constData() + (r * width + k) * 4, 4);
            codes[k] = double(value) / steps[k];
        }
        numbers[static_cast<size_t>(r)] = rowNumberOf(codes);
    }
    return numbers;
}

// The device's row numbers from the codes the two numbered channels' files
// hold (ABF files, one channel each); as many as the shorter file has rows.
inline std::vector<int64_t> rowNumbersOfCodes(const std::vector<int16_t> &low, const std::vector<int16_t> &high) {
    std::vector<int64_t> numbers(std::min(low.size(), high.size()));
    for (size_t r = 0; r < numbers.size(); r++) {
        const double codes[2] = {double(low[r]), double(high[r])};
        numbers[r] = rowNumberOf(codes);
    }
    return numbers;
}

} // namespace vx4test

#endif
