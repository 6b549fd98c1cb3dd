#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPHC_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_SARPHC_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx4CommLib {

// What the high-current sixteen-channel boards share: a voltage reference
// whose zero the EEPROM calibration word shifts (its value coders are built
// again from the word at every connect), the measured offsets read from the
// info registers (1 mV per count), the multi-channel initial settings and
// the standard protocol check.
class MessageDispatcher_SarpHC : public MessageDispatcher {
public:
    explicit MessageDispatcher_SarpHC(std::string deviceId);

    // With the "Voltage reference" channel, its range selects the reference
    // range of the same index first.
    ErrorCodes_t setGpRange(uint16_t gpRangeIdx, uint16_t gpChannelIdx, bool applyFlagIn) override;
    // With the "Voltage reference" channel only range 0 is offered here;
    // the other is reached through the channel's range.
    ErrorCodes_t getVoltageReferenceRanges(std::vector<RangedMeasurement_t> &ranges, uint16_t &defaultIdx) override;
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;

    void buildVoltageReferenceCoders(int16_t calibrationWord) override;

protected:
    // GP channel 0 is the "Voltage reference" channel, coupled to the reference range.
    bool referenceOnGpChannel0 = false;
};

// One "Voltage reference" GP channel.
class MessageDispatcher_SarpHC_PCBV01_V01 : public MessageDispatcher_SarpHC {
public:
    explicit MessageDispatcher_SarpHC_PCBV01_V01(std::string deviceId);
};

// No GP channel; the reference is sent negated and shifts the voltage samples.
class MessageDispatcher_SarpHC_PCBV00_V02 : public MessageDispatcher_SarpHC_PCBV01_V01 {
public:
    explicit MessageDispatcher_SarpHC_PCBV00_V02(std::string deviceId);
};

// As V02 with the ±1250 mV reference range only.
class MessageDispatcher_SarpHC_PCBV00_V01 : public MessageDispatcher_SarpHC_PCBV00_V02 {
public:
    explicit MessageDispatcher_SarpHC_PCBV00_V01(std::string deviceId);
};

// Sixteen "Voffset" GP channels in FIFO mode; the reference as on V02.
class MessageDispatcher_SarpHC_PCBV00_V03 : public MessageDispatcher_SarpHC {
public:
    explicit MessageDispatcher_SarpHC_PCBV00_V03(std::string deviceId);
};

// "Voltage reference" and sixteen "Voffset" GP channels in FIFO mode, the
// rate in byte 3.
class MessageDispatcher_SarpHC_PCBV01_KT06f_V01 : public MessageDispatcher_SarpHC {
public:
    explicit MessageDispatcher_SarpHC_PCBV01_KT06f_V01(std::string deviceId);
};

} // namespace vx4CommLib

#endif
