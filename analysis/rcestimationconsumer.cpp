/*
 * Feeds buffered rows in batches to an estimation machine and turns each estimate into a signal.
 * analyze() describes the row format in a layout, lets the machine step through the batch and then
 * empties the buffer; the machine's state carries over, so a period may span batches. The two
 * concrete classes differ in their machine and in the type of their result signal.
 */
#include "analysis/rcestimationconsumer.h"

#include <cmath>

// The reference is bound before the derived class has constructed its machine, so this constructor
// may store it but must not call it.
RcEstimationConsumer::RcEstimationConsumer(RcEstimationMachine &machine, QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), machine(machine) {}

void RcEstimationConsumer::initializeAnalysis() {
    configureChannel(currentChannelsNum);
}

void RcEstimationConsumer::configureChannel(int channel) {
    configureWholeDevice(channel);
}

void RcEstimationConsumer::resetChannel(int) {
    frames.clear();
    // Sums and levels gathered under the old rate or range must not mix with new rows.
    machine.restart(currentChannels);
    batchRows = int(std::round(0.5 * samplingRate));
    currentSteps_.resize(currentChannels);
    for (size_t c = 0; c < currentChannels; ++c) {
        // A step of 0 means that the range is unknown and turns clipping detection off for the
        // channel.
        currentSteps_[c] = c < currentRanges.size() ? currentRanges[c].step : 0.0;
    }
}

void RcEstimationConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t rows = totalChannels == 0 ? 0 : frames.size() / totalChannels;
    if (rows == 0 || rows < size_t(batchRows)) {
        return;
    }
    // The layout only borrows pointers to this object's vectors, so it is built anew for each
    // batch and used under the lock.
    RcLayout_t layout;
    layout.stride = totalChannels;
    layout.firstCurrent = voltageChannels;
    layout.currents = currentChannels;
    layout.voltageScale = voltageScale;
    layout.currentScales = currentScales.data();
    layout.currentSteps = currentSteps_.size() >= currentChannels ? currentSteps_.data() : nullptr;
    layout.samplingRate = samplingRate;
    machine.step(layout, frames.data(), rows,
                 [this](const std::vector<double> &estimate, const std::vector<bool> &saturated) {
                     emitResult(estimate, saturated);
                     // Read after the result is emitted; one batch can hold several estimates,
                     // each with its own reading.
                     return continuous.load();
                 });
    frames.clear();
}

REstimationConsumer::REstimationConsumer(QObject *owner, SampleRing &ring)
    : RcEstimationConsumer(machine, owner, ring) {}

REstimationConsumer::~REstimationConsumer() {
    // Consumption has to end before `machine` is destroyed, because the base works through a
    // reference to it.
    onStopConsuming();
}

void REstimationConsumer::registerMetaTypes() {
    qRegisterMetaType<REstimationConsumer::Result_t>("REstimationConsumer::Result_t");
}

void REstimationConsumer::emitResult(const std::vector<double> &estimate, const std::vector<bool> &saturated) {
    // The record copies both vectors, which the machine goes on to reuse.
    emit result(Result_t{estimate, saturated});
}

CEstimationConsumer::CEstimationConsumer(QObject *owner, SampleRing &ring)
    : RcEstimationConsumer(machine, owner, ring) {}

CEstimationConsumer::~CEstimationConsumer() {
    onStopConsuming();
}

void CEstimationConsumer::registerMetaTypes() {
    qRegisterMetaType<CEstimationConsumer::Result_t>("CEstimationConsumer::Result_t");
}

void CEstimationConsumer::emitResult(const std::vector<double> &estimate, const std::vector<bool> &saturated) {
    emit result(Result_t{estimate, saturated});
}
