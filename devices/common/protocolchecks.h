#ifndef VX4_DEVICES_COMMON_PROTOCOLCHECKS_H
#define VX4_DEVICES_COMMON_PROTOCOLCHECKS_H

#include "devicelib/devicedefinition.h"
#include "devicelib/measurement.h"

#include <cstdint>
#include <string>
#include <vector>

// The protocol validity checks that several device families share: the
// standard catalogue judged against a ±500 mV or a ±700 mV check range, and
// the building blocks of the checks of device classes with a catalogue of their own.
namespace vx4CommLib {

// What a validity check judges: the staged protocol, the staged pool values
// and the device's check ranges. The references point at definition members.
struct StagedProtocol_t {
    uint16_t protocol;
    const std::vector<Measurement_t> &voltages;
    const std::vector<Measurement_t> &times;
    const std::vector<Measurement_t> &slopes;
    const std::vector<Measurement_t> &frequencies;
    const std::vector<Measurement_t> &adimensionals;
    const std::vector<RangedMeasurement_t> &voltageCheckRanges;
    const std::vector<RangedMeasurement_t> &timeCheckRanges;
    const std::vector<RangedMeasurement_t> &legacyCheckRanges;
    const std::vector<RangedMeasurement_t> &sineCheckRanges;
};

// The staged protocol of a definition; valid as long as the definition.
StagedProtocol_t stagedProtocolValues(const DeviceDefinition_t &definition);

// The limits the voltage messages quote. They are fixed texts: the check
// itself reads the device's first voltage check range.
extern const char *const voltageLimits500;
extern const char *const voltageLimits700;
extern const char *const voltageLimits1800;
extern const char *const voltageLimits2000;
extern const char *const validProtocolMessage;

// The time and count messages of the standard checks. Both count wordings
// stand in the device texts, depending on the protocol.
namespace protocolFailures {
extern const char *const period;
extern const char *const pulse;
extern const char *const step;
extern const char *const pulsePlusSteps;
extern const char *const ramp;
extern const char *const count;
extern const char *const countShort;
extern const char *const slope;
extern const char *const sineFrequency;
} // namespace protocolFailures

// One check after the other; the first that fails writes its message and
// every check answers whether it passed. A value missing from its pool (a
// malformed definition) fails its check, it is never read past the pool.
class ProtocolChecker {
public:
    // Sets the message to "Valid protocol".
    ProtocolChecker(const StagedProtocol_t &staged, const char *voltageLimits, std::string &message);

    Measurement_t voltage(uint16_t idx) const { return value(staged.voltages, idx); }
    Measurement_t time(uint16_t idx) const { return value(staged.times, idx); }
    Measurement_t slope(uint16_t idx) const { return value(staged.slopes, idx); }
    Measurement_t frequency(uint16_t idx) const { return value(staged.frequencies, idx); }
    Measurement_t adimensional(uint16_t idx) const { return value(staged.adimensionals, idx); }
    // `x` with its value multiplied by (n - 1): the last of n steps of x.
    static Measurement_t lastStep(const Measurement_t &x, const Measurement_t &n);

    // `v` inside the voltage check range `rangeIdx` (by default
    // `voltageRangeIdx`), else "<label>\nmust be within <limits>mV", with the
    // checker's limit text unless `limits` is given.
    bool voltageWithin(const Measurement_t &v, const std::string &label) {
        return voltageWithin(v, label, voltageRangeIdx);
    }
    bool voltageWithin(const Measurement_t &v, const std::string &label, uint16_t rangeIdx,
                       const char *limits = nullptr);
    // `x` inside entry `rangeIdx` of `ranges`, else `failure`.
    bool within(const Measurement_t &x, const std::vector<RangedMeasurement_t> &ranges, uint16_t rangeIdx,
                const char *failure);
    bool timeWithin(const Measurement_t &t, uint16_t rangeIdx, const char *failure) {
        return within(t, staged.timeCheckRanges, rangeIdx, failure);
    }
    // The value of `n` above 0, else `failure`.
    bool positive(const Measurement_t &n, const char *failure);
    // `condition`, else `failure`.
    bool holds(bool condition, const char *failure) { return condition ? true : fail(failure); }

    // A copy of the references, so that a checker built from a temporary
    // record stays valid.
    const StagedProtocol_t staged;
    // The voltage check range the tests read when they name none.
    uint16_t voltageRangeIdx = 0;

private:
    static Measurement_t value(const std::vector<Measurement_t> &pool, uint16_t idx);
    bool fail(const std::string &failure);

    const char *voltageLimits;
    std::string &message;
};

// The standard catalogue's checks of protocols 0 to 5 ("Constant" to
// "Variable Duration"), on the standard pool indexes except the time pool
// entry of TPeriod, which `periodIdx` names. Any other protocol passes.
bool checkStandardStepProtocols(ProtocolChecker &check, uint16_t periodIdx);

// The whole standard catalogue (protocols 0 to 7) against the first voltage
// check range, with the voltage messages quoting `voltageLimits`; other
// protocol indexes are valid. Returns the verdict, the message says why.
bool checkStandardProtocol(const StagedProtocol_t &staged, const char *voltageLimits, std::string &message);
// The same check on the protocol a definition has staged.
bool checkStandardProtocol(const DeviceDefinition_t &definition, const char *voltageLimits, std::string &message);

// The standard check of the one-channel devices. The voltage messages quote
// `voltageLimits`; with `selectedVoltageRange` every voltage test reads the
// check range of the selected voltage range (else the first). The catalogue
// with Slope reads TPeriod at time position 3 and judges Ramp and Cyclic
// Voltammetry by Vhold, Vmax, Vmin and the slope check range; the catalogue
// with Sine adds protocol 8 (Vhold+Vsine, Vhold-Vsine, the frequency check range).
enum class OneChannelCatalog_t { Ramps, Slope, RampsAndSine };
struct OneChannelCheck_t {
    const char *voltageLimits;
    OneChannelCatalog_t catalog;
    bool selectedVoltageRange;
    // The Slope message of the catalogue with Slope (the limits differ by board).
    const char *slopeFailure = protocolFailures::slope;
};
bool checkOneChannelProtocol(const DeviceDefinition_t &definition, const OneChannelCheck_t &form, std::string &message);

// The check of the board with three voltage limits: a step or ramp end alone
// (check range 0, "[-500,500]"), the holding level alone (1, "[-1650,1650]")
// and every sum (2, "[-2000,2000]"); Vmax must lie above Vmin.
bool checkThreeLimitProtocol(const DeviceDefinition_t &definition, std::string &message);

} // namespace vx4CommLib

#endif
