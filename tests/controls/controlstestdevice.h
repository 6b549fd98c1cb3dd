// The device behind the controls docks' tests: the test definition reshaped
// per case (channels, ranges, rates, filters, LEDs, device-defined controls,
// pulses), connected through vx4CommLib::connect on the `sim` back end. Every
// control has a field of its own in a longer command message, so a test
// reads what the docks staged by decoding the device's message.
#ifndef VX4_TESTS_CONTROLS_CONTROLSTESTDEVICE_H
#define VX4_TESTS_CONTROLS_CONTROLSTESTDEVICE_H

#include "platform/ftdi/simdriver.h"
#include "tests/support/dispatcherfixture.h"
#include "tests/support/testdevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace controlstest {

struct DeviceShape_t {
    // Devices of this shape connected together.
    uint16_t devices = 1;
    uint16_t current = 4;
    // Voltage ranges of ±250, ±500, … mV.
    uint16_t voltageRanges = 1;
    uint16_t defaultVoltageRange = 0;
    // Current ranges of 200 pA, 2 nA, 20 nA, 200 nA (the first `currentRanges`).
    uint16_t currentRanges = 3;
    // Ranges the device accepts; the ones beyond are offered but refused.
    uint16_t acceptedCurrentRanges = 3;
    std::vector<uint16_t> defaultCurrentRanges = {0, 1, 2, 2};
    // The device asks for one current-range section per channel.
    bool perChannelCurrentRanges = false;
    // Nominal and real rates in kHz.
    std::vector<double> ratesKHz = {1.25, 5.0, 50.0, 200.0};
    uint16_t defaultRate = 1;
    uint16_t acceptedRates = 4;
    // More than one ratio offers oversampling.
    std::vector<uint16_t> oversampling = {1};
    // Cut-offs in Hz; empty: no such filter.
    std::vector<double> stimulusFilterHz;
    std::vector<double> referenceFilterHz;
    uint16_t defaultStimulusFilter = 0;
    // The one voltage range each filter is offered in (-1: every range).
    int16_t stimulusFilterRange = -1;
    int16_t referenceFilterRange = -1;
    // Voltage reference ranges of ±`reference[k]` mV in 1 mV steps.
    std::vector<double> reference;
    uint16_t defaultReference = 0;
    std::vector<uint32_t> ledColors;
    uint16_t leds = 0;
    std::vector<std::string> switches;
    std::vector<bool> switchDefaults;
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> choices;
    std::vector<uint16_t> optionDefaults;
    // The option whose choice k divides the device's clock by 2^k (-1: none).
    int clockDividerOption = -1;
    // Numeric values from 0 to 100 in steps of `numericStep`.
    std::vector<std::string> numerics;
    double numericStep = 1.0;
    // All-channels forms of the per-channel features.
    bool stimulusAll = false;
    bool offsetAll = false;
    bool zapAll = false;
    bool switchesAll = false;
    // Pulses: insertion (±500 mV in 0.25 mV, 0..1000 ms), reference pulse,
    // reference pulse train (periods 0..5000 ms, at most `trainPulses`).
    bool insertionPulse = false;
    bool referencePulse = false;
    bool referencePulseTrain = false;
    uint16_t trainPulses = 10;
    // CFast compensation: 0 … 30 pF in 16 steps (2 pF), limit 20 pF, default
    // 2 pF, one decimal.
    bool cFast = false;
    std::vector<std::string> cFastOptions;
};

vx4cl::DeviceDefinition_t controlsDefinition(std::string deviceId, const DeviceShape_t &shape);

// The devices of the shape, connected for the object's lifetime.
class ConnectedDevice {
public:
    explicit ConnectedDevice(const DeviceShape_t &shape);
    ~ConnectedDevice();
    ConnectedDevice(const ConnectedDevice &) = delete;
    ConnectedDevice &operator=(const ConnectedDevice &) = delete;

    bool connected() const { return isConnected; }
    // The first device's definition.
    const vx4cl::DeviceDefinition_t &definition() const;
    const std::vector<uint8_t> &message() const;

    // What the device's message holds now.
    uint32_t stimulusFilter() const;
    uint32_t referenceFilter() const;
    bool led(size_t idx) const;
    bool customSwitch(size_t idx) const;
    uint32_t customOption(size_t idx) const;
    double customNumeric(size_t idx) const;
    uint32_t oversamplingIdx() const;

private:
    vx4test::StillClock clock;
    ftdi::SimDriver sim;
    vx4test::ScopedDriver installed{sim};
    bool isConnected = false;
};

} // namespace controlstest

#endif
