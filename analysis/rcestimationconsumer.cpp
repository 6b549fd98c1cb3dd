#include "analysis/rcestimationconsumer.h"

#include <cmath>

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
    machine.restart(currentChannels);
    batchRows = int(std::round(0.5 * samplingRate));
}

void RcEstimationConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t rows = totalChannels == 0 ? 0 : frames.size() / totalChannels;
    if (rows == 0 || rows < size_t(batchRows)) {
        return;
    }
    RcLayout_t layout;
    layout.stride = totalChannels;
    layout.firstCurrent = voltageChannels;
    layout.currents = currentChannels;
    layout.voltageScale = voltageScale;
    layout.currentScales = currentScales.data();
    layout.samplingRate = samplingRate;
    machine.step(layout, frames.data(), rows, [this](const std::vector<double> &estimate) {
        emitResult(estimate);
        return continuous.load();
    });
    frames.clear();
}

REstimationConsumer::REstimationConsumer(QObject *owner, SampleRing &ring)
    : RcEstimationConsumer(machine, owner, ring) {}

REstimationConsumer::~REstimationConsumer() {
    onStopConsuming();
}

void REstimationConsumer::registerMetaTypes() {
    qRegisterMetaType<REstimationConsumer::Result_t>("REstimationConsumer::Result_t");
}

void REstimationConsumer::emitResult(const std::vector<double> &estimate) {
    emit result(Result_t{estimate});
}

CEstimationConsumer::CEstimationConsumer(QObject *owner, SampleRing &ring)
    : RcEstimationConsumer(machine, owner, ring) {}

CEstimationConsumer::~CEstimationConsumer() {
    onStopConsuming();
}

void CEstimationConsumer::registerMetaTypes() {
    qRegisterMetaType<CEstimationConsumer::Result_t>("CEstimationConsumer::Result_t");
}

void CEstimationConsumer::emitResult(const std::vector<double> &estimate) {
    emit result(Result_t{estimate});
}
