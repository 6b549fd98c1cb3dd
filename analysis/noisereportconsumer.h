#ifndef VX4_ANALYSIS_NOISEREPORTCONSUMER_H
#define VX4_ANALYSIS_NOISEREPORTCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QMetaType>

#include <vector>

// Mean and standard deviation of every channel (voltage, current and
// general-purpose) over blocks of at least half a second (two passes: the
// mean, then the population variance about it). A whole-device
// analysis: one result record per block, in volts, amperes and the GP units
// without prefix.
class NoiseReportConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    struct Result_t {
        std::vector<double> voltageMean;
        std::vector<double> voltageStd;
        std::vector<double> currentMean;
        std::vector<double> currentStd;
        std::vector<double> gpMean;
        std::vector<double> gpStd;
    };

    explicit NoiseReportConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~NoiseReportConsumer() override;

    // Registers Result_t under its fixed name for queued signals.
    static void registerMetaTypes();

signals:
    void result(NoiseReportConsumer::Result_t result);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    // Frames a result needs: half a second of samples.
    int windowSamples = 32000;
    Result_t results;
    // Per column of the frames: the mean and the variance of a block.
    std::vector<double> columnMeans;
    std::vector<double> columnVariances;
};

Q_DECLARE_METATYPE(NoiseReportConsumer::Result_t)

#endif
