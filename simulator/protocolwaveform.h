#ifndef VX4_SIMULATOR_PROTOCOLWAVEFORM_H
#define VX4_SIMULATOR_PROTOCOLWAVEFORM_H

#include "simulator/commanddecoder.h"
#include "simulator/devicedefinition.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx4sim {

// The shapes the simulator plays, recognised from the protocol's name.
enum class ProtocolShape_t {
    Holding,
    Triangular,
    SquareWave,
    Conductance,
    VariableAmplitude,
    VariableDuration,
    Ramp,
    CyclicVoltammetry,
    FastPulses,
};

// The voltage a running protocol applies, sample by sample. A protocol is one
// sweep of segments (levels and linear ramps) played `repeats` times (0: for
// ever) and then the holding voltage, plus a sine when its name asks for one.
//
// Shapes (V = voltage pool, T = time pool, names as the catalogues give them;
// Vfinal/Vinit may be Vmax/Vmin with a Slope instead of Tramp):
//   Holding             Vhold ("Constant" and every unknown name)
//   Triangular          Vhold-Vamp -> Vhold+Vamp -> Vhold-Vamp in TPeriod, for ever
//   Square wave         Vhold for Thold, Vhold+Vpulse and Vhold-Vpulse for Tpulse each, for ever
//   Conductance         step i of N: Vhold for Thold, Vhold+(Vpulse+i*Vstep) and
//                       Vhold-(Vpulse+i*Vstep) for Tpulse each; NR sweeps
//   Variable Amplitude  step i of N: Vhold for Thold, Vhold+Vpulse+i*Vstep for Tpulse; NR sweeps
//   Variable Duration   step i of N: Vhold for Thold, Vhold+Vpulse for Tpulse+i*Tstep; NR sweeps
//   Ramp                Vhold for Thold, Vinit for Tpulse, Vinit -> Vfinal in Tramp; NR sweeps
//   Cyclic Voltammetry  Vhold for Thold, N cycles Vinit -> Vfinal -> Vinit (Tramp each way); NR sweeps
//   "... Sine"          adds Vsine * sin(2 pi Frequency t)
//   "Sinusoid"          Vhold + Vpulse * sin(2 pi Frequency t)
// NR = 0 repeats for ever.
class ProtocolWaveform {
public:
    // A waveform that holds 0 V.
    ProtocolWaveform();

    static ProtocolShape_t shapeOf(const std::string &protocolName);
    static bool hasSine(const std::string &protocolName);

    // The waveform of protocol `protocolIdx` of `layout` with the parameter
    // values `values` (base units, per pool entry), starting now.
    void build(const DeviceLayout_t &layout, uint16_t protocolIdx,
               const std::array<std::vector<double>, protocolPoolsNum> &values);
    // The fast-pulses protocol, played once from now on, then `holding`:
    // waveform 1's segments one after the other, with waveform 2's pulses
    // added on top (each after its wait from the end of the previous one;
    // a pulse whose wait is 0 is off).
    void buildFastPulses(double holding, const std::vector<FastSegment_t> &segments,
                         const std::vector<FastPulse_t> &pulses);
    // The sample period from now on (the device's rate changed).
    void setSamplePeriod(double seconds);
    // The voltage of the current sample; then moves to the next one.
    double next();
    // Moves `samples` samples on without playing them.
    void skip(uint64_t samples);

    double holdingVoltage() const { return holding_; }
    // Seconds since the protocol started.
    double time() const { return baseTime_ + static_cast<double>(samples_) * period_; }
    ProtocolShape_t shape() const { return shape_; }

private:
    struct Segment_t {
        double duration;
        double from;
        double to;
    };
    void addLevel(double duration, double level);
    void addRamp(double duration, double from, double to);
    // Moves the cursor to the segment that holds time `t`.
    void seek(double t);
    // Back to the start of the sweep just built.
    void restart();

    ProtocolShape_t shape_ = ProtocolShape_t::Holding;
    double holding_ = 0.0;
    std::vector<Segment_t> sweep_;
    double sweepDuration_ = 0.0;
    uint64_t repeats_ = 0; // 0: for ever
    double sineAmplitude_ = 0.0;
    double sineFrequency_ = 0.0;

    // Time: baseTime_ + samples_ * period_, rebased when the period changes.
    double baseTime_ = 0.0;
    uint64_t samples_ = 0;
    double period_ = 1e-3;
    // Cursor: the sweep under way, its start, the segment and its start.
    uint64_t sweepsDone_ = 0;
    double sweepStart_ = 0.0;
    size_t segment_ = 0;
    double segmentStart_ = 0.0;
    bool finished_ = true;
};

} // namespace vx4sim

#endif
