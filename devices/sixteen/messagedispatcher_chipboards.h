#ifndef VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_CHIPBOARDS_H
#define VX4_DEVICES_SIXTEEN_MESSAGEDISPATCHER_CHIPBOARDS_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>
#include <vector>

// The maker's front-end chip boards: the KT03ce characterizer, the KT06 test
// boards, the KT09a and the KT08b test boards.
namespace vx4CommLib {

// The KT03ce characterizer: one current channel in four ranges, seven rates,
// the legacy frame on interface A (voltage codes 0 to 1023 around 512), a
// constant holding voltage, zap and the chip's input as two device options.
class MessageDispatcher_KT03ce_Char_LegacyVexa3 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_KT03ce_Char_LegacyVexa3(std::string deviceId);

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

// The KT06b test board: sixteen channels on two ranges (one field), one
// rate, a reference sent negated, and one voltage field per channel: the
// channel's offset, which Vhold overwrites on every channel.
class MessageDispatcher_KT06b : public MessageDispatcher {
public:
    explicit MessageDispatcher_KT06b(std::string deviceId);

    ErrorCodes_t setProtocolVoltage(uint16_t idx, Measurement_t voltage, bool applyFlagIn) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

// KT06c: KT06b with voltage fields of 0.03125 mV.
class MessageDispatcher_KT06c : public MessageDispatcher_KT06b {
public:
    explicit MessageDispatcher_KT06c(std::string deviceId);
};

// KT06d and KT06e: 12-bit voltage fields of 1 mV up to ±511 mV, an insertion
// pulse of at most 4095 ms.
class MessageDispatcher_KT06d_KT06e : public MessageDispatcher_KT06b {
public:
    explicit MessageDispatcher_KT06d_KT06e(std::string deviceId);
};

// KT06f: KT06d's board with six rates from 5 to 160 kHz and a "Clock
// Divider" that slows every rate by 1, 2, 4 or 8.
class MessageDispatcher_KT06f : public MessageDispatcher_KT06d_KT06e {
public:
    explicit MessageDispatcher_KT06f(std::string deviceId);
};

// The KT09a test board: one current channel in eight ranges, eight rates,
// the chip's DAC settings as a switch, options and numbers, a "Clock
// Divider", and the chip temperature in info registers 0 and 1.
class MessageDispatcher_KT09a_TB : public MessageDispatcher {
public:
    explicit MessageDispatcher_KT09a_TB(std::string deviceId);

    ErrorCodes_t getDeviceTemperatures(std::vector<Measurement_t> &temperatures) override;
    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

// The KT08b test board: eight current channels on four ranges (one field),
// eight rates, per-channel offsets and masks, and the "Zap Level".
class MessageDispatcher_KT08b_TB : public MessageDispatcher {
public:
    explicit MessageDispatcher_KT08b_TB(std::string deviceId);

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
};

} // namespace vx4CommLib

#endif
