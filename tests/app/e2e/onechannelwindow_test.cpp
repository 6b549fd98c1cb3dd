// The main window on the simulated one-channel devices: both are listed,
// connecting one shows one voltage and one current plot, rows reach them, and
// a raw recording's header names the model with one channel (and, on the
// board that oversamples, the oversampling state).
#include "tests/app/e2e/simulatedwindowfixture.h"

namespace {

class OneChannelWindow : public vx4test::SimulatedWindowTest {};

TEST_F(OneChannelWindow, ConnectsWithOneVoltageAndOneCurrentPlotAndRecordsItsHeader) {
    openWindow({vx4test::simDevice("SIM00901", 9, 12, 1), vx4test::simDevice("SIM00902", 9, 10, 129)});
    const struct {
        const char *serial;
        QStringList headerLines;
    } cases[] = {
        {"SIM00901", {"Ostrevin Vurk Plus", "Channels: 1"}},
        {"SIM00902", {"Ostrevin Zoph", "Channels: 1", "Oversampling x1: enabled"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(connectAndPlot(c.serial), QStringList({"0:V", "1:Ch1"}));
        expectHeaderLines(recordAndDisconnect(), c.headerLines);
    }
}

} // namespace
