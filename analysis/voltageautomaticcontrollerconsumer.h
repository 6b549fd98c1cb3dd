#ifndef VX4_ANALYSIS_VOLTAGEAUTOMATICCONTROLLERCONSUMER_H
#define VX4_ANALYSIS_VOLTAGEAUTOMATICCONTROLLERCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QMetaType>

#include <functional>
#include <mutex>
#include <vector>

// Counts, per current channel, the consecutive samples above a high and
// below a low threshold, and reports a channel whose count, before the new
// sample, exceeds that threshold's sample count: a channel is reported on
// its (samples + 2)-th consecutive sample beyond the threshold. After every
// configuration and every report of a channel the next resetSamples samples
// of that channel are skipped (the hold-off); a report touches only the
// reported channel's counters. A sample equal to a threshold is beyond
// neither; a threshold switched off is never crossed. No thread, no lock:
// the caller serialises.
class ThresholdWatch {
public:
    struct Settings_t {
        std::vector<double> high, low; // one threshold per channel
        bool highOn = false, lowOn = false;
        int highSamples = 0, lowSamples = 0, resetSamples = 0;
    };

    // Every counter to 0, so every channel starts with a hold-off.
    void configure(Settings_t settings);
    // Rows of `stride` values whose current channels start at
    // `firstCurrent`. A `selected` channel below the channel count is the only
    // one looked at; otherwise every channel is, one after the other, each
    // over all the rows.
    void step(const double *rows, size_t rowCount, size_t stride, size_t firstCurrent, int selected,
              const std::function<void(int channel, bool high)> &report);

    const Settings_t &settings() const { return settings_; }

private:
    void stepChannel(size_t c, const double *rows, size_t rowCount, size_t stride, size_t firstCurrent,
                     const std::function<void(int channel, bool high)> &report);

    Settings_t settings_;
    std::vector<int> holdOff_, above_, below_;
};

// Watches the current of one selected channel, or of every current channel,
// against a high and a low threshold, and reports a channel whose current
// stays beyond one longer than that threshold's duration; after a report the
// channel is left alone for the hold-off (the panel's restore time) so that
// the voltage the panel then applies can take effect.
//
// The GUI thread stages the selected channel, thresholds, their switches,
// durations and hold-off under a lock; the analysis thread takes them over
// before it processes the next chunk and reconfigures (every counter to 0, a
// hold-off on every channel). Starts as its panel shows: every channel, both
// thresholds off, 10 ms each, a hold-off of 100 ms.
class VoltageAutomaticControllerConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    struct Result_t {
        bool high = false;
        int channelIdx = 0;
    };

    explicit VoltageAutomaticControllerConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~VoltageAutomaticControllerConsumer() override;

    static void registerMetaTypes();
    // A threshold in the unit of a channel whose range has prefix `prefix`.
    static double thresholdIn(const vx4cl::Measurement_t &threshold, int prefix);

signals:
    void result(VoltageAutomaticControllerConsumer::Result_t result);

public slots:
    // A channel index not below the number of current channels means all.
    void onChannelChanged(int currentChannelIdx);
    void onHighThCurrentChanged(vx4cl::Measurement_t value);
    void onLowThCurrentChanged(vx4cl::Measurement_t value);
    // Switches a test on or off; off, its threshold is never crossed.
    void onHighThActive(bool on);
    void onLowThActive(bool on);
    void onHighThDurationChanged(vx4cl::Measurement_t value);
    void onLowThDurationChanged(vx4cl::Measurement_t value);
    void onResetTimeChanged(vx4cl::Measurement_t value);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    // What the GUI thread sets.
    struct Parameters_t {
        int selectedChannel = 0; // set to "all" by the constructor
        vx4cl::Measurement_t highCurrent{1e9, vx4cl::noPrefixIndex, "A"};
        vx4cl::Measurement_t lowCurrent{-1e9, vx4cl::noPrefixIndex, "A"};
        bool highOn = false, lowOn = false;
        double highDuration = 0.01, lowDuration = 0.01, resetTime = 0.1; // seconds
    };

    template <typename Change> void stage(Change change);
    // Analysis thread, stateMutex held: takes over what the GUI staged;
    // true when something changed.
    bool takeStaged();
    // stateMutex held: thresholds in each channel's unit and sample counts;
    // every counter to 0.
    void reconfigure();

    // Analysis thread.
    Parameters_t parameters;
    ThresholdWatch watch;

    std::mutex stagingMutex;
    Parameters_t staged;
    bool pending = false;
};

Q_DECLARE_METATYPE(VoltageAutomaticControllerConsumer::Result_t)

#endif
