// A program that includes only the public header and links only the device
// library, on the simulated bus the environment selects (see CMakeLists.txt)
// without the simulator: every family's device is recognised without any
// registration call, and connect says that nothing simulates it instead of
// connecting a device that never sends.
#include "devicelib/vx4commlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cl = vx4CommLib;

TEST(PublicHeaderAlone, RecognisesEveryFamilyAndSaysTheSimulatorIsMissing) {
    std::vector<std::string> ids;
    ASSERT_EQ(cl::detectDevices(ids), cl::Success);
    // One device per family (two-/four-channel, one-channel, nanopore,
    // sixteen-channel, fast pulses, chip board), and one of no known type.
    ASSERT_EQ(ids, (std::vector<std::string>{"SIM00001", "SIM00002", "SIM00003", "SIM00004", "SIM00005", "SIM00006",
                                             "SIM00007"}));
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        uint8_t version = 0, subversion = 0;
        uint32_t firmware = 0;
        EXPECT_EQ(cl::getDeviceInfoById(id, version, subversion, firmware), cl::Success);
        // The type is looked up first: a known one reaches the simulator check.
        const cl::ErrorCodes_t expected =
            id == "SIM00007" ? cl::ErrorDeviceTypeNotRecognized : cl::ErrorSimulatorNotInstalled;
        EXPECT_EQ(cl::connect({id}), expected);
        EXPECT_EQ(cl::disconnect(), cl::ErrorDeviceNotConnected) << "nothing stays connected";
    }
    // The demonstration device needs no bus and no simulator.
    ASSERT_EQ(cl::connect({"Zoph Demo"}), cl::Success);
    EXPECT_EQ(cl::disconnect(), cl::Success);
}

} // namespace
