#ifndef VX4_ANALYSIS_MEMBRANEMONITORCONSUMER_H
#define VX4_ANALYSIS_MEMBRANEMONITORCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QMetaType>

#include <functional>
#include <mutex>
#include <vector>

// Counts, per current channel, the consecutive samples above its upper and
// below its lower limit, and reports a channel whose count, before the new
// sample, exceeds minSamples: a channel is reported on its
// (minSamples + 2)-th consecutive sample beyond one limit. A report restarts
// every counter of every channel at -minSamples. A sample equal to a limit is
// not beyond it; an unwatched channel keeps its counters at 0. No thread, no
// lock: the caller serialises.
class CurrentLimitWatch {
public:
    // Limits in the unit of the values, one per channel; counters to 0.
    void configure(std::vector<double> lower, std::vector<double> upper, int minSamples);
    // Rows of `stride` values whose current channels start at
    // `firstCurrent`; `watched` has one flag per channel.
    void step(const double *rows, size_t rowCount, size_t stride, size_t firstCurrent, const std::vector<bool> &watched,
              const std::function<void(int channel)> &report);

    const std::vector<double> &lowerLimits() const { return lower_; }
    const std::vector<double> &upperLimits() const { return upper_; }
    int minSamples() const { return minSamples_; }

private:
    void restartCounters(int value);

    std::vector<double> lower_, upper_;
    std::vector<int> above_, below_;
    int minSamples_ = 0;
};

// Watches every current channel for a current that stays beyond a limit for
// longer than a minimum time (a ruptured membrane, a saturated input) and
// reports the channel; it goes on watching the channels still monitored. In
// saturation mode each channel's limits sit three range steps inside its
// current range; otherwise the user's limits apply to every channel.
//
// The GUI thread stages options and monitored flags under a lock; the
// analysis thread takes them over before it processes the next chunk (new
// options recompute the limits and restart the counters for that chunk). Starts with
// saturation mode and 1 ms, as its panel shows.
class MembraneMonitorConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    struct Options_t {
        bool switchOffOnSaturation = true;
        // min: lower limit, max: upper limit.
        vx4cl::RangedMeasurement_t currentLimits{0, 0, 0, vx4cl::noPrefixIndex, ""};
        vx4cl::Measurement_t minDuration{1, vx4cl::noPrefixIndex - 1, "s"};
    };
    struct Result_t {
        int channelIdx = 0;
    };

    explicit MembraneMonitorConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~MembraneMonitorConsumer() override;

    static void registerMetaTypes();
    // The limits of a channel whose range is `range`, in that range's unit.
    static void limitsFor(const Options_t &options, const vx4cl::RangedMeasurement_t &range, double &lower,
                          double &upper);

signals:
    void result(MembraneMonitorConsumer::Result_t result);

public slots:
    void onSetOptions(MembraneMonitorConsumer::Options_t options);
    void onChannelStatusChanged(int channelIdx, bool checked, bool enabled);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    // Analysis thread, stateMutex held: takes over what the GUI staged;
    // true when the options changed.
    bool takeStaged();
    // stateMutex held: limits and minSamples from the options, the ranges
    // and the rate; every counter to 0.
    void reconfigure();

    // Analysis thread.
    Options_t options;
    std::vector<bool> monitored;
    CurrentLimitWatch watch;

    std::mutex stagingMutex;
    Options_t stagedOptions;
    std::vector<bool> stagedMonitored;
    bool optionsPending = false;
};

Q_DECLARE_METATYPE(MembraneMonitorConsumer::Options_t)
Q_DECLARE_METATYPE(MembraneMonitorConsumer::Result_t)

#endif
