/*
 * Computes the voltage a protocol applies, one sample at a time. build() or buildFastPulses()
 * turns parameter values into a list of linear segments, the sweep, and ends in restart(), which
 * rewinds the playing position. next() then reads the clock, lets seek() move to the segment in
 * force, interpolates in it and adds an optional sine. The position only moves forward, so going
 * back in time takes a restart(). Without a sweep, or once its repeats are used up, the output is
 * the holding voltage plus any sine.
 */
#include "simulator/protocolwaveform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

namespace vx4sim {

namespace {

constexpr double pi = 3.14159265358979323846;
// Two times closer than this are the same instant (well below any sample period).
constexpr double timeEpsilon = 1e-9;
// Segments of a sweep at most, whatever counts the message carries.
constexpr uint64_t maxSteps = 4096;
// The sine protocol of the two-channel nanopore readers, whose name holds no "sine".
const char *const sinusoidName = "sinusoid";
// Pulses of one waveform-2 train played at most (the editor offers 15000).
constexpr uint32_t maxTrainPulses = 16383;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string &text, const char *word) {
    return text.find(word) != std::string::npos;
}

// The parameter values of one protocol, looked up by the names the pools give them.
class Parameters {
public:
    Parameters(const DeviceLayout_t &layout, const ProtocolEntry_t &protocol,
               const std::array<std::vector<double>, protocolPoolsNum> &values)
        : layout_(layout), protocol_(protocol), values_(values) {}

    // The first entry named like one of `names`: among the protocol's own
    // parameters first, then in the whole pool; `fallback` when none is.
    double get(ProtocolPool_t pool, std::initializer_list<const char *> names, double fallback) const {
        const auto &entries = layout_.pools[pool];
        const auto &values = values_[pool];
        auto matches = [&](size_t idx) {
            // The indices come from the protocol's list and the values from the caller, so either
            // may be out of step with the pool; such an entry counts as not found.
            if (idx >= entries.size() || idx >= values.size()) {
                return false;
            }
            const std::string name = lowerCase(entries[idx].name);
            return std::any_of(names.begin(), names.end(), [&](const char *n) { return name == lowerCase(n); });
        };
        for (uint16_t idx : protocol_.parameters[pool]) {
            if (matches(idx)) {
                return values[idx];
            }
        }
        for (size_t idx = 0; idx < entries.size(); idx++) {
            if (matches(idx)) {
                return values[idx];
            }
        }
        return fallback;
    }
    // The first entry of the protocol's own list in `pool`, whatever its name.
    double first(ProtocolPool_t pool, double fallback) const {
        const auto &list = protocol_.parameters[pool];
        if (!list.empty() && list[0] < values_[pool].size()) {
            return values_[pool][list[0]];
        }
        // Without a usable entry of its own, the protocol takes the first value of the whole pool.
        return values_[pool].empty() ? fallback : values_[pool][0];
    }
    uint64_t count(const char *name, uint64_t fallback) const {
        const double value = get(PoolAdimensionals, {name}, static_cast<double>(fallback));
        // Zero, negative and NaN values all give 0, which means no steps for N and endless
        // repetition for NR.
        if (!(value > 0.0)) {
            return 0;
        }
        // The value is cut to 1e9 before rounding, because llround has no defined result beyond
        // its integer range. So 2.6 gives 3, and 10000 gives 4096.
        return std::min<uint64_t>(static_cast<uint64_t>(std::llround(std::min(value, 1e9))), maxSteps);
    }

private:
    const DeviceLayout_t &layout_;
    const ProtocolEntry_t &protocol_;
    const std::array<std::vector<double>, protocolPoolsNum> &values_;
};

} // namespace

ProtocolWaveform::ProtocolWaveform() = default;

ProtocolShape_t ProtocolWaveform::shapeOf(const std::string &protocolName) {
    const std::string name = lowerCase(protocolName);
    // The order decides when a name holds several keywords, as the first match wins: a name with
    // both "amplitude" and "ramp" is a VariableAmplitude. FastPulses is not in the table, since
    // only buildFastPulses() sets it.
    static const std::pair<const char *, ProtocolShape_t> keywords[] = {
        {"cyclic", ProtocolShape_t::CyclicVoltammetry},
        {"triang", ProtocolShape_t::Triangular},
        {"square", ProtocolShape_t::SquareWave},
        {"conductance", ProtocolShape_t::Conductance},
        {"amplitude", ProtocolShape_t::VariableAmplitude},
        {"duration", ProtocolShape_t::VariableDuration},
        {"ramp", ProtocolShape_t::Ramp},
    };
    for (const auto &[word, shape] : keywords) {
        if (contains(name, word)) {
            return shape;
        }
    }
    return ProtocolShape_t::Holding;
}

