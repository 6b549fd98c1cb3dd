#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHHC_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHHC_H

#include "devicelib/messagedispatcher.h"

#include <string>
#include <vector>

namespace vx4CommLib {

// High-current nanopore reader: ±200 nA and ±4 µA, the two low-noise voltage
// ranges with 16-bit sign-and-magnitude voltages of 0.0625 mV, six rates from
// 1.5 to 100 kHz, the reference filter; no oversampling and no denoiser.
class MessageDispatcher_Zoph_HC_V01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Zoph_HC_V01(std::string deviceId);
    ~MessageDispatcher_Zoph_HC_V01() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

// V02: a seventh rate, 200 kHz.
class MessageDispatcher_Zoph_HC_V02 : public MessageDispatcher_Zoph_HC_V01 {
public:
    explicit MessageDispatcher_Zoph_HC_V02(std::string deviceId);
    ~MessageDispatcher_Zoph_HC_V02() override = default;
};

// The board with the KT06g chip: the same ranges and pools, eight rates
// coded over three fields, a 67-byte message with two's complement voltages,
// a voltage offset and its measured value read back.
class MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01 : public MessageDispatcher {
public:
    explicit MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01(std::string deviceId);
    ~MessageDispatcher_Zoph_HC_KT06g_PCBV01_FWV01() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) override;
};

} // namespace vx4CommLib

#endif
