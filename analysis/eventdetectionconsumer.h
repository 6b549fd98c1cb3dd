#ifndef VX4_ANALYSIS_EVENTDETECTIONCONSUMER_H
#define VX4_ANALYSIS_EVENTDETECTIONCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

// Finds current events per enabled current channel: excursions away from a
// slowly tracked baseline that cross threshold 1, come back across threshold
// 2 and last between a minimum and a maximum dwell time. Per channel it keeps
// a histogram of the dwell times and one of the amplitudes (200 bins each),
// the newest events as (amplitude, dwell time) points, the count, the mean
// dwell time and the mean time between events. Rows are analysed in batches
// of at least half a second; an event may span two batches.
//
// The baseline is the first-order filter of time constant τ:
// b += α·(x − b) with α = 1 − e^(−1/(fs·τ)). A positive threshold 1 looks for
// events above the baseline, any other for events below it (every
// comparison mirrored, the thresholds keeping their sign); the amplitude
// histogram of negative events is built on the amplitude's magnitude, their
// points keep the sign.
class EventDetectionConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    static constexpr int binCount = 200;
    // The events list keeps this many of the newest points; the counts,
    // histograms and means cover every event.
    static constexpr size_t maxEventPoints = 100000;

    struct Options_t {
        // min and max dwell time with their prefix and unit (ms: prefix 4, "s").
        vx4cl::RangedMeasurement_t dwellTime;
        // Relative to the baseline, in the channel's current-range unit;
        // their prefixes and units are not used.
        vx4cl::Measurement_t threshold1;
        vx4cl::Measurement_t threshold2;
        vx4cl::Measurement_t baselineTau;
    };

    // One channel's detector and results.
    struct ChannelData_t {
        vx4cl::RangedMeasurement_t dwellTime = vx4cl::RangedMeasurement_t(0.0, 0.0, 0.0, 5, "");
        double threshold1 = 0.0;
        double threshold2 = 0.0;
        bool positiveEvents = false;
        double baselineTau = 0.0;  // s
        double samplePeriod = 0.0; // one sample in the dwell-time unit
        double dwellInverseBinWidth = 0.0;
        double amplitudeInverseBinWidth = 0.0;
        int minDwellSamples = 0;
        int maxDwellSamples = 0;
        double dwellTimeSum = 0.0;      // s
        double interEventTimeSum = 0.0; // s
        double filterCoefficient = 0.0;
        bool baselineInitialised = false;
        double baseline = 0.0;
        double eventBaseline = 0.0;
        double eventSum = 0.0;
        int64_t interEventSamples = 0;
        int64_t eventSamples = 0;
        bool inEvent = false;
        int dwellBinCount = binCount;
        double dwellFirstBin = 0.0;
        double dwellBinWidth = 0.0;
        QString dwellUnitText;
        QList<int> dwellCounts;
        int amplitudeBinCount = binCount;
        double amplitudeFirstBin = 0.0;
        double amplitudeBinWidth = 0.0;
        QString amplitudeUnitText;
        QList<int> amplitudeCounts;
        QString eventsXUnitText;
        QString eventsYUnitText;
        // x = amplitude, y = dwell time, oldest first.
        std::deque<QPointF> events;
        double meanDwellTime = 0.0;      // s
        double meanInterEventTime = 0.0; // s
        int eventCount = 0;
    };

    explicit EventDetectionConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~EventDetectionConsumer() override;

    // GUI thread: a copy of the channel's record.
    ChannelData_t getChannelData(int currentChannelIdx);

    // Registers Options_t under "EventDetectionConsumer::Options_t".
    static void registerMetaTypes();

signals:
    // A batch in which some channel recorded events has been analysed.
    void result();

public slots:
    // GUI thread: takes the channel's options and resets the channel.
    void onSetOptions(int currentChannelIdx, const EventDetectionConsumer::Options_t &options);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    // One sample through the channel's detector; true when it ended a
    // recorded event.
    bool detect(ChannelData_t &ch, double x);
    void record(ChannelData_t &ch);

    std::vector<ChannelData_t> channels;
    // Frames buffered before a batch is analysed: half a second.
    int minBatchFrames = 0;
};

Q_DECLARE_METATYPE(EventDetectionConsumer::Options_t)

#endif
