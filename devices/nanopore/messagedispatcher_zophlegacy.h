#ifndef VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHLEGACY_H
#define VX4_DEVICES_NANOPORE_MESSAGEDISPATCHER_ZOPHLEGACY_H

#include "devicelib/messagedispatcherlegacyvexa3.h"

#include <string>

namespace vx4CommLib {

// The one-channel nanopore reader's tables on the legacy frame (firmware 4).
class MessageDispatcher_Zoph_LegacyVexa3_V04 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Zoph_LegacyVexa3_V04(std::string deviceId);
    ~MessageDispatcher_Zoph_LegacyVexa3_V04() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

// Firmware 3: as firmware 4 with a Slope in place of Tramp (the catalogue
// with Slope) and a 47-byte message.
class MessageDispatcher_Zoph_LegacyVexa3_V03 : public MessageDispatcherLegacyVexa3 {
public:
    explicit MessageDispatcher_Zoph_LegacyVexa3_V03(std::string deviceId);
    ~MessageDispatcher_Zoph_LegacyVexa3_V03() override = default;

    void initializeDevice() override;
    bool checkProtocolValidity(std::string &message) override;
    void setupRawDataFilter() override;
};

} // namespace vx4CommLib

#endif
