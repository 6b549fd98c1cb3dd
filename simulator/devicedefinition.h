#ifndef VX4_SIMULATOR_DEVICEDEFINITION_H
#define VX4_SIMULATOR_DEVICEDEFINITION_H

#include "devicelib/coders/boolcoder.h"
#include "devicelib/coders/doublecoder.h"
#include "devicelib/ftdieeprom.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx4CommLib {
class MessageDispatcher;
}

namespace vx4sim {

using vx4CommLib::BoolCoder;
using vx4CommLib::DoubleCoder;

// The five protocol parameter pools, in the order the definitions list them.
enum ProtocolPool_t { PoolVoltages, PoolTimes, PoolSlopes, PoolFrequencies, PoolAdimensionals };
constexpr size_t protocolPoolsNum = 5;

// A range in base units (A, V, Hz, s or the general-purpose channel's unit).
struct SimRange_t {
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
};

// One entry of a protocol parameter pool as the device receives it.
struct ProtocolParameter_t {
    std::string name;
    const DoubleCoder *coder = nullptr; // nullptr: no field, the default applies
    double scale = 1.0;                 // field value (in the range's prefix) to base unit
    double defaultValue = 0.0;          // base unit
    // Base units are A, V, s, Hz and, for a rate such as a Slope, V/s.
    // The field counts steps of its range modulo its width: every value of a
    // positive range of 2^bits steps has its own code, the largest one the
    // code of 0 (Vamp's 25, 50, 75, 100 mV are 1, 2, 3, 0 in two bits). The
    // device reads such a field as the range's value of that count, not with
    // the coder's sign.
    bool countsModuloField = false;
};

struct ProtocolEntry_t {
    std::string name;
    // The pool entries the protocol uses, per pool.
    std::array<std::vector<uint16_t>, protocolPoolsNum> parameters;
};

// What the simulator knows of a device: its framing, its tables in base units
// and the coders that place each setting in the command message. Coders point
// into the definition they were read from and live as long as it.
struct DeviceLayout_t {
    // Framing.
    char rxChannel = 'B';
    char txChannel = 'B';
    uint32_t syncWord = 0;
    bool legacyFrame = false;
    uint16_t legacyVoltageZero = 0;
    uint8_t txSyncByte = 0x80;
    uint16_t txBytes = 0;
    std::vector<uint8_t> initialMessage;
    uint32_t packetSamples = 16;
    uint16_t voltageChannels = 1;
    uint16_t currentChannels = 1;
    uint16_t gpChannels = 0;
    uint16_t totalChannels = 2;
    uint32_t packetBytes = 0;
    uint32_t infoRegisters = 1;

    // Ranges.
    std::vector<SimRange_t> currentRanges;
    std::vector<uint16_t> defaultCurrentRanges; // per current channel
    // One per channel, or one for all (an index beyond the list uses the first).
    std::vector<const BoolCoder *> currentRangeCoders;
    std::vector<SimRange_t> voltageRanges;
    uint16_t defaultVoltageRange = 0;
    const BoolCoder *voltageRangeCoder = nullptr;
    std::vector<std::vector<SimRange_t>> gpRanges; // per general-purpose channel
    std::vector<uint16_t> defaultGpRanges;
    std::vector<const BoolCoder *> gpRangeCoders;

    // Sampling rates: the rates the hardware really runs at, in Hz.
    std::vector<double> samplingRates;
    uint16_t defaultSamplingRate = 0;
    const BoolCoder *samplingRateCoder = nullptr;
    std::vector<uint16_t> oversamplingRatios;
    const BoolCoder *oversamplingRatioCoder = nullptr;
    // The "Clock Divider" option: choice k slows every rate by 2^k (none: nullptr).
    const BoolCoder *clockDividerCoder = nullptr;
    uint16_t clockDividerChoices = 0;

    // Protocols.
    std::vector<ProtocolEntry_t> protocols;
    uint16_t defaultProtocol = 0;
    const BoolCoder *selectedProtocolCoder = nullptr;
    const BoolCoder *protocolStartCoder = nullptr;
    std::array<std::vector<ProtocolParameter_t>, protocolPoolsNum> pools;

    // Switches and resets.
    const BoolCoder *channelOnCoder = nullptr;
    const BoolCoder *stimulusChannelCoder = nullptr;
    std::vector<const BoolCoder *> fpgaResetCoders; // the FPGA reset and its optional second bit
    const BoolCoder *frontEndResetCoder = nullptr;