bool ProtocolWaveform::hasSine(const std::string &protocolName) {
    const std::string name = lowerCase(protocolName);
    return contains(name, "sine") || contains(name, sinusoidName);
}

void ProtocolWaveform::addLevel(double duration, double level) {
    addRamp(duration, level, level);
}

void ProtocolWaveform::addRamp(double duration, double from, double to) {
    // The limit depends on shape_, so the shape must be set before the first segment is added.
    // Ordinary sweeps may have 16384 segments, enough for the 3 * 4096 of the longest conductance
    // sweep; fast pulses may have 262192.
    const size_t maxSegments = shape_ == ProtocolShape_t::FastPulses ? 8 * 2 * maxTrainPulses + 64 : 4 * maxSteps;
    // Segments that are too short, negative or not finite are dropped silently. Every stored
    // duration is therefore positive, which the division in next() relies on.
    if (std::isfinite(duration) && duration > timeEpsilon && sweep_.size() < maxSegments) {
        sweep_.push_back({duration, from, to});
        sweepDuration_ += duration;
    }
}

void ProtocolWaveform::build(const DeviceLayout_t &layout, uint16_t protocolIdx,
                             const std::array<std::vector<double>, protocolPoolsNum> &values) {
    static const ProtocolEntry_t noProtocol;
    // An index beyond the list gives an unnamed protocol: its shape is Holding, and its holding
    // voltage is still looked up in the pools.
    const ProtocolEntry_t &protocol =
        protocolIdx < layout.protocols.size() ? layout.protocols[protocolIdx] : noProtocol;
    const Parameters p(layout, protocol, values);

    shape_ = shapeOf(protocol.name);
    sweep_.clear();
    sweepDuration_ = 0.0;
    repeats_ = 0;
    // Without an entry named Vhold, the protocol's first voltage is the holding level.
    holding_ = p.get(PoolVoltages, {"Vhold"}, p.first(PoolVoltages, 0.0));
    sineAmplitude_ = 0.0;
    sineFrequency_ = 0.0;
    if (hasSine(protocol.name)) {
        // A "Sinusoid" swings by its Vpulse, the "... Sine" protocols by Vsine.
        const bool sinusoid = contains(lowerCase(protocol.name), sinusoidName);
        sineAmplitude_ = p.get(PoolVoltages, {sinusoid ? "Vpulse" : "Vsine"}, 0.0);
        sineFrequency_ = p.first(PoolFrequencies, 0.0);
    }

    const double vh = holding_;
    const double vpulse = p.get(PoolVoltages, {"Vpulse"}, 0.0);
    const double vstep = p.get(PoolVoltages, {"Vstep"}, 0.0);
    const double vfinal = p.get(PoolVoltages, {"Vfinal", "Vmax"}, vh);
    const double vinit = p.get(PoolVoltages, {"Vinit", "Vmin"}, vh);
    const double thold = p.get(PoolTimes, {"Thold"}, 0.0);
    const double tpulse = p.get(PoolTimes, {"Tpulse"}, 0.0);
    const double tstep = p.get(PoolTimes, {"Tstep"}, 0.0);
    // A ramp takes Tramp, or the time its slope needs between the two ends.
    const double slope = std::fabs(p.get(PoolSlopes, {"Slope"}, 0.0));
    // From -0.1 V to 0.1 V at 0.5 V/s takes 0.4 s. The sign of the slope is ignored, as the two
    // ends give the direction. With neither a time nor a slope the result is 0 and addRamp() drops
    // the ramp.
    const double tramp = p.get(PoolTimes, {"Tramp"}, slope > 0.0 ? std::fabs(vfinal - vinit) / slope : 0.0);
    const uint64_t steps = p.count("N", 1);
    const uint64_t sweeps = p.count("NR", 0);

    switch (shape_) {
    case ProtocolShape_t::Holding:
    // No segments are added, so restart() marks the sweep as finished and next() stays at the
    // holding voltage.
    case ProtocolShape_t::FastPulses:
        break;
    case ProtocolShape_t::Triangular: {
        const double vamp = p.get(PoolVoltages, {"Vamp"}, 0.0);
        const double period = p.get(PoolTimes, {"TPeriod"}, 0.0);
        // The period starts at the lower peak and swings around the holding voltage. repeats_
        // stays 0, so it runs without end.
        addRamp(period / 2.0, vh - vamp, vh + vamp);
        addRamp(period / 2.0, vh + vamp, vh - vamp);
        break;
    }
    case ProtocolShape_t::SquareWave:
        addLevel(thold, vh);
        addLevel(tpulse, vh + vpulse);
        addLevel(tpulse, vh - vpulse);
        break;
    case ProtocolShape_t::Conductance:
        for (uint64_t i = 0; i < steps; i++) {
            // With Vpulse 20 mV, Vstep 10 mV and N = 3, the pulses are 20, 30 and 40 mV, each
            // played above and then below the holding voltage.
            const double amplitude = vpulse + static_cast<double>(i) * vstep;
            addLevel(thold, vh);
            addLevel(tpulse, vh + amplitude);
            addLevel(tpulse, vh - amplitude);
        }
        repeats_ = sweeps;
        break;
    case ProtocolShape_t::VariableAmplitude:
        for (uint64_t i = 0; i < steps; i++) {
            addLevel(thold, vh);
            addLevel(tpulse, vh + vpulse + static_cast<double>(i) * vstep);
        }
        repeats_ = sweeps;
        break;
    case ProtocolShape_t::VariableDuration:
        for (uint64_t i = 0; i < steps; i++) {
            addLevel(thold, vh);
            // With Tpulse 1 ms and Tstep 2 ms the pulses last 1, 3 and 5 ms. A negative Tstep can
            // bring the duration to zero or below, and addRamp() then leaves that pulse out.
            addLevel(tpulse + static_cast<double>(i) * tstep, vh + vpulse);
        }
        repeats_ = sweeps;
        break;
    case ProtocolShape_t::Ramp:
        addLevel(thold, vh);
        addLevel(tpulse, vinit);
        addRamp(tramp, vinit, vfinal);
        repeats_ = sweeps;
        break;
    case ProtocolShape_t::CyclicVoltammetry:
        // The hold stands outside the loop, so it comes once per sweep and the N cycles follow one
        // another without a pause.
        addLevel(thold, vh);
        for (uint64_t i = 0; i < steps; i++) {
            addRamp(tramp, vinit, vfinal);
            addRamp(tramp, vfinal, vinit);
        }
        repeats_ = sweeps;
        break;
    }
    restart();
}

