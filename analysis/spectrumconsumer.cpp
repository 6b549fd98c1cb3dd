/*
 * Turns the interleaved samples of each enabled current channel into averaged power spectra.
 * Options come in on the GUI thread, which makes the FFTW plan and resets the channel. analyze
 * then fills the channel's window across chunks, and transformWindow adds up the bin powers until
 * enough windows are summed to scale them into a new spectrum and emit result. Channel state is
 * guarded by stateMutex; a plan is shared by all channels of the same length and lives until the
 * destructor.
 */
#include "analysis/spectrumconsumer.h"

#include <cmath>
#include <cstring>

namespace {

// The index of N in 512, 1024, … 32768, or -1.
int planIndex(int fftLength) {
    int index = 0;
    // The index doubles as the slot in plans: 512 gives 0, 2048 gives 2 and 32768 gives 6, the
    // last of the seven slots. A length such as 1000 matches nothing.
    for (int n = SpectrumConsumer::minFftLength; n <= SpectrumConsumer::maxFftLength; n *= 2, ++index) {
        if (n == fftLength) {
            return index;
        }
    }
    return -1;
}

} // namespace

SpectrumConsumer::SpectrumConsumer(QObject *owner, SampleRing &ring)
    : AnalysisConsumer(owner, ring), channels(currentChannels), buffers(currentChannels) {}

void SpectrumConsumer::makePlan(int fftLength) {
    const int index = planIndex(fftLength);
    // An existing plan is kept, since other channels may be running it at this moment.
    if (index < 0 || plans[size_t(index)] != nullptr) {
        return;
    }
    // Planned on scratch buffers with the alignment fftw_malloc gives every
    // channel's buffers (FFTW_ESTIMATE does not touch them).
    Buffers_t scratch;
    scratch.input.reset(static_cast<double *>(fftw_malloc(sizeof(double) * size_t(fftLength))));
    // A real transform of N samples yields N/2 + 1 complex bins, 257 for 512. The scratch buffers
    // are freed on return; the plan stays usable because transformWindow passes its own arrays at
    // each run.
    scratch.output.reset(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * size_t(fftLength / 2 + 1))));
    plans[size_t(index)] = fftw_plan_dft_r2c_1d(fftLength, scratch.input.get(), scratch.output.get(), FFTW_ESTIMATE);
}

SpectrumConsumer::~SpectrumConsumer() {
    // Consuming stops before the plans are destroyed, because analyze runs them.
    onStopConsuming();
    for (fftw_plan plan : plans) {
        if (plan != nullptr) {
            fftw_destroy_plan(plan);
        }
    }
}

fftw_plan SpectrumConsumer::planFor(int fftLength) const {
    const int index = planIndex(fftLength);
    return index < 0 ? nullptr : plans[size_t(index)];
}

void SpectrumConsumer::onSetOptions(int currentChannelsIdx, const SpectrumConsumer::Options_t &options) {
    if (currentChannelsIdx < 0 || currentChannelsIdx >= currentChannelsNum) {
        return;
    }
    // Made before the analysis thread can see the length (under the lock).
    makePlan(options.fftBins);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        Channel_t &ch = channels[size_t(currentChannelsIdx)];
        // An unsupported length is stored as 0, the value that makes analyze skip the channel.
        ch.fftLength = planIndex(options.fftBins) < 0 ? 0 : options.fftBins;
        ch.integrationTime = options.minimumIntegrationTime.value * prefixScale(options.minimumIntegrationTime.prefix);
    }
    configureChannel(currentChannelsIdx);
}

void SpectrumConsumer::initializeAnalysis() {
    frames.clear();
    configureChannel(currentChannelsNum);
}

void SpectrumConsumer::configureChannel(int channel) {
    configurePerChannel(channel);
}