    // Voltage reference: one value coder per reference range on one field
    // (the selected range's coder reads it), in V per field unit; `negated`:
    // the field holds -v. The GP channel named "Voltage reference" carries
    // the reference (-1: none).
    std::vector<const DoubleCoder *> voltageReferenceCoders;
    std::vector<double> voltageReferenceScales;
    const BoolCoder *voltageReferenceRangeCoder = nullptr;
    bool voltageReferenceNegated = false;
    int referenceGpChannel = -1;
    // Measured offsets: info registers 2k (low byte) and 2k + 1 (high byte)
    // carry the offset applied to current channel k, in counts of
    // `voltageOffsetLsb` V; empty coders: the device reads back none.
    std::vector<const DoubleCoder *> voltageOffsetCoders;
    double voltageOffsetScale = 1.0;
    double voltageOffsetLsb = 1.0;
    // The chip temperature the device sends as info-register word
    // `temperatureWord` (-1: none), in degrees Celsius gain x word + offset.
    int temperatureWord = -1;
    double temperatureGain = 1.0;
    double temperatureOffset = 0.0;

    // Washer (none without a start field): its request bits, preset index
    // and preset speeds (rpm); the board answers in info registers 0 to 4.
    const BoolCoder *washerResetErrorCoder = nullptr;
    const BoolCoder *washerSpeedsWriteCoder = nullptr;
    const BoolCoder *washerStartCoder = nullptr;
    const BoolCoder *washerPresetIndexCoder = nullptr;
    std::vector<const DoubleCoder *> washerPresetSpeedCoders;

    // CFast compensation per current channel: its value (F per field unit)
    // and its switch.
    std::vector<const DoubleCoder *> cFastCoders;
    std::vector<const BoolCoder *> cFastOnCoders;
    double cFastScale = 1.0;

    // Fast-pulse waveforms, in base units per field unit: waveform 1's
    // segments (voltage, duration) and waveform 2's pulses (voltage, wait,
    // duration; with trains also the off time and the pulse count). The
    // protocol field's code `fastPulsesProtocol` plays them (-1: none).
    int fastPulsesProtocol = -1;
    std::vector<const DoubleCoder *> segmentVoltageCoders;
    std::vector<const DoubleCoder *> segmentDurationCoders;
    std::vector<const DoubleCoder *> pulseVoltageCoders;
    std::vector<const DoubleCoder *> pulseWaitCoders;
    std::vector<const DoubleCoder *> pulseDurationCoders;
    std::vector<const DoubleCoder *> pulseOffTimeCoders;
    std::vector<const BoolCoder *> pulseCountCoders;
    double segmentVoltageScale = 1.0;
    double segmentDurationScale = 1.0;
    double pulseVoltageScale = 1.0;
    double pulseWaitScale = 1.0;
    double pulseDurationScale = 1.0;
};

// A device definition built through the device library's identification
// table and type registry (no table of its own), seen as a DeviceLayout_t.
// The dispatcher object is only constructed, never initialised or connected:
// it opens nothing and serves as the owner of the coders.
class DeviceDefinition {
public:
    // The definition of the device class that serves `tuple`, with the
    // voltage-reference coders its connect would build from the EEPROM
    // calibration word; nullptr when no built family serves it or its framing
    // does not hold together.
    static std::unique_ptr<DeviceDefinition> forIdentity(const vx4CommLib::DeviceTuple_t &tuple,
                                                         const std::string &deviceId, int16_t calibrationWord = 0);
    // The definition of a constructed dispatcher (owned from now on); nullptr
    // when its framing does not hold together.
    static std::unique_ptr<DeviceDefinition> fromDispatcher(std::unique_ptr<vx4CommLib::MessageDispatcher> dispatcher);

    ~DeviceDefinition();
    DeviceDefinition(const DeviceDefinition &) = delete;
    DeviceDefinition &operator=(const DeviceDefinition &) = delete;

    const DeviceLayout_t &layout() const { return layout_; }
    // Data bytes the device sends per second at its highest rate.
    double maxByteRate() const;

private:
    explicit DeviceDefinition(std::unique_ptr<vx4CommLib::MessageDispatcher> dispatcher);
    void readLayout();
    // The washer, CFast and fast-pulse fields.
    void readAccessories();
    bool consistent() const;

    std::unique_ptr<vx4CommLib::MessageDispatcher> dispatcher_;
    DeviceLayout_t layout_;
};

// A value given with an SI prefix index, in the base unit.
double toBaseUnit(double value, int prefix);
// The factor that turns a value per the unit's time denominator into a value
// per second: 1000 for "V/ms", 1 for a unit without one ("V", "Hz").
double perSecondFactor(const std::string &unit);

} // namespace vx4sim

#endif
