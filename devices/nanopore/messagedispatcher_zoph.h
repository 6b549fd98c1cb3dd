#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPH_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPH_H

#include "devicelib/messagedispatcher.h"

#include <string>

namespace vx4CommLib {

// The one-channel nanopore reader: four decade current ranges, the "Ultra
// Low Noise" and "Low Noise" voltage ranges, seven rates with oversampling by
// 4, both filters, the front-end reset denoiser and the standard catalogue.
// The base of the Kz and two-channel boards.
class MessageDispatcher_Zoph : public MessageDispatcher {
public:
    explicit MessageDispatcher_Zoph(std::string deviceId);
    ~MessageDispatcher_Zoph() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
