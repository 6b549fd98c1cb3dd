// Runs with VEXA4_FTDI_BACKEND=sim and
// VEXA4_SIM_DEVICES=SIM00001:8/2/129,SIM00002:3/5/135 (see CMakeLists.txt):
// detection goes through the driver chosen from the environment.
#include "devicelib/devicedetection.h"
#include "devicelib/messagedispatcher.h"

#include <gtest/gtest.h>

namespace {

TEST(DetectionOnTheSimulatedBackEnd, ListsTheDevicesOfTheEnvironment) {
    std::vector<std::string> ids;
    ASSERT_EQ(vx4cl::MessageDispatcher::detectDevices(ids), vx4cl::Success);
    EXPECT_EQ(ids, (std::vector<std::string>{"SIM00001", "SIM00002"}));
    EXPECT_EQ(vx4cl::createEepromReader("SIM00002")->getDeviceTuple(), (vx4cl::DeviceTuple_t{3, 5, 135}));
}

} // namespace
