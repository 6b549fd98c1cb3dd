#ifndef VX4_ANALYSIS_HISTOGRAMCONSUMER_H
#define VX4_ANALYSIS_HISTOGRAMCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QList>
#include <QString>

#include <vector>

// How often the current of each enabled current channel falls into each of
// 200 equal bins spanning the channel's current range, or a region of
// interest. Rows are counted in batches of half a second; the counts grow
// until the channel is reset. Without a region the values beyond the range
// pile up in the two end bins (the saturated samples); with a region the
// values outside it are not counted.
class HistogramConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    static constexpr int binCount = 200;

    // One channel's histogram, in the unit of its current range.
    struct Histogram_t {
        double roiMinimum = 0.0;
        double roiMaximum = 0.0;
        bool useRoi = false;
        double scale = 0.0; // 1 / bin width
        int bins = binCount;
        double lowerEdge = 0.0;
        double binWidth = 0.0;
        QList<int> counts;
        QString unit; // "pA"
    };

    explicit HistogramConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~HistogramConsumer() override;

    // GUI thread: a copy of the channel's histogram.
    Histogram_t getHistogram(int currentChannelIdx);
    // GUI thread: counts over [minimum, maximum] only, or over the whole
    // range again; either resets the channel's counts.
    void setRoi(int currentChannelIdx, double minimum, double maximum);
    void clearRoi(int currentChannelIdx);

signals:
    // A new state of the histograms (about every half second of rows).
    void result();

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    std::vector<Histogram_t> histograms;
    // Rows buffered before a batch is counted: half a second.
    int batchRows = 0;
};

#endif
