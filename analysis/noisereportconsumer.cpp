#include "analysis/noisereportconsumer.h"

#include <gsl/gsl_statistics_double.h>

#include <cmath>

NoiseReportConsumer::NoiseReportConsumer(QObject *owner, SampleRing &ring) : AnalysisConsumer(owner, ring) {}

NoiseReportConsumer::~NoiseReportConsumer() {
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
    configureChannel(currentChannelsNum);
}

void NoiseReportConsumer::configureChannel(int channel) {
    configureWholeDevice(channel);
}

void NoiseReportConsumer::resetChannel(int) {
    frames.clear();
    windowSamples = int(std::round(0.5 * samplingRate));
}

void NoiseReportConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t n = stride == 0 ? 0 : frames.size() / stride;
    if (n == 0 || n < size_t(windowSamples)) {
        return;
    }
    // Two passes per channel: the mean, then the population variance about
    // it, which is never negative (a constant channel gives exactly 0).
    auto reduce = [&](size_t column, double factor, double &mean, double &std) {
        const double m = gsl_stats_mean(frames.data() + column, stride, n);
        const double variance = gsl_stats_variance_with_fixed_mean(frames.data() + column, stride, n, m);
        mean = m * factor;
        std = std::sqrt(variance) * std::fabs(factor);
    };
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
