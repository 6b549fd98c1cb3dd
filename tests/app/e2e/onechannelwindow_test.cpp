// The main window on the simulated one-channel devices: both are listed,
// connecting one shows one voltage and one current plot, rows reach them, and
// a raw recording's header names the model with one channel (and, on the
// board that oversamples, the oversampling state). The KT09a chip board shows
// its chip's temperature, and its clock divider halves the rate the window
// works with.
#include "tests/app/e2e/simulatedwindowfixture.h"
#include "widgets/collapsiblesection.h"

#include <QDockWidget>
#include <QDoubleSpinBox>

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

TEST_F(OneChannelWindow, ChipBoardShowsItsTemperatureAndFollowsItsClockDivider) {
    openWindow({vx4test::simDevice("SIM05301", 6, 16, 1)});
    EXPECT_EQ(connectAndPlot("SIM05301"), QStringList({"0:V", "1:Ch1"}));

    // The simulated chip sends about 25 degrees.
    auto *temperature = window->findChild<QLabel *>("temperatureLabel");
    ASSERT_NE(temperature, nullptr);
    double celsius = 0;
    EXPECT_TRUE(vx4test::waitFor(
        [&] {
            celsius = temperature->text().simplified().section(' ', 0, 0).toDouble();
            return temperature->text().endsWith(QStringLiteral("\u00B0C")) && celsius > 20 && celsius < 30;
        },
        60000))
        << temperature->text().toStdString();

    // "ck/2" halves the real rate of 1.22 kHz: the window's bandwidth ends at
    // the new Nyquist frequency of 305 Hz instead of 610 Hz.
    auto *bandwidth = window->findChild<QLabel *>("bandwidthLabel");
    auto *divider = window->findChild<CollapsibleSection *>("Clock Divider");
    ASSERT_NE(bandwidth, nullptr);
    ASSERT_NE(divider, nullptr);
    EXPECT_TRUE(bandwidth->text().contains("610")) << bandwidth->text().toStdString();
    const QList<QRadioButton *> choices = divider->findChildren<QRadioButton *>();
    ASSERT_EQ(choices.size(), 4);
    choices[1]->click();
    EXPECT_TRUE(bandwidth->text().contains("305")) << bandwidth->text().toStdString();
    window->onConnect(false);
}

// Oversampling multiplies the rate the rows arrive at, not the band the
// device measures: at x4 the bandwidth stays half the base rate, while the
// cut-off may reach a quarter of the oversampled rate.
TEST_F(OneChannelWindow, OversamplingKeepsTheBandwidthOfTheBaseRate) {
    // The ultra-low-noise board (VurkULN_V01) oversamples x1 or x4.
    openWindow({vx4test::simDevice("SIM00902", 9, 10, 129)});
    EXPECT_EQ(connectAndPlot("SIM00902"), QStringList({"0:V", "1:Ch1"}));
    auto *bandwidth = window->findChild<QLabel *>("bandwidthLabel");
    auto *oversampling = window->findChild<CollapsibleSection *>("Oversampling");
    auto *info = window->findChild<QDockWidget *>("acquisitionInfoDw");
    ASSERT_NE(bandwidth, nullptr);
    ASSERT_NE(oversampling, nullptr);
    ASSERT_NE(info, nullptr);
    auto *cutoff = info->findChild<QDoubleSpinBox *>();
    ASSERT_NE(cutoff, nullptr);
    const QString base = bandwidth->text();
    const double maximum = cutoff->maximum();
    QRadioButton *x4 = nullptr;
    for (QRadioButton *choice : oversampling->findChildren<QRadioButton *>()) {
        if (choice->text() == QLatin1String("x4")) {
            x4 = choice;
        }
    }
    ASSERT_NE(x4, nullptr);
    x4->click();
    EXPECT_EQ(bandwidth->text(), base);
    // The box keeps two decimals.
    EXPECT_NEAR(cutoff->maximum(), 4 * maximum, 0.03);
    window->onConnect(false);
}

} // namespace
