// The FPGA and Nox boards' denoiser window changes while packets are parsed:
// the window is read by the receive thread and written by the settings
// thread, both under the data lock (the sanitizer build checks the locking),
// and the parser never runs past the window it was given.
#include "devices/common/sharedoverrides.h"
#include "tests/devices/classrows.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vx4test {
namespace sixteendenoiser {
namespace {

TEST(SixteenDenoiser, WindowChangesWhilePacketsAreParsed) {
    for (int type : {16, 17, 18, 19}) {
        SCOPED_TRACE(type);
        std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "DENOISE1");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->initialize(), Success);
        ASSERT_EQ(d->enableFrontEndResetDenoiser(true), Success);
        const DispatcherProbe probe(*d);
        const DeviceDefinition_t &v = d->definition();
        std::vector<uint16_t> row(v.totalChannelsNum, 0x0100);
        const std::vector<uint8_t> packet = v.legacyFrame ? legacyPacket(row) : newPacket(0, 0, row);
        std::vector<uint8_t> burst;
        for (int i = 0; i < 32; i++) {
            burst.insert(burst.end(), packet.begin(), packet.end());
        }

        // A bounded number of bursts on the receive side; the settings side
        // walks the rates and ranges that give every window form.
        std::atomic<bool> parsing{true};
        std::thread receiver([&] {
            for (int i = 0; i < 200; i++) {
                probe.receive(burst);
                parsedRows(*d);
            }
            parsing = false;
        });
        int changes = 0;
        while (parsing || changes < 8) {
            const uint16_t rate = static_cast<uint16_t>(changes % 7);
            const uint16_t range = static_cast<uint16_t>((changes / 7) % 4);
            d->setSamplingRate(rate, false);
            d->setCurrentRange(range, 0, false);
            changes++;
        }
        receiver.join();

        // The window in force is the one the last selection gives.
        const RawDataFilterWindow_t expected = fourChannelDenoiserWindow(v);
        EXPECT_EQ(probe.rawDataFilterBypass(), expected.bypass);
        if (!expected.bypass) {
            EXPECT_EQ(probe.rawDataFilterLength(), expected.length);
            EXPECT_DOUBLE_EQ(probe.rawDataFilterAlpha(), expected.alpha);
        }
        EXPECT_LE(probe.rawDataFilterLength(), v.rawDataFilterMaxLength);
        d->deinitialize();
    }
}

} // namespace
} // namespace sixteendenoiser
} // namespace vx4test