void ProtocolWaveform::restart() {
    // A sweep shorter than a microsecond is treated as none. This keeps seek() from dividing by a
    // zero duration or stepping through huge numbers of sweeps.
    if (sweepDuration_ < 1e-6) {
        sweep_.clear();
    }
    baseTime_ = 0.0;
    samples_ = 0;
    sweepsDone_ = 0;
    sweepStart_ = 0.0;
    segment_ = 0;
    segmentStart_ = 0.0;
    // seek() indexes sweep_ directly, so an empty sweep has to count as finished from the start.
    finished_ = sweep_.empty();
}

void ProtocolWaveform::buildFastPulses(double holding, const std::vector<FastSegment_t> &segments,
                                       const std::vector<FastPulse_t> &pulses) {
    shape_ = ProtocolShape_t::FastPulses;
    sweep_.clear();
    sweepDuration_ = 0.0;
    // Played once; afterwards next() returns the holding voltage.
    repeats_ = 1;
    holding_ = holding;
    sineAmplitude_ = 0.0;
    sineFrequency_ = 0.0;

    // Steps of the voltage (time, change), then summed into levels.
    std::vector<std::pair<double, double>> steps;
    double t = 0.0;
    double level = 0.0;
    for (const FastSegment_t &segment : segments) {
        if (segment.duration > 0.0) {
            // Each entry is a change from the previous level: 0.1 V and then 0.2 V, 1 ms each,
            // give +0.1 at 0 and +0.1 at 1 ms, and the entry after the loop gives -0.2 at 2 ms.
            steps.emplace_back(t, segment.voltage - level);
            level = segment.voltage;
            t += segment.duration;
        }
    }
    steps.emplace_back(t, -level);
    t = 0.0;
    for (const FastPulse_t &pulse : pulses) {
        // A pulse without a positive wait is left out together with its train and does not move
        // the time.
        if (!(pulse.wait > 0.0)) {
            continue;
        }
        t += pulse.wait;
        const uint32_t count = std::min<uint32_t>(std::max<uint32_t>(pulse.count, 1), maxTrainPulses);
        for (uint32_t n = 0; n < count; n++) {
            steps.emplace_back(t, pulse.voltage);
            steps.emplace_back(t + pulse.duration, -pulse.voltage);
            // The off time lies only between pulses, so the next wait counts from the end of the
            // last one. Wait 2, duration 1, off time 3 and count 2 (in ms) put pulses at 2 to 3
            // and 6 to 7 and end at 7.
            t += pulse.duration + (n + 1 < count ? pulse.offTime : 0.0);
        }
    }
    // The two waveforms were listed one after the other, each from time 0; sorting by time merges
    // them so that overlapping voltages add up.
    std::stable_sort(
        steps.begin(), steps.end(),
        [](const std::pair<double, double> &a, const std::pair<double, double> &b) { return a.first < b.first; });
    level = 0.0;
    double from = 0.0;
    for (const auto &[time, change] : steps) {
        // A level is written when the next change ends it. Changes at the same instant are summed
        // first and leave no segment between them.
        if (time > from) {
            addLevel(time - from, level);
            from = time;
        }
        level += change;
    }
    restart();
}

