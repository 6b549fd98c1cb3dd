#include "controls/fastpulseswaveforms.h"

#include <cstddef>

namespace {

constexpr int microPrefix = 3;
constexpr int milliPrefix = 4;
// Trains longer than this many pulses draw the rest as one line.
constexpr int drawnTrainPulses = 50;

double in(const vx4cl::Measurement_t &m, int prefix) {
    vx4cl::Measurement_t copy = m;
    copy.convertValue(prefix);
    return copy.value;
}

// The polyline with the walking position of the pulses of waveform 2, which
// never moves back.
class Walk {
public:
    explicit Walk(FastPulsesPolyline_t &line) : x_(line.times), y_(line.voltages) {}

    // A step up by v at time t.
    void rise(double t, double v) {
        skipTo(t);
        if (k_ < x_.size() && x_[k_] == t) {
            if (k_ + 1 < x_.size()) {
                y_[k_ + 1] += v;
            } else {
                // A pulse starting at the very end: there is no level after it.
                insert(k_ + 1, t, y_[k_] + v);
            }
        } else {
            const double level = k_ > 0 ? y_[k_ - 1] : 0.0;
            insert(k_, t, level);
            insert(k_ + 1, t, level + v);
        }
        k_ += 2;
    }

    // A step down by v at time t, the points passed on the way carrying v.
    void fall(double t, double v) {
        while (k_ < x_.size() && x_[k_] < t) {
            y_[k_] += v;
            ++k_;
        }
        if (k_ < x_.size() && x_[k_] == t) {
            y_[k_] += v;
        } else {
            // Past the end the level is that of the last point, which already
            // carries v.
            const double level = k_ < y_.size() ? y_[k_] : (y_.empty() ? 0.0 : y_.back() - v);
            insert(k_, t, level + v);
            insert(k_ + 1, t, level);
        }
        k_ += 2;
    }

    // The points before t carry a share of v that falls linearly to 0 at t
    // over `span`; then the last pulse of the train starts at t.
    void rampThenRise(double t, double span, double v, double levelBefore) {
        double level = levelBefore;
        while (k_ < x_.size() && x_[k_] < t) {
            level = y_[k_];
            y_[k_] += (t - x_[k_]) * v / span;
            ++k_;
        }
        if (k_ < x_.size() && x_[k_] == t) {
            if (k_ + 1 < x_.size()) {
                y_[k_ + 1] += v;
            } else {
                insert(k_ + 1, t, y_[k_] + v);
            }
        } else {
            insert(k_, t, level);
            insert(k_ + 1, t, level + v);
        }
        k_ += 2;
    }

    void skipTo(double t) {
        while (k_ < x_.size() && x_[k_] < t) {
            ++k_;
        }
    }

    // The voltage of the first point of the latest rise.
    double levelAtLastRise() const { return k_ >= 2 && k_ - 2 < y_.size() ? y_[k_ - 2] : 0.0; }

private:
    void insert(std::size_t at, double t, double v) {
        if (at > x_.size()) {
            at = x_.size();
        }
        x_.insert(x_.begin() + static_cast<std::ptrdiff_t>(at), t);
        y_.insert(y_.begin() + static_cast<std::ptrdiff_t>(at), v);
    }

    std::vector<double> &x_;
    std::vector<double> &y_;
    std::size_t k_ = 0;
};

} // namespace

FastPulsesPolyline_t fastPulsesPolyline(const std::vector<FastPulsesSegment_t> &segments,
                                        const std::vector<FastPulsesPulse_t> &pulses, FastPulsesWaveform_t which,
                                        bool pulseTrains) {
    FastPulsesPolyline_t line;
    // The base: the staircase of waveform 1 (or its length at 0 V) between
    // (0, 0) and (T1, 0).
    line.times = {0.0};
    line.voltages = {0.0};
    double t = 0.0;
    for (const FastPulsesSegment_t &segment : segments) {
        const double duration = in(segment.duration, microPrefix);
        if (duration <= 0.0) {
            continue;
        }
        if (which != FastPulsesWaveform2) {
            const double voltage = in(segment.voltage, milliPrefix);
            line.times.insert(line.times.end(), {t, t + duration});
            line.voltages.insert(line.voltages.end(), {voltage, voltage});
        }
        t += duration;
    }
    line.times.push_back(t);
    line.voltages.push_back(0.0);
    if (which == FastPulsesWaveform1) {
        return line;
    }

    Walk walk(line);
    t = 0.0;
    for (const FastPulsesPulse_t &pulse : pulses) {
        const double wait = in(pulse.waitTime, microPrefix);
        if (wait <= 0.0) {
            continue;
        }
        const double v = in(pulse.voltage, milliPrefix);
        const double duration = in(pulse.duration, microPrefix);
        t += wait;
        walk.rise(t, v);
        if (!pulseTrains) {
            t += duration;
            walk.fall(t, v);
            continue;
        }
        const double period = in(pulse.period, microPrefix);
        const int count = pulse.pulsesNumber;
        for (int c = 0; c + 1 < count; ++c) {
            if (c < drawnTrainPulses) {
                t += duration;
                walk.fall(t, v);
                t += period - duration;
                walk.rise(t, v);
                continue;
            }
            // From the start of the 51st pulse to the start of the last one.
            const double span = (count - drawnTrainPulses - 1) * period;
            const double levelBefore = walk.levelAtLastRise();
            t += span;
            walk.rampThenRise(t, span, v, levelBefore);
            break;
        }
        t += duration;
        walk.fall(t, v);
        t += period - duration;
        walk.skipTo(t);
    }
    return line;
}
