#ifndef VX4_DEVICES_COMMON_STANDARDPROTOCOLS_H
#define VX4_DEVICES_COMMON_STANDARDPROTOCOLS_H

#include "devicelib/devicedefinition.h"
#include "devicelib/measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// Protocol catalogues, parameter pools and check ranges that many device
// definitions repeat, built once here and copied by the device constructors.
namespace vx4CommLib {

// Entries of the standard voltage, time and adimensional pools.
enum StandardVoltageParameter_t : uint16_t { VHoldIdx = 0, VPulseIdx, VStepIdx, VAmpIdx, VFinalIdx, VInitIdx };
enum StandardTimeParameter_t : uint16_t { THoldIdx = 0, TPulseIdx, TStepIdx, TRampIdx, TPeriodIdx };
enum StandardAdimensionalParameter_t : uint16_t { NIdx = 0, NRIdx };
// The catalogue with Slope: Vmax and Vmin take the places of Vfinal and
// Vinit, the time pool ends with TPeriod (no Tramp), one Slope entry.
enum SlopeVoltageParameter_t : uint16_t { VMaxIdx = 4, VMinIdx = 5 };
enum SlopeTimeParameter_t : uint16_t { SlopeTPeriodIdx = 3 };
enum SlopeParameter_t : uint16_t { SlopeIdx = 0 };

// Entries of the standard catalogue, in catalogue order.
enum StandardProtocol_t : uint16_t {
    ConstantProtocol = 0,
    TriangularProtocol,
    SquareWaveProtocol,
    ConductanceProtocol,
    VariableAmplitudeProtocol,
    VariableDurationProtocol,
    RampProtocol,
    CyclicVoltammetryProtocol,
    StandardProtocolsNum
};

// Indexes of the time check ranges, as the checks read them.
enum StandardTimeCheck_t : uint16_t {
    PeriodCheckIdx = 0,
    HoldCheckIdx,
    PulseCheckIdx,
    PulsePlusStepsCheckIdx,
    StepCheckIdx,
    RampCheckIdx
};

// One protocol of a catalogue: its name, its picture and the pool entries it
// uses, in display order.
struct ProtocolEntry_t {
    std::string name;
    std::string image;
    std::vector<uint16_t> voltages;
    std::vector<uint16_t> times;
    std::vector<uint16_t> slopes;
    std::vector<uint16_t> frequencies;
    std::vector<uint16_t> adimensionals;
};

// One entry of a parameter pool.
struct ProtocolPoolEntry_t {
    std::string name;
    RangedMeasurement_t range;
    Measurement_t defaultValue;
};

// The eight protocols "Constant" to "Cyclic Voltammetry" over the standard pools.
const std::vector<ProtocolEntry_t> &standardProtocolCatalog();

// The catalogue with Slope: protocols 0 to 5 as the standard ones (TPeriod
// at its own time position), then "Ramp" and "Cyclic Voltammetry" over
// Vhold, Vmax, Vmin and the Slope, with the given pictures.
std::vector<ProtocolEntry_t> slopeProtocolCatalog(const std::string &rampImage, const std::string &cyclicImage);

// The Slope catalogue of the Quibn-based boards: "ramp003" and
// "cyclicVoltammetry003", and a Conductance picture of its own.
const std::vector<ProtocolEntry_t> &quibnSlopeProtocolCatalog();

// A range or value in millivolts, milliseconds or without unit.
RangedMeasurement_t millivoltRange(double min, double max, double step);
RangedMeasurement_t millisecondRange(double min, double max, double step);
Measurement_t millivolts(double value);
Measurement_t milliseconds(double value);

// Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit with defaults 0, 100, 20, 100,
// 100, -100 mV: every entry spans min..max with `step` except Vamp, which
// counts 25 mV steps from 25 to 100 mV.
std::vector<ProtocolPoolEntry_t> standardVoltagePool(double min, double max, double step);
// The standard voltage pool with Vmax and Vmin in place of Vfinal and Vinit.
std::vector<ProtocolPoolEntry_t> slopeVoltagePool(double min, double max, double step);
// Thold, Tpulse, Tstep, TPeriod of the standard time pool.
std::vector<ProtocolPoolEntry_t> slopeTimePool();
// The one "Slope" entry over `range` (mV/ms), default 1 mV/ms.
std::vector<ProtocolPoolEntry_t> slopePool(const RangedMeasurement_t &range);
// Slope range [min, 1000] mV/ms, step 1.
RangedMeasurement_t slopeRange(double min);

// Thold, Tpulse, Tstep, Tramp, TPeriod: each range is what the field that
// carries it holds (28 bits; 27 magnitude bits and a sign; 10 bits).
const std::vector<ProtocolPoolEntry_t> &standardTimePool();
// N (default 5) and NR (default 0), 0 to 1023.
const std::vector<ProtocolPoolEntry_t> &standardAdimensionalPool();

// The six time check ranges in milliseconds, indexed by StandardTimeCheck_t.
const std::vector<RangedMeasurement_t> &standardTimeCheckRanges();
// The first five with pulses and steps bounded by `limit` ms instead of 2e8
// and 1e8 ms (no Tramp range).
std::vector<RangedMeasurement_t> boundedTimeCheckRanges(double limit);

// Fills one pool from its entries: count, names, ranges, defaults, values
// (copies of the defaults) and an empty coder slot per entry.
void fillProtocolPool(const ProtocolParameterPool_t &pool, const std::vector<ProtocolPoolEntry_t> &entries);

// The text header written beside every raw recording; only the model line and
// the channel count differ between devices. With `oversamplingLine` the
// setup names the oversampling ratio and whether it is enabled.
std::string standardDataHeaderTemplate(const std::string &model, int channels, bool oversamplingLine = false);

} // namespace vx4CommLib

#endif
