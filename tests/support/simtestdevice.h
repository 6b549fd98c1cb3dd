#ifndef VX4_TESTS_SUPPORT_SIMTESTDEVICE_H
#define VX4_TESTS_SUPPORT_SIMTESTDEVICE_H

#include "devicelib/devicetyperegistry.h"
#include "tests/support/defineddevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4test {

// A device definition with known numbers for the simulator's tests: 1 voltage,
// 2 current and (new frame) 1 general-purpose channel, 16 samples per packet,
// a 31-byte command message, 4 info registers.
//
// Tables: current ranges 200 pA, 2 nA, 20 nA (default 2 nA); voltage ranges
// +-500 mV and +-2000 mV (steps of 1/32768 of the range); general-purpose
// ranges 0..5 V and -10..10 V; real rates 1.25, 5 and 50 kHz (default 5 kHz);
// oversampling 1 or 4. Protocols: 0 "Constant", 1 "Triangular", 2 "Square
// wave", 3 "Variable Amplitude", 4 "Ramp", 5 "Cyclic Voltammetry", 6 "Constant
// + Sine". Pools: Vhold Vpulse Vstep Vamp Vfinal Vinit Vsine (0.0625 mV);
// Thold Tpulse Tramp TPeriod (1 ms); Frequency (0.1 Hz); N NR.
//
// Command fields (byte, first bit, width):
//   voltage range 1,0,1   FPGA reset 1,1,1   protocol start 1,2,1
//   oversampling 1,3,1    gp range 1,4,2 codes {1,2}
//   current range k 2,2k,2 codes {2,1,0}   channels off 2,4,2 (negated: on = 0)
//   sampling rate 3,0,3 codes {1,2,3}       protocol 3,3,3
//   stimulus channels 4,0,2
//   voltages 5+2i,0,14 two's complement; times 19+2i,0,14; frequency 27,0,14;
//   N 29,0,7; NR 30,0,7
// The legacy frame has no general-purpose channel; its voltage zero is 0x2000.
DeviceDefinition_t simTestDefinition(std::string deviceId, bool legacy);

// A dispatcher of the simulator tests' definition that writes its own
// defaults into the command message at initialisation, and builds command
// messages field by field.
class SimTestDevice : public DefinedDevice {
public:
    static constexpr uint16_t messageBytes = 31;
    static constexpr uint16_t currentChannels = 2;
    static constexpr uint32_t packetBytes = 134;

    explicit SimTestDevice(std::string deviceId, bool legacy = false)
        : DefinedDevice(simTestDefinition(std::move(deviceId), legacy)) {}

    // As a device class does: every default into the message, channels on and
    // stimulated, then the base defaults.
    void initializeDevice() override;

    // Writes fields into the command message, as the setters would.
    void encodeSamplingRate(uint16_t idx) { samplingRateCoder->encode(idx, txMessage); }
    void encodeOversampling(uint16_t idx) { oversamplingRatioCoder->encode(idx, txMessage); }
    void encodeCurrentRange(uint16_t channel, uint16_t idx) { currentRangeCoders[channel]->encode(idx, txMessage); }
    void encodeVoltageRange(uint16_t idx) { voltageRangeCoder->encode(idx, txMessage); }
    void encodeGpRange(uint16_t idx) {
        if (!gpRangeCoders.empty()) {
            gpRangeCoders[0]->encode(idx, txMessage);
        }
    }
    void encodeChannelsOn(uint32_t mask) { channelOnCoder->encode(mask, txMessage); }
    void encodeStimulusChannels(uint32_t mask) { stimulusChannelCoder->encode(mask, txMessage); }
    void encodeProtocol(uint16_t idx) { selectedProtocolCoder->encode(idx, txMessage); }
    void encodeStart(bool on) { protocolStartCoder->encode(on ? 1 : 0, txMessage); }
    void encodeFpgaReset(bool on) { fpgaResetCoder->encode(on ? 1 : 0, txMessage); }
    // A pool entry, in its range's unit (mV, ms, Hz, count).
    void encodeParameter(int pool, uint16_t idx, double value) {
        protocolParameterPool(static_cast<ProtocolParameterKind_t>(pool)).coders->at(idx)->encode(value, txMessage);
    }
    std::vector<uint8_t> &message() { return txMessage; }

    // The protocol with its parameters (mV, ms, Hz, counts), then the start bit:
    // the message that starts it. The start bit is cleared again afterwards.
    std::vector<uint8_t> startMessage(uint16_t protocol, const std::vector<std::pair<int, double>> &voltages,
                                      const std::vector<std::pair<int, double>> &times = {},
                                      const std::vector<std::pair<int, double>> &counts = {});
};

// The same device in the legacy frame.
class SimTestLegacyDevice : public SimTestDevice {
public:
    static constexpr uint32_t packetBytes = 100;
    static constexpr uint16_t voltageZero = 0x2000;
    explicit SimTestLegacyDevice(std::string deviceId) : SimTestDevice(std::move(deviceId), true) {}
};

// Pool indexes of the test definition.
enum SimTestVoltage_t { Vhold, Vpulse, Vstep, Vamp, Vfinal, Vinit, Vsine };
enum SimTestTime_t { Thold, Tpulse, Tramp, TPeriod };
enum SimTestCount_t { N, NR };
enum SimTestProtocol_t { Constant, Triangular, SquareWave, VariableAmplitude, Ramp, CyclicVoltammetry, ConstantSine };

// Identities served by the test definitions while registered: 8/2/129 (new
// frame) and 8/2/4 (legacy frame). Registered for the lifetime of the object;
// whatever served them before is restored afterwards.
constexpr int simTestTypeCode = 27;
constexpr int simTestLegacyTypeCode = 25;
class ScopedSimTestDevices {
public:
    ScopedSimTestDevices();
    ~ScopedSimTestDevices();
    ScopedSimTestDevices(const ScopedSimTestDevices &) = delete;
    ScopedSimTestDevices &operator=(const ScopedSimTestDevices &) = delete;

private:
    DeviceConstructor_t previous[2];
};

} // namespace vx4test

#endif
