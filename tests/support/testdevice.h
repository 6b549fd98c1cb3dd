#ifndef VX4_TESTS_SUPPORT_TESTDEVICE_H
#define VX4_TESTS_SUPPORT_TESTDEVICE_H

#include "platform/ftdi/simdriver.h"
#include "tests/support/defineddevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4test {

// A small device definition with known numbers, for the tests of the
// dispatcher: 1 voltage, 4 current and 1 general-purpose channel, 16 samples
// per packet (198-byte new frames), a 16-byte command message.
//
// Command fields (byte, first bit, width):
//   voltage range      1,0,1  array          FPGA reset          1,1,1  array
//   current range k    2+k/2, 2(k%2), 2  codes {2,1,0}
//   sampling rate      4,0,3  codes {1,2,3,4}   gp range 0        4,3,2  codes {1,2}
//   protocol           5,0,3  array          protocol start      5,3,1  array
//   stimulus filter    5,4,1  negated        Vhold 6,0,14 / Vpulse 8,0,14 sign-magnitude, 0.0625 mV
//   Thold 10,0,14 / Tpulse 12,0,14  two's complement, 1 ms     N 14,0,7 two's complement
//   stimulus channels  15,0,4 array
// Template: byte 1 = 0x40 and byte 15 = 0x40 (bits no field covers).
DeviceDefinition_t testDeviceDefinition(std::string deviceId);
// The same layout in the legacy frame: 4 sync bytes 0xFFFF0000, no info pair
// (196-byte packets), 5 current channels, unsigned codes, voltage zero at
// 0x2000, one sampling rate (5 kHz) and an empty command message.
DeviceDefinition_t testLegacyDefinition(std::string deviceId);

// A simulated device `serial` with version 254, subversion 14 (the
// identification table's type 56, for which the tests register their test
// definitions) and firmware `fwVersion`.
ftdi::SimDeviceConfig_t testDeviceIdentity(std::string serial, uint16_t fwVersion = 1);

// A dispatcher of the test definition (or of one grown from it), with the
// internals the tests look at or set.
class TestDevice : public DefinedDevice {
public:
    static constexpr uint32_t packetBytes = 198;
    static constexpr uint16_t channels = 6;
    static constexpr uint16_t messageBytes = 16;

    explicit TestDevice(std::string deviceId) : TestDevice(testDeviceDefinition(std::move(deviceId))) {}
    explicit TestDevice(DeviceDefinition_t definition, ProtocolCheck_t protocolCheck = {})
        : DefinedDevice(std::move(definition), std::move(protocolCheck)) {}

    // The command message of the test definition.
    static std::vector<uint8_t> templateMessage();

    // Internals the tests look at or set.
    using MessageDispatcher::commitReceivedBytes;
    using MessageDispatcher::configureRawDataFilter;
    using MessageDispatcher::feedReceivedBytes;
    using MessageDispatcher::frameReceivedBytes;
    using MessageDispatcher::initializeRawDataFilterBuffers;

    uint8_t infoRegister(uint32_t address) const { return infoRegisters[address]; }
    void setTxWithoutRxData(bool on) { txWithoutRxData = on; }
    void setChannels(char rx, char tx) {
        rxChannel = rx;
        txChannel = tx;
    }
    void setFifoMode(bool on) { ftdiFifoMode = on; }
    void setSelectedCurrentRange(uint16_t idx) { selectedCurrentRangeIdx = idx; }
    void setVoltageScaling(uint16_t divider, int16_t offset) {
        voltageRangeDivider = divider;
        voltageReferenceOffset = offset;
    }
    void setRate(Measurement_t rate, Measurement_t period) {
        effectiveSamplingRate = rate;
        samplingRate = rate;
        integrationStep = period;
    }
    void enableDenoiser(uint32_t maxLength) {
        frontEndResetDenoiserImplemented = true;
        rawDataFilterMaxLength = maxLength;
        frontEndResetDenoiserEnabled = true;
    }
    void setStopFlag(bool on) { stopConnectionFlag = on; }
    void fillOutputRing(uint32_t frames) {
        std::lock_guard<std::mutex> lock(rxMutex);
        outputWriteIdx = frames & outputRingMask;
        outputReadIdx = 0;
        outputAvailablePacketsNum = frames;
    }
    struct PollingParameters_t {
        uint32_t packetsPerRun, minPacketsPerRead, maxEmptyPolls, pollSleepUs;
    };
    PollingParameters_t pollingParameters() {
        std::lock_guard<std::mutex> lock(rxMutex);
        return {rxPacketsPerRun, rxMinPacketsPerRead, rxMaxEmptyPolls, rxPollSleepUs};
    }
    uint32_t rxPending() const { return rxRawPendingBytes; }
    std::vector<double> dither() const { return {ditherBuffer.get(), ditherBuffer.get() + ditherBufferSize}; }
    uint32_t rxReadOffset() const { return rxRawReadOffset; }
    BoolCoder *fpgaReset() const { return fpgaResetCoder; }
    DoubleCoder *timeCoder(size_t idx) const { return protocolTimeCoders[idx]; }
    DoubleCoder *adimensionalCoder(size_t idx) const { return protocolAdimensionalCoders[idx]; }
    BoolCoder *stimulusFilter() const { return voltageStimulusLpfCoder; }
};

// A dispatcher of the legacy-frame definition.
class TestLegacyDevice : public TestDevice {
public:
    static constexpr uint32_t packetBytes = 196;
    static constexpr uint16_t legacyZero = 0x2000;

    explicit TestLegacyDevice(std::string deviceId) : TestDevice(testLegacyDefinition(std::move(deviceId))) {}

    uint16_t zeroCode() const { return legacyVoltageZeroCode; }
};

// Builds data packets of the test layouts from rows of signed codes.
std::vector<uint8_t> newFramePacket(const std::vector<std::vector<int16_t>> &rows, uint8_t infoAddress = 0,
                                    uint8_t infoValue = 0);
std::vector<uint8_t> legacyFramePacket(const std::vector<std::vector<uint16_t>> &rows);

} // namespace vx4test

#endif
