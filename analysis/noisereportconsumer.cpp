/*
 * Reduces blocks of interleaved frames to one mean and one standard deviation per column. A reset
 * empties the frame buffer and derives the block length from the sampling rate; analyze() returns
 * without a result until that many rows are buffered, then reduces all of them, scales the columns
 * and emits one record. The vectors it writes by index are sized in initializeAnalysis(), which
 * therefore has to run before the first block.
 */
#include "analysis/noisereportconsumer.h"

#include <algorithm>
#include <cmath>

NoiseReportConsumer::NoiseReportConsumer(QObject *owner, SampleRing &ring) : AnalysisConsumer(owner, ring) {}

NoiseReportConsumer::~NoiseReportConsumer() {
    // Stopping here, not in the base destructor, means this class's members and its analyze()
    // override still exist until consumption has ended.
    onStopConsuming();
}

void NoiseReportConsumer::registerMetaTypes() {
    qRegisterMetaType<NoiseReportConsumer::Result_t>("NoiseReportConsumer::Result_t");
}

void NoiseReportConsumer::initializeAnalysis() {
    results.voltageMean.assign(voltageChannels, NAN);
    results.voltageStd.assign(voltageChannels, NAN);
    results.currentMean.assign(currentChannels, NAN);
    results.currentStd.assign(currentChannels, NAN);
    results.gpMean.assign(gpChannels, NAN);
    results.gpStd.assign(gpChannels, NAN);
    columnMeans.assign(totalChannels, 0.0);
    columnVariances.assign(totalChannels, 0.0);
    configureChannel(currentChannelsNum);
}

void NoiseReportConsumer::configureChannel(int channel) {
    configureWholeDevice(channel);
}

void NoiseReportConsumer::resetChannel(int) {
    frames.clear();
    // At 64000 samples per second this is 32000 rows.
    windowSamples = int(std::round(0.5 * samplingRate));
}

void NoiseReportConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t n = stride == 0 ? 0 : frames.size() / stride;
    // Without the n == 0 test, a windowSamples of 0 would let an empty buffer be reported as a
    // mean of 0.
    if (n == 0 || n < size_t(windowSamples)) {
        return;
    }
    // Two passes over the frames, row by row (the frames are interleaved):
    // the running mean of every column, then the running population variance
    // about it (the recurrences of GSL's gsl_stats_mean and
    // gsl_stats_variance_with_fixed_mean). The variance is never negative
    // and a constant column gives exactly 0.
    std::fill(columnMeans.begin(), columnMeans.end(), 0.0);
    std::fill(columnVariances.begin(), columnVariances.end(), 0.0);
    double *mean = columnMeans.data();
    double *variance = columnVariances.data();
    const double *row = frames.data();
    // For the values 1 and 3 the mean runs 1, then 1 + (3 - 1) / 2 = 2. Both squared deltas are 1,
    // so the variance and the deviation are 1.
    for (size_t i = 0; i < n; ++i, row += stride) {
        const double weight = 1.0 / double(i + 1);
        for (size_t k = 0; k < stride; ++k) {
            mean[k] += (row[k] - mean[k]) * weight;
        }
    }
    row = frames.data();
    for (size_t i = 0; i < n; ++i, row += stride) {
        const double weight = 1.0 / double(i + 1);
        for (size_t k = 0; k < stride; ++k) {
            const double delta = row[k] - mean[k];
            variance[k] += (delta * delta - variance[k]) * weight;
        }
    }
    auto reduce = [&](size_t column, double factor, double &m, double &std) {
        m = mean[column] * factor;
        // A negative scale flips the sign of the mean, but a deviation has to stay non-negative.
        std = std::sqrt(variance[column]) * std::fabs(factor);
    };
    // The column offsets rely on the frame order voltage, current, GP.
    for (size_t v = 0; v < voltageChannels; ++v) {
        reduce(v, voltageScale, results.voltageMean[v], results.voltageStd[v]);
    }
    for (size_t c = 0; c < currentChannels; ++c) {
        reduce(voltageChannels + c, currentScales[c], results.currentMean[c], results.currentStd[c]);
    }
    for (size_t g = 0; g < gpChannels; ++g) {
        reduce(voltageChannels + currentChannels + g, gpScales[g], results.gpMean[g], results.gpStd[g]);
    }
    frames.clear();
    emit result(results);
}