void ProtocolWaveform::setSamplePeriod(double seconds) {
    // The time reached becomes the base before the count and the period change, so samples already
    // played keep the period they were played with.
    baseTime_ = time();
    samples_ = 0;
    period_ = seconds;
}

void ProtocolWaveform::skip(uint64_t samples) {
    // Only the clock moves; the next call of next() catches up through seek().
    samples_ += samples;
}

// Needs a non-empty sweep and a time not before the current position, which next() ensures by
// testing finished_ and by a clock that only advances.
void ProtocolWaveform::seek(double t) {
    // Whole sweeps at once, so that a long jump costs no more than a short one.
    if (t + timeEpsilon >= sweepStart_ + 2.0 * sweepDuration_) {
        // One sweep less than fits is jumped, so that rounding cannot carry the start past t. With
        // a 1 s sweep from 0 and t = 5.5, the jump is 4 and the loop below walks the rest.
        const double whole = std::floor((t + timeEpsilon - sweepStart_) / sweepDuration_) - 1.0;
        const auto jump = static_cast<uint64_t>(whole);
        if (repeats_ != 0 && sweepsDone_ + jump >= repeats_) {
            finished_ = true;
            return;
        }
        sweepsDone_ += jump;
        sweepStart_ += static_cast<double>(jump) * sweepDuration_;
        segment_ = 0;
        segmentStart_ = sweepStart_;
    }
    // The tolerance puts a sample that rounding left just short of a boundary into the next
    // segment.
    while (t + timeEpsilon >= segmentStart_ + sweep_[segment_].duration) {
        segmentStart_ += sweep_[segment_].duration;
        if (++segment_ == sweep_.size()) {
            segment_ = 0;
            sweepStart_ = segmentStart_;
            if (repeats_ != 0 && ++sweepsDone_ >= repeats_) {
                finished_ = true;
                return;
            }
        }
    }
}

double ProtocolWaveform::next() {
    const double t = time();
    double v = holding_;
    if (!finished_) {
        seek(t);
        // Tested again because seek() may have just used up the last repeat, and the holding
        // voltage then stands.
        if (!finished_) {
            const Segment_t &s = sweep_[segment_];
            // A quarter of the way through a ramp from -0.1 V to 0.1 V this gives -0.05 V.
            v = s.from + (s.to - s.from) * ((t - segmentStart_) / s.duration);
        }
    }
    if (sineAmplitude_ != 0.0) {
        // The phase follows the overall time, not the segment, so the sine runs on smoothly across
        // sweeps and after the last one.
        v += sineAmplitude_ * std::sin(2.0 * pi * sineFrequency_ * t);
    }
    samples_++;
    return v;
}

} // namespace vx4sim
