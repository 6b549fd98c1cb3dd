/*
 * Supplies the protocol catalogues, parameter pools and time check ranges of the devices as plain
 * data. A catalogue row holds no parameters, only indexes into the pools, so the order of rows in
 * each pool must follow the enums in the header; moving one entry changes what the protocols mean
 * without a compile error. The Slope variants start from the standard tables and replace what
 * differs, so a change to a standard table reaches them too. fillProtocolPool is the step that
 * writes such entries into a device definition.
 */
#include "devices/common/standardprotocols.h"

#include "devices/common/definitionbuilder.h"
#include "devices/common/fieldtables.h"

#include <limits>

namespace vx4CommLib {

namespace {

// Largest codes of the time fields: Thold and Tpulse count 28 bits; Tstep
// and Tramp stop where their coders do (27 magnitude bits, maxSignedDuration),
// so the controls offer only durations that are sent as shown; TPeriod, N
// and NR count 10 bits.
constexpr double maxTimeCode = 268435455.0;
constexpr double maxShortCode = 1023.0;

RangedMeasurement_t countRange(double min, double max) {
    return {min, max, 1.0, noPrefixIndex, ""};
}

} // namespace

RangedMeasurement_t millivoltRange(double min, double max, double step) {
    return {min, max, step, milliPrefix, "V"};
}

RangedMeasurement_t millisecondRange(double min, double max, double step) {
    return {min, max, step, milliPrefix, "s"};
}

Measurement_t millivolts(double value) {
    return {value, milliPrefix, "V"};
}

Measurement_t milliseconds(double value) {
    return {value, milliPrefix, "s"};
}

// Row order is StandardProtocol_t, by which other code picks rows. The five lists of a row are
// voltages, times, slopes, frequencies and adimensionals. The table is built at the first call and
// lives until the program ends, so the reference stays valid.
const std::vector<ProtocolEntry_t> &standardProtocolCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = {
        {"Constant", "holdingVoltage001", {VHoldIdx}, {}, {}, {}, {}},
        {"Triangular", "triangularParametric001", {VHoldIdx, VAmpIdx}, {TPeriodIdx}, {}, {}, {}},
        {"Square wave", "sealTest001", {VHoldIdx, VPulseIdx}, {THoldIdx, TPulseIdx}, {}, {}, {}},
        {"Conductance",
         "conductance001",
         {VHoldIdx, VPulseIdx, VStepIdx},
         {THoldIdx, TPulseIdx},
         {},
         {},
         {NIdx, NRIdx}},
        {"Variable Amplitude",
         "stepVariableAmplitude001",
         {VHoldIdx, VPulseIdx, VStepIdx},
         {THoldIdx, TPulseIdx},
         {},
         {},
         {NIdx, NRIdx}},
        {"Variable Duration",
         "stepVariableDuration001",
         {VHoldIdx, VPulseIdx},
         {THoldIdx, TPulseIdx, TStepIdx},
         {},
         {},
         {NIdx, NRIdx}},
        {"Ramp", "ramp002", {VHoldIdx, VFinalIdx, VInitIdx}, {THoldIdx, TPulseIdx, TRampIdx}, {}, {}, {NRIdx}},
        {"Cyclic Voltammetry",
         "cyclicVoltammetry002",
         {VHoldIdx, VFinalIdx, VInitIdx},
         {THoldIdx, TRampIdx},
         {},
         {},
         {NIdx, NRIdx}},
    };
    return catalog;
}

std::vector<ProtocolEntry_t> slopeProtocolCatalog(const std::string &rampImage, const std::string &cyclicImage) {
    // Copies rows 0 to 5, all those before "Ramp", so the two rows added below land at 6 and 7,
    // the indexes they have in the standard catalogue.
    std::vector<ProtocolEntry_t> entries(standardProtocolCatalog().begin(),
                                         standardProtocolCatalog().begin() + RampProtocol);
    // TPeriod is entry 4 of the standard times but entry 3 here, because slopeTimePool drops
    // Tramp; the copied index 4 would point past the end of that four-entry pool.
    entries[TriangularProtocol].times = {SlopeTPeriodIdx};
    // The slope index takes over from Tramp, so the times list ends one entry earlier than in the
    // standard row.
    entries.push_back(
        {"Ramp", rampImage, {VHoldIdx, VMaxIdx, VMinIdx}, {THoldIdx, TPulseIdx}, {SlopeIdx}, {}, {NRIdx}});
    entries.push_back(
        {"Cyclic Voltammetry", cyclicImage, {VHoldIdx, VMaxIdx, VMinIdx}, {THoldIdx}, {SlopeIdx}, {}, {NIdx, NRIdx}});
    return entries;
}

const std::vector<ProtocolEntry_t> &quibnSlopeProtocolCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = slopeProtocolCatalog("ramp003", "cyclicVoltammetry003");
        // Works on a copy of the rows, so the Conductance picture of the standard catalogue stays
        // as it is.
        entries[ConductanceProtocol].image = "conductance002";
        return entries;
    }();
    return catalog;
}

std::vector<ProtocolPoolEntry_t> slopeVoltagePool(double min, double max, double step) {
    std::vector<ProtocolPoolEntry_t> pool = standardVoltagePool(min, max, step);
    // Only the names change: entries 4 and 5 keep the ranges of Vfinal and Vinit and their
    // defaults, 100 mV for Vmax and -100 mV for Vmin.
    pool[VMaxIdx].name = "Vmax";
    pool[VMinIdx].name = "Vmin";
    return pool;
}

