// The main window on the simulated nanopore readers (the family's default
// one-channel reader and a calibrated two-channel reader): both are listed,
// connecting one shows its voltage and current plots, rows reach them, and a
// raw recording's header names the model and the oversampling state.
#include "tests/app/e2e/simulatedwindowfixture.h"

namespace {

class NanoporeWindow : public vx4test::SimulatedWindowTest {};

TEST_F(NanoporeWindow, ConnectsWithItsPlotsAndRecordsItsHeader) {
    ftdi::SimDeviceConfig_t twoChannels = vx4test::simDevice("SIM00802", 254, 17, 130);
    twoChannels.calibration = 16;
    openWindow({vx4test::simDevice("SIM00801", 8, 2, 129), twoChannels});
    const struct {
        const char *serial;
        QStringList plots;
    } cases[] = {
        {"SIM00801", {"0:V", "1:Ch1"}},
        {"SIM00802", {"0:V", "1:Ch1", "2:Ch2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(connectAndPlot(c.serial), c.plots);
        // Both readers keep one channel line in their header.
        expectHeaderLines(recordAndDisconnect(), {"Ostrevin Zoph", "Channels: 1", "Oversampling x1: enabled"});
    }
}

} // namespace
