#ifndef VX4_BENCH_ANALYSIS_DRIVENANALYSIS_H
#define VX4_BENCH_ANALYSIS_DRIVENANALYSIS_H

#include "acquisition/samplering.h"
#include "devicelib/measurement.h"

#include <algorithm>
#include <vector>

namespace vx4bench {

// Drives an analysis as its loop does, without the thread: applied rate,
// every current channel enabled, one chunk appended before each analyze.
template <typename Analysis> class Driven : public Analysis {
public:
    Driven(SampleRing &ring, double rate) : Analysis(nullptr, ring) {
        this->samplingRate = rate;
        this->initializeAnalysis();
        std::fill(this->channelEnabled.begin(), this->channelEnabled.end(), true);
        std::fill(this->currentScales.begin(), this->currentScales.end(), 1e-12);
        this->configureChannel(this->currentChannelsNum);
    }
    // Every current channel in a ±200 pA range, then reconfigured.
    void setPicoampereRanges() {
        this->currentRanges.assign(this->currentChannels, vx4cl::RangedMeasurement_t(-200, 200, 0.01, 1, "A"));
        this->configureChannel(this->currentChannelsNum);
    }
    // Ranges as the loop applies them; every channel is reset.
    void setRanges(const vx4cl::RangedMeasurement_t &voltage, const vx4cl::RangedMeasurement_t &current) {
        this->voltageRange = voltage;
        std::fill(this->currentRanges.begin(), this->currentRanges.end(), current);
        this->configureChannel(this->currentChannelsNum);
    }
    void process(const std::vector<double> &chunk) {
        this->frames.insert(this->frames.end(), chunk.begin(), chunk.end());
        this->analyze();
    }
};

} // namespace vx4bench

#endif