std::vector<ProtocolPoolEntry_t> slopeTimePool() {
    const std::vector<ProtocolPoolEntry_t> &standard = standardTimePool();
    // Thold, Tpulse and Tstep keep indexes 0 to 2, so the copied standard rows still find them.
    return {standard[THoldIdx], standard[TPulseIdx], standard[TStepIdx], standard[TPeriodIdx]};
}

RangedMeasurement_t slopeRange(double min) {
    return {min, 1000.0, 1.0, milliPrefix, "V/ms"};
}

std::vector<ProtocolPoolEntry_t> slopePool(const RangedMeasurement_t &range) {
    return {{"Slope", range, {1.0, milliPrefix, "V/ms"}}};
}

std::vector<ProtocolPoolEntry_t> standardVoltagePool(double min, double max, double step) {
    // The defaults are not fitted to this range: they lie inside it only when min..max takes in
    // -100 to 100 mV.
    const RangedMeasurement_t range = millivoltRange(min, max, step);
    const double ampStep = 25.0;
    return {
        {"Vhold", range, millivolts(0.0)},
        {"Vpulse", range, millivolts(100.0)},
        {"Vstep", range, millivolts(20.0)},
        {"Vamp", millivoltRange(ampStep, 4.0 * ampStep, ampStep), millivolts(100.0)},
        {"Vfinal", range, millivolts(100.0)},
        {"Vinit", range, millivolts(-100.0)},
    };
}

const std::vector<ProtocolPoolEntry_t> &standardTimePool() {
    // Rows follow StandardTimeParameter_t. Tstep alone may be negative, so its range is symmetric
    // around zero.
    static const std::vector<ProtocolPoolEntry_t> pool = {
        {"Thold", millisecondRange(0.0, maxTimeCode, 1.0), milliseconds(100.0)},
        {"Tpulse", millisecondRange(0.0, maxTimeCode, 1.0), milliseconds(100.0)},
        {"Tstep", millisecondRange(-maxSignedDuration, maxSignedDuration, 1.0), milliseconds(20.0)},
        {"Tramp", millisecondRange(0.0, maxSignedDuration, 1.0), milliseconds(1000.0)},
        {"TPeriod", millisecondRange(0.0, maxShortCode, 1.0), milliseconds(100.0)},
    };
    return pool;
}

const std::vector<ProtocolPoolEntry_t> &standardAdimensionalPool() {
    static const std::vector<ProtocolPoolEntry_t> pool = {
        {"N", countRange(0.0, maxShortCode), {5.0, noPrefixIndex, ""}},
        {"NR", countRange(0.0, maxShortCode), {0.0, noPrefixIndex, ""}},
    };
    return pool;
}

const std::vector<RangedMeasurement_t> &standardTimeCheckRanges() {
    // Rows follow StandardTimeCheck_t. The fourth, for a pulse plus its steps, has in effect no
    // upper limit: it asks only for at least 1 ms.
    static const std::vector<RangedMeasurement_t> ranges = {
        millisecondRange(1.0, 1000.0, 1.0),
        millisecondRange(0.0, 200000000.0, 1.0),
        millisecondRange(1.0, 200000000.0, 1.0),
        millisecondRange(1.0, std::numeric_limits<double>::max(), 1.0),
        millisecondRange(-100000000.0, 100000000.0, 1.0),
        millisecondRange(1.0, 30000000.0, 1.0),
    };
    return ranges;
}

std::vector<RangedMeasurement_t> boundedTimeCheckRanges(double limit) {
    const std::vector<RangedMeasurement_t> &standard = standardTimeCheckRanges();
    // There are five rows, so RampCheckIdx (5) must not be used on this list. A limit of 1000
    // gives holds of 0 to 1000 ms, pulses of 1 to 1000 ms and steps of -1000 to 1000 ms.
    return {standard[PeriodCheckIdx], millisecondRange(0.0, limit, 1.0), millisecondRange(1.0, limit, 1.0),
            standard[PulsePlusStepsCheckIdx], millisecondRange(-limit, limit, 1.0)};
}

// The pool is a set of pointers into a definition, so its members are rewritten although it is
// passed as const; the pointers used here must be set. Old entries are cleared first, so filling
// twice does not append.
void fillProtocolPool(const ProtocolParameterPool_t &pool, const std::vector<ProtocolPoolEntry_t> &entries) {
    *pool.num = static_cast<uint32_t>(entries.size());
    pool.names->clear();
    pool.ranges->clear();
    pool.defaults->clear();
    for (const ProtocolPoolEntry_t &entry : entries) {
        pool.names->push_back(entry.name);
        pool.ranges->push_back(entry.range);
        pool.defaults->push_back(entry.defaultValue);
    }
    *pool.values = *pool.defaults;
    // Drops the coders of the former entries as well. Whoever fills a pool must set its coders
    // afterwards, as an empty slot encodes nothing.
    pool.coders->assign(entries.size(), nullptr);
}

// The names between percent signs are left in the text as placeholders; only the model, the
// channel count and the optional oversampling line are settled here.
std::string standardDataHeaderTemplate(const std::string &model, int channels, bool oversamplingLine) {
    return "VXH Version: 2.0\n\n" + model + "\nChannels: " + std::to_string(channels) +
           "\n\nData header file\n\nAmplifier Setup\nRange: %currentRange%\nSampling frequency (SR): "
           "%samplingRate%\nFinal Bandwidth: SR/2 (no filter)\n" +
           (oversamplingLine ? "Oversampling x%oversamplingRatio%: %oversamplingFlag%\n" : "") +
           "\nAcquisition start time: %dateHour%\n\nActive channels: %activeChannels%\n";
}

} // namespace vx4CommLib