void SpectrumConsumer::resetChannel(int channel) {
    Channel_t &ch = channels[size_t(channel)];
    Buffers_t &buf = buffers[size_t(channel)];
    // Allocated once for the largest N. A later change of length uses a shorter part of the same
    // memory, so the buffers never move.
    if (!buf.input) {
        buf.input.reset(static_cast<double *>(fftw_malloc(sizeof(double) * maxFftLength)));
        buf.output.reset(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * (maxFftLength / 2 + 1))));
        std::memset(buf.input.get(), 0, sizeof(double) * maxFftLength);
        std::memset(buf.output.get(), 0, sizeof(fftw_complex) * (maxFftLength / 2 + 1));
        ch.frequencies.assign(maxFftLength / 2, 0.0);
        ch.powerSums.assign(maxFftLength / 2, 0.0);
        ch.spectrum.assign(maxFftLength / 2, 0.0);
    }
    const int n = ch.fftLength;
    const double fs = samplingRate;
    const vx4cl::RangedMeasurement_t &range = currentRanges[size_t(channel)];
    ch.unitText = QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit);
    // A half-filled window or a partial sum from the former settings must not mix with new
    // samples, so both counts restart.
    ch.windowsDone = 0;
    ch.bufferedSamples = 0;
    if (n <= 0) {
        // No length yet: nothing to analyse and nothing to divide by.
        ch.binCount = 0;
        ch.windowsPerSpectrum = 0;
        ch.psdScale = 0.0;
        return;
    }
    // At 10 kHz and N = 512 the step is 19.53 Hz and the 256 points end at 5000 Hz. Bin k sits in
    // entry k - 1, which leaves no slot for DC.
    ch.binCount = n / 2;
    ch.frequencyStep = fs / n;
    for (int k = 1; k <= ch.binCount; ++k) {
        ch.frequencies[size_t(k - 1)] = k * ch.frequencyStep;
    }
    // At least one window, so that an integration time of 0 gives a spectrum
    // per window instead of a negative scale.
    const double windows = std::ceil(fs * ch.integrationTime / n);
    // Rounding up keeps the integration time a minimum: 2 s at 10 kHz with N = 512 is 39.06
    // windows, so 40 are summed, or 2.048 s. The upper bound keeps the count within an int.
    ch.windowsPerSpectrum = windows >= 1.0 && windows < 1e9 ? int(windows) : 1;
    // Widened before multiplying, as N times the window count can exceed an int.
    const long long samples = (long long)n * ch.windowsPerSpectrum - 1;
    ch.psdScale = 2.0 / (double(samples) * fs);
}

void SpectrumConsumer::transformWindow(size_t c) {
    Channel_t &ch = channels[c];
    Buffers_t &buf = buffers[c];
    fftw_execute_dft_r2c(planFor(ch.fftLength), buf.input.get(), buf.output.get());
    const fftw_complex *x = buf.output.get();
    for (int k = 1; k <= ch.binCount; ++k) {
        const double power = x[k][0] * x[k][0] + x[k][1] * x[k][1];
        // The first window overwrites the sums, so a reset need not clear them.
        if (ch.windowsDone == 0) {
            ch.powerSums[size_t(k - 1)] = power;
        } else {
            ch.powerSums[size_t(k - 1)] += power;
        }
    }
    ++ch.windowsDone;
    if (ch.windowsDone >= ch.windowsPerSpectrum) {
        for (int j = 0; j < ch.binCount; ++j) {
            ch.spectrum[size_t(j)] = ch.powerSums[size_t(j)] * ch.psdScale;
        }
        ch.windowsDone = 0;
        // Emitted while analyze holds stateMutex, so a receiver that locks the channel state needs
        // a queued connection.
        emit result();
    }
}

void SpectrumConsumer::analyze() {
    std::lock_guard<std::mutex> lock(stateMutex);
    const size_t stride = totalChannels;
    const size_t frameCount = stride == 0 ? 0 : frames.size() / stride;
    for (size_t c = 0; c < currentChannels; ++c) {
        Channel_t &ch = channels[c];
        if (!channelEnabled[c] || ch.fftLength <= 0) {
            continue;
        }
        const size_t n = size_t(ch.fftLength);
        double *input = buffers[c].input.get();
        // A row holds the voltage channels first, then the currents. With 2 voltage channels and a
        // stride of 4, current channel 1 is read at 3, 7, 11 and so on.
        const double *sample = frames.data() + voltageChannels + c;
        size_t avail = frameCount;
        // A window that the chunk's last sample would complete waits for the
        // next chunk.
        while (avail + size_t(ch.bufferedSamples) > n) {
            // With N = 512, 500 samples buffered and 100 available, 12 complete the window and 88
            // remain. A window left full by the previous chunk takes 0 samples here and is
            // transformed at once.
            const size_t take = n - size_t(ch.bufferedSamples);
            for (size_t i = 0; i < take; ++i, sample += stride) {
                input[size_t(ch.bufferedSamples) + i] = *sample;
            }
            avail -= take;
            ch.bufferedSamples = 0;
            transformWindow(c);
        }
        for (size_t i = 0; i < avail; ++i, sample += stride) {
            input[size_t(ch.bufferedSamples) + i] = *sample;
        }
        ch.bufferedSamples += int(avail);
    }
    // Cleared only after the loop, since every channel reads the same chunk.
    frames.clear();
}
