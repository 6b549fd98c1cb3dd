#ifndef VX4_ANALYSIS_RCESTIMATIONCONSUMER_H
#define VX4_ANALYSIS_RCESTIMATIONCONSUMER_H

#include "analysis/analysisconsumer.h"
#include "analysis/rcestimationmachines.h"

#include <QMetaType>

#include <atomic>
#include <vector>

// The part the two estimation consumers share: a whole-device analysis that
// waits for half a second of rows, runs its machine over them and empties
// the buffer. The machine lives on from batch to batch and starts learning
// again at every reset (thread start, reset, rate or range change).
class RcEstimationConsumer : public AnalysisConsumer {
public:
    // `machine` belongs to the derived class; used only by the thread.
    RcEstimationConsumer(RcEstimationMachine &machine, QObject *owner, SampleRing &ring);

    // GUI thread: after an estimate, go on measuring (true) or go idle. Read
    // once at the end of every estimate.
    virtual void setContinuous(bool on) { continuous = on; }

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

    // Emits the derived class's result signal with a copy of the estimate.
    virtual void emitResult(const std::vector<double> &estimate, const std::vector<bool> &saturated) = 0;

private:
    RcEstimationMachine &machine;
    std::atomic<bool> continuous{false};
    // Rows a batch needs: half a second of samples.
    int batchRows = 32000;
    // Per current channel, the step of its applied range (stateMutex).
    std::vector<double> currentSteps_;
};

// Resistance of every current channel from a three-level square wave,
// reported after 3 periods, in ohms (NaN where no valid estimate exists).
class REstimationConsumer : public RcEstimationConsumer {
    Q_OBJECT

public:
    struct Result_t {
        std::vector<double> values;
        // Per channel: the estimate came from clipped current (its value is NaN).
        std::vector<bool> saturated = {};
    };

    explicit REstimationConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~REstimationConsumer() override;

    static void registerMetaTypes();

signals:
    void result(REstimationConsumer::Result_t result);

protected:
    void emitResult(const std::vector<double> &estimate, const std::vector<bool> &saturated) override;

private:
    ResistanceMachine machine;
};

// Capacitance of every current channel from a triangular wave, reported
// after 10 periods, in farads (NaN where no valid estimate exists).
class CEstimationConsumer : public RcEstimationConsumer {
    Q_OBJECT

public:
    struct Result_t {
        std::vector<double> values;
        // Per channel: the estimate came from clipped current (its value is NaN).
        std::vector<bool> saturated = {};
    };

    explicit CEstimationConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~CEstimationConsumer() override;

    static void registerMetaTypes();

signals:
    void result(CEstimationConsumer::Result_t result);

protected:
    void emitResult(const std::vector<double> &estimate, const std::vector<bool> &saturated) override;

private:
    CapacitanceMachine machine;
};

Q_DECLARE_METATYPE(REstimationConsumer::Result_t)
Q_DECLARE_METATYPE(CEstimationConsumer::Result_t)

#endif
