#ifndef VX4_TESTS_ANALYSIS_ANALYSISTESTSUPPORT_H
#define VX4_TESTS_ANALYSIS_ANALYSISTESTSUPPORT_H

#include "acquisition/samplering.h"
#include "devicelib/measurement.h"
#include "tests/acquisition/consumertestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

namespace vx4test {

// Value of channel `column` (voltage, current, GP order) in row `row`, where
// `row` counts every row this writer stored.
using RowValue_t = std::function<double(uint64_t row, uint32_t column)>;

// Writes scripted rows into a test ring, the same values in both data sets,
// as the producer would.
class RingScript {
public:
    explicit RingScript(SampleRing &ring) : ring(ring) { ring.setStopped(false); }
    ~RingScript() { ring.setStopped(true); }

    void write(uint64_t count, const RowValue_t &value) {
        const uint32_t width = ring.channelCounts().total();
        SampleRing::Batch batch(ring);
        for (uint64_t i = 0; i < count; ++i, ++written) {
            SampleRing::WriteRow_t row = batch.row();
            for (uint32_t k = 0; k < width; ++k) {
                row.convertedA[k] = row.convertedB[k] = value(written, k);
                row.rawA[k] = row.rawB[k] = 0;
            }
            batch.commitRow();
        }
    }
    void write(uint64_t count, double constant) {
        write(count, [constant](uint64_t, uint32_t) { return constant; });
    }

    uint64_t rowsWritten() const { return written; }

private:
    SampleRing &ring;
    uint64_t written = 0;
};

// A sampling rate in hertz as the controls send it.
inline vx4cl::Measurement_t hertz(double value, int prefix = vx4cl::noPrefixIndex) {
    return vx4cl::Measurement_t(value, prefix, "Hz");
}

// An analysis that counts its passes (one per read) and its result()
// signals, for the tests to wait on.
template <typename Analysis> class CountingAnalysis : public Analysis {
public:
    explicit CountingAnalysis(SampleRing &ring) : Analysis(nullptr, ring) {
        QObject::connect(
            this, &Analysis::result, this, [this] { ++results; }, Qt::DirectConnection);
    }
    ~CountingAnalysis() override { this->onStopConsuming(); }

    std::atomic<int> passes{0};
    std::atomic<int> results{0};

    void waitForPasses(int count) {
        ASSERT_TRUE(eventually([&] { return passes >= count; }));
    }
    void waitForResults(int count) {
        ASSERT_TRUE(eventually([&] { return results >= count; }));
    }

protected:
    void analyze() override {
        Analysis::analyze();
        ++passes;
    }
};

} // namespace vx4test

#endif
