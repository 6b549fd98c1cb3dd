#ifndef VX4_ANALYSIS_SPECTRUMCONSUMER_H
#define VX4_ANALYSIS_SPECTRUMCONSUMER_H

#include "analysis/analysisconsumer.h"

#include <QString>

#include <fftw3.h>

#include <array>
#include <memory>
#include <vector>

// One-sided power spectral density of the current of every enabled current
// channel, in the range's unit squared per hertz. Each channel cuts its
// samples into consecutive windows of N samples (rectangular, no overlap),
// sums |X[k]|² of W windows and scales the sum by 2 / ((N·W − 1)·fs); the DC
// bin is not reported, the last point is the Nyquist frequency.
class SpectrumConsumer : public AnalysisConsumer {
    Q_OBJECT

public:
    struct Options_t {
        // FFT length N: a power of two from 512 to 32768.
        int fftBins = 0;
        // Shortest stretch of signal averaged into one spectrum (unit "s").
        vx4cl::Measurement_t minimumIntegrationTime;
    };

    static constexpr int maxFftLength = 32768;
    static constexpr int minFftLength = 512;

    // What one channel holds; read by its panel under analysisStateMutex().
    struct Channel_t {
        double integrationTime = 0.0;
        int windowsPerSpectrum = 0;
        double psdScale = 0.0;
        int fftLength = 0;
        int binCount = 0;
        double frequencyStep = 1.0;
        // binCount entries are valid; sized for the largest N once.
        std::vector<double> frequencies;
        std::vector<double> powerSums;
        // The last density; a reset keeps it until the next one.
        std::vector<double> spectrum;
        int windowsDone = 0;
        int bufferedSamples = 0;
        QString unitText;
    };

    // Call it, and onSetOptions, in the GUI thread: onSetOptions makes the
    // transform plan of a length the first time a channel asks for it (the
    // planner is not thread-safe; running a plan is).
    explicit SpectrumConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    ~SpectrumConsumer() override;

    // With analysisStateMutex() held.
    const Channel_t &channel(int currentChannelIdx) const { return channels[size_t(currentChannelIdx)]; }

signals:
    // A new spectrum of some channel is ready.
    void result();

public slots:
    // GUI thread: sets the channel's FFT length and integration time and
    // resets it. A length that is not a supported power of two leaves the
    // channel without spectrum.
    void onSetOptions(int currentChannelsIdx, const SpectrumConsumer::Options_t &options);

protected:
    void initializeAnalysis() override;
    void configureChannel(int channel) override;
    void resetChannel(int channel) override;
    void analyze() override;

private:
    struct FftwFree_t {
        void operator()(void *p) const { fftw_free(p); }
    };
    // Transform buffers of one channel, aligned for the plans.
    struct Buffers_t {
        std::unique_ptr<double, FftwFree_t> input;
        std::unique_ptr<fftw_complex, FftwFree_t> output;
    };
    static constexpr int planCount = 7; // 512 … 32768

    fftw_plan planFor(int fftLength) const;
    // GUI thread: the plan of a supported length, made on first use.
    void makePlan(int fftLength);
    void transformWindow(size_t c);

    std::vector<Channel_t> channels;
    std::vector<Buffers_t> buffers;
    std::array<fftw_plan, planCount> plans{};
};

#endif
