#ifndef VX4_ANALYSIS_IVGRAPHCONSUMER_H
#define VX4_ANALYSIS_IVGRAPHCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QPointF>
#include <QString>

#include <vector>

// The current-voltage curve of every enabled current channel. Each frame is
// sorted by the voltage of voltage channel 0 into a bin of the voltage
// range's resolution; after every change of bin the first frames (the
// transient) are skipped, also across chunks; each bin's frames are reduced
// to one point: the bin's mean voltage against the average, highest or
// lowest current. A bin's point is refined in place as frames arrive; new
// bins append points, so the points are in the order the bins were first
// visited. A voltage range with a step that is not positive and finite, or
// with more than maxBins bins, gives no bins and no points.
class IvGraphConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    static constexpr int maxBins = 131072;
    enum Mode_t { Average = 0, Maximum = 1, Minimum = 2 };

    struct ChannelData_t {
        double transientIgnored = 0.0; // s
        int mode = Average;
        std::vector<int> binSamples;
        std::vector<double> binVoltageSum;
        // The sum (average), maximum or minimum of each bin's currents.
        std::vector<double> binCurrent;
        int transientSamples = 0;
        int lastBin = 0;
        int sameBinSamples = 0;
        // Position of each bin's point in `points`; −1 while it has none.
        std::vector<int> pointIndex;
        std::vector<QPointF> points;
        QString voltageUnitText;   // "mV"
        QString currentUnitText;   // "pA"
        double voltageScale = 0.0; // 1e-3 for mV
        double currentScale = 0.0; // 1e-12 for pA
    };

    explicit IvGraphConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~IvGraphConsumer() override;

    // GUI thread: a copy of the channel's record.
    ChannelData_t getChannelData(int currentChannelIdx);
    // The number of voltage bins of the applied range (0 without bins).
    int bins();

signals:
    // Emitted after every chunk.
    void result();

public slots:
    // GUI thread: each sets the channel's value and clears its points.
    void onTransientIgnoreChanged(int currentChannelIdx, double transientIgnoredMs);
    void onModeChanged(int currentChannelIdx, int modeIdx);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    void updateGeometry();

    std::vector<ChannelData_t> channels;
    // Per channel, the bins that took frames in this chunk (in the order
    // they were first hit) and a flag per bin; only their points change.
    std::vector<std::vector<int>> touchedBins;
    std::vector<std::vector<char>> binTouched;
    // The bin of every frame of the chunk, shared by the channels.
    std::vector<int> frameBins;
    int binCount = 0;
    double binStart = 0.0;
    double binWidth = 0.0;
    double inverseBinWidth = 0.0;
    // The range whose bad geometry was last reported, so it is reported once.
    bool reportedBadRange = false;
};

#endif
