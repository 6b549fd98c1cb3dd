// The live plots on the screen: the main window on a simulated board whose
// time the test moves, connected from the Connection dock. A new holding
// voltage, and then a square-wave protocol played from the protocol dock and
// stopped, must reach what the window shows of every channel's canvas (read
// back from the display, not rendered afresh): each trace lies at the level
// the device now makes, once the rows of the change and two redraw periods
// more have been made, and the protocol's pulses leave the screen after Stop.
// Switched to the overlap view, its voltage trace follows a new holding
// voltage as well.
#include "tests/app/e2e/simulatedwindowfixture.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include "app/windowfit.h"
#include "plots/plotaxis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Access = ConnectedGuiTestAccess;

struct Board_t {
    const char *name;
    const char *serial;
    uint8_t version;
    uint8_t subversion;
    uint16_t firmware;
};

// The plot consumer asks for a redraw at most once per this much of the
// process's time; the screen must follow within two of them.
constexpr auto framePeriod = 100ms;
// How long the device runs at a new level before the screen is read: a
// quarter of the sweep the plots show at the start (2 s).
constexpr auto changeRows = 500ms;
constexpr double sweepSeconds = 2.0;

class LivePlots : public vx4test::SimulatedAppTest, public ::testing::WithParamInterface<Board_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedAppTest::SetUp());
        const Board_t &board = GetParam();
        serial = board.serial;
        ASSERT_NO_FATAL_FAILURE(
            attachDevices({vx4test::simDevice(serial, board.version, board.subversion, board.firmware)}));
        amplifier = simulator->amplifier(serial);
        ASSERT_NE(amplifier, nullptr);

        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->onDevicesListChanged({serial});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_TRUE(box != nullptr && connectButton != nullptr);
        ASSERT_GE(box->findText(QString::fromStdString(serial)), 0);
        box->setCurrentIndex(box->findText(QString::fromStdString(serial)));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(Access::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_NO_FATAL_FAILURE(readDevice());
        ASSERT_NO_FATAL_FAILURE(advance(400ms));
        ASSERT_TRUE(vx4test::settleDevice(*driver, serial));
    }

    void TearDown() override {
        window.reset();
        SimulatedAppTest::TearDown();
    }

    // Channel counts, the ranges the plots show, and cells that make a
    // noise-free current of half the channel's range at `level` volts.
    void readDevice() {
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_EQ(vx4CommLib::getVoltageRange(voltageRange), vx4cl::Success);
        level = std::min(0.1, 0.4 * voltageRange.max / perBaseUnit(voltageRange));
        currentRanges.resize(currentChannels);
        for (uint32_t k = 0; k < currentChannels; ++k) {
            ASSERT_EQ(vx4CommLib::getCurrentRange(currentRanges[k], uint16_t(k)), vx4cl::Success);
            vx4sim::SimCell_t cell = amplifier->cell(uint16_t(k));
            cell.resistance = level / (0.5 * currentRanges[k].max / perBaseUnit(currentRanges[k]));
            cell.noiseCodes = 0.0;
            cell.eventAmplitude = 0.0;
            amplifier->setCell(uint16_t(k), cell);
        }
    }

    // A range's values (millivolts, picoamperes ...) per volt or ampere.
    static double perBaseUnit(const vx4cl::RangedMeasurement_t &range) {
        return std::pow(1000.0, vx4cl::noPrefixIndex - range.prefix);
    }

    void advance(vx4::Clock::Duration total) { vx4test::advanceDeviceTime(clock, *driver, total); }

    // Lets the device run `rows` at the level it holds now, then two redraw
    // periods more, all of it taken into the ring before the margin starts.
    void runAndShow(vx4::Clock::Duration rows) {
        ASSERT_NO_FATAL_FAILURE(advance(rows));
        ASSERT_TRUE(vx4test::settleDevice(*driver, serial));
        ASSERT_NO_FATAL_FAILURE(advance(2 * framePeriod));
        ASSERT_TRUE(vx4test::settleDevice(*driver, serial));
    }

    // The user types `millivolts` into a box of the protocol dock (found
    // beside its caption).
    void setProtocolBox(const QString &caption, double value) {
        auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
        ASSERT_NE(dock, nullptr);
        SteppedSpinBox *box = nullptr;
        for (QLabel *label : dock->findChildren<QLabel *>()) {
            if (label->text() == caption && label->isVisible()) {
                box = label->parentWidget()->findChild<SteppedSpinBox *>();
            }
        }
        ASSERT_NE(box, nullptr) << "no box " << caption.toStdString();
        box->setValue(value);
    }

    void clickDockButton(const char *tooltip) {
        QPushButton *button = vx4test::buttonWithTip(
            window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw")), QLatin1String(tooltip));
        ASSERT_NE(button, nullptr) << "no button " << tooltip;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Lets the device run on in short steps until `done` holds (it then
    // makes rows as `done` says from its next packet on).
    bool runUntil(const std::function<bool()> &done) {
        return vx4test::waitFor(
            [&] {
                advance(50ms);
                return done();
            },
            vx4test::deviceWaitMs);
    }

    void waitForHolding(double volts) {
        ASSERT_TRUE(runUntil([&] { return std::abs(amplifier->status().holdingVoltage - volts) < 1e-6; }))
            << "the device never held " << volts << " V";
    }

    // One channel canvas as the display shows it, and the y pixel of a level.
    struct Canvas_t {
        ProtocolDataPlot *plot;
        QColor trace;
        double unitPerVolt; // the plot's value of one volt of holding voltage
        plotAxis::Id axis = plotAxis::yLeft;
    };

    std::vector<Canvas_t> channelCanvases() {
        std::vector<Canvas_t> canvases;
        for (ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
            const int channel = plot->channel();
            if (channel < 0 || channel >= int(voltageChannels + currentChannels) || !plot->isVisible()) {
                continue;
            }
            const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
            EXPECT_EQ(curves.size(), 1) << "channel " << channel;
            if (curves.size() != 1) {
                continue;
            }
            const QColor trace = static_cast<QwtPlotCurve *>(curves.front())->pen().color();
            double perVolt = 0.0;
            if (channel < int(voltageChannels)) {
                perVolt = perBaseUnit(voltageRange);
            } else {
                const uint32_t k = uint32_t(channel) - voltageChannels;
                perVolt = perBaseUnit(currentRanges[k]) / amplifier->cell(uint16_t(k)).resistance;
            }
            canvases.push_back({plot, trace, perVolt});
        }
        return canvases;
    }

    // The canvas as the window shows it on the display.
    QImage shown(const Canvas_t &canvas) {
        QWidget *widget = canvas.plot->canvas();
        const QPoint at = widget->mapTo(window.get(), QPoint(0, 0));
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Whether a pixel has the trace's colour (antialiased edges included).
    static bool traceLike(QRgb pixel, QRgb trace) {
        return std::abs(qRed(pixel) - qRed(trace)) + std::abs(qGreen(pixel) - qGreen(trace)) +
                   std::abs(qBlue(pixel) - qBlue(trace)) <
               60;
    }

    // Columns of the shown canvas whose trace passes within `tolerance`
    // pixels of the row of `volts` of holding voltage. Away from 0 V, pixels
    // that had the trace's colour while every trace lay at 0 V are the
    // canvas's own (corner labels, grid), not the trace; and a corner label's
    // text hides the trace where it runs under it at that level.
    int columnsAt(const Canvas_t &canvas, const QImage &image, double volts, double tolerance = 2.5) {
        const double y = plotAxis::canvasMap(*canvas.plot, canvas.axis).transform(volts * canvas.unitPerVolt);
        const QRgb trace = canvas.trace.rgb();
        const auto before = still.find(canvas.plot->channel());
        const QImage *fixed =
            volts != 0.0 && before != still.end() && before->second.size() == image.size() ? &before->second : nullptr;
        const int top = std::max(0, int(std::floor(y - tolerance)));
        const int bottom = std::min(image.height() - 1, int(std::ceil(y + tolerance)));
        std::vector<char> found(size_t(image.width()), 0);
        std::vector<char> hidden(size_t(image.width()), 0);
        for (int x = 0; x < image.width(); ++x) {
            for (int row = top; row <= bottom && found[size_t(x)] == 0; ++row) {
                if (traceLike(image.pixel(x, row), trace) &&
                    (fixed == nullptr || !traceLike(fixed->pixel(x, row), trace))) {
                    found[size_t(x)] = 1;
                }
                // The canvas's own dark text (a corner label), unchanged:
                // drawn over the trace.
                if (fixed != nullptr && image.pixel(x, row) == fixed->pixel(x, row) &&
                    qGray(image.pixel(x, row)) < 128) {
                    hidden[size_t(x)] = 1;
                }
            }
        }
        // A trace that runs into a label at the level runs on under it, from
        // either side: the labels sit in the canvas's top corners, so a
        // stretch of the trace may begin at the left edge under one.
        int columns = 0;
        for (int x = 0; x < image.width();) {
            if (found[size_t(x)] != 0) {
                ++columns;
                ++x;
                continue;
            }
            int end = x;
            while (end < image.width() && found[size_t(end)] == 0 && hidden[size_t(end)] != 0) {
                ++end;
            }
            const bool besideTrace =
                (x > 0 && found[size_t(x - 1)] != 0) || (end < image.width() && found[size_t(end)] != 0);
            columns += besideTrace ? end - x : 0;
            x = std::max(end, x + 1);
        }
        return columns;
    }

    // Remembers what every channel canvas shows now, every trace at 0 V.
    void rememberStill() {
        for (const Canvas_t &canvas : channelCanvases()) {
            still[canvas.plot->channel()] = shown(canvas);
        }
    }

    // The row of the shown canvas that holds the most pixels of the trace
    // (for the failure messages).
    static int busiestTraceRow(const Canvas_t &canvas, const QImage &image) {
        const QRgb trace = canvas.trace.rgb();
        int best = -1;
        int bestCount = 0;
        for (int row = 0; row < image.height(); ++row) {
            int count = 0;
            for (int x = 0; x < image.width(); ++x) {
                count += traceLike(image.pixel(x, row), trace) ? 1 : 0;
            }
            if (count > bestCount) {
                best = row;
                bestCount = count;
            }
        }
        return best;
    }

    // The columns the plots give `duration` of rows.
    static int columnsOf(const Canvas_t &canvas, std::chrono::duration<double> duration) {
        return int(canvas.plot->canvas()->contentsRect().width() * duration.count() / sweepSeconds);
    }

    // Every channel canvas shows its trace at the level of `volts` in at
    // least `share` of the columns of `duration` of rows; the window's own
    // progress is waited for, the device's time stands still meanwhile.
    void expectShownAt(double volts, std::chrono::duration<double> duration, const char *what) {
        const std::vector<Canvas_t> canvases = channelCanvases();
        ASSERT_EQ(canvases.size(), size_t(voltageChannels + currentChannels));
        ASSERT_NO_FATAL_FAILURE(expectShownAt(canvases, volts, duration, what));
    }

    void expectShownAt(const std::vector<Canvas_t> &canvases, double volts, std::chrono::duration<double> duration,
                       const char *what) {
        for (const Canvas_t &canvas : canvases) {
            const QwtScaleMap map = plotAxis::canvasMap(*canvas.plot, canvas.axis);
            const double separation = std::abs(map.transform(level * canvas.unitPerVolt) - map.transform(0.0));
            ASSERT_GE(separation, 6.0) << "channel " << canvas.plot->channel() << ": levels too close to tell apart";
        }
        const int wantedShare = 70; // percent: the ends of the change and the marker lines
        for (const Canvas_t &canvas : canvases) {
            int found = 0;
            QImage image;
            const int wanted = columnsOf(canvas, duration) * wantedShare / 100;
            vx4test::waitFor(
                [&] {
                    image = shown(canvas);
                    found = columnsAt(canvas, image, volts);
                    return found >= wanted;
                },
                10000);
            const double row = plotAxis::canvasMap(*canvas.plot, canvas.axis).transform(volts * canvas.unitPerVolt);
            EXPECT_GE(found, wanted) << what << ": channel " << canvas.plot->channel() << " shows " << volts * 1e3
                                     << " mV's level (row " << row << ") in " << found << " of the " << image.width()
                                     << " columns; most of the trace lies in row " << busiestTraceRow(canvas, image);
        }
    }

    // No channel canvas shows the level of `volts` anywhere.
    void expectNotShownAt(double volts, const char *what) {
        for (const Canvas_t &canvas : channelCanvases()) {
            int found = 0;
            vx4test::waitFor(
                [&] {
                    found = columnsAt(canvas, shown(canvas), volts, 1.0);
                    return found == 0;
                },
                10000);
            EXPECT_EQ(found, 0) << what << ": channel " << canvas.plot->channel() << " still shows " << volts * 1e3
                                << " mV's level in " << found << " columns";
        }
    }

    vx4test::StillClock clock;
    // Per channel: its canvas as shown while every trace lay at 0 V.
    std::map<int, QImage> still;
    std::string serial;
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<MainWindow> window;
    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
    vx4cl::RangedMeasurement_t voltageRange;
    std::vector<vx4cl::RangedMeasurement_t> currentRanges;
    // The holding voltage the test applies, V.
    double level = 0.0;
};

TEST_P(LivePlots, EveryCanvasFollowsTheHoldingVoltageAndAProtocolUntilItStops) {
    // Gap-free: the holding voltage, applied from the protocol dock.
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));
    ASSERT_NO_FATAL_FAILURE(expectShownAt(0.0, changeRows, "at 0 mV"));
    rememberStill();
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), level * 1e3));
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(level));
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));
    ASSERT_NO_FATAL_FAILURE(expectShownAt(level, changeRows, "after the holding voltage"));

    // In sweeps: a square wave between 0 and the level, 200 ms each, shows
    // both; Stop brings 0 V back, and a sweep later the pulses are gone.
    auto *dock = window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw"));
    ASSERT_NE(dock, nullptr);
    const int square = dock->protocolCombo()->findText(QStringLiteral("Square wave"));
    ASSERT_GE(square, 0) << GetParam().name << " offers no square wave";
    dock->protocolCombo()->setCurrentIndex(square);
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), 0.0));
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vpulse"), level * 1e3));
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Thold"), 200.0));
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Tpulse"), 200.0));
    ASSERT_TRUE(dock->areParametersValid()) << dock->messageLabel()->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(0.0));
    ASSERT_TRUE(runUntil([&] { return amplifier->status().protocolShape == vx4sim::ProtocolShape_t::SquareWave; }));
    // Two whole periods: each level for 400 ms of rows.
    ASSERT_NO_FATAL_FAILURE(runAndShow(800ms));
    ASSERT_NO_FATAL_FAILURE(expectShownAt(0.0, 300ms, "the square wave's holding"));
    ASSERT_NO_FATAL_FAILURE(expectShownAt(level, 300ms, "the square wave's pulses"));

    ASSERT_NO_FATAL_FAILURE(clickDockButton("Stop the current stimulus"));
    ASSERT_TRUE(runUntil([&] { return amplifier->status().protocolShape == vx4sim::ProtocolShape_t::Holding; }));
    ASSERT_NO_FATAL_FAILURE(runAndShow(
        std::chrono::duration_cast<vx4::Clock::Duration>(std::chrono::duration<double>(sweepSeconds) + framePeriod)));
    ASSERT_NO_FATAL_FAILURE(expectNotShownAt(level, "a sweep after Stop"));

    // Overlapped: the voltage trace of the overlap plot (right axis) follows
    // a new holding voltage as well.
    Canvas_t overlap{nullptr, QColor(), 0.0, plotAxis::yRight};
    const std::vector<Canvas_t> channels = channelCanvases();
    for (const Canvas_t &canvas : channels) {
        if (canvas.plot->channel() == 0) {
            overlap.trace = canvas.trace;
            overlap.unitPerVolt = canvas.unitPerVolt;
        }
    }
    for (ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
        if (plot->channel() < 0) {
            overlap.plot = plot;
        }
    }
    ASSERT_NE(overlap.plot, nullptr);
    QPushButton *overlapButton = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("overlap")) {
            overlapButton = button;
        }
    }
    ASSERT_NE(overlapButton, nullptr);
    QTest::mouseClick(overlapButton, Qt::LeftButton);
    ASSERT_TRUE(vx4test::waitFor([&] { return overlap.plot->isVisible(); }, vx4test::deviceWaitMs));
    // Shown once the current traces lie at 0 there (the voltage trace at 0 V
    // is hidden under them).
    std::vector<Canvas_t> currentsOverlapped;
    for (const Canvas_t &canvas : channels) {
        if (canvas.plot->channel() >= int(voltageChannels)) {
            currentsOverlapped.push_back({overlap.plot, canvas.trace, canvas.unitPerVolt, plotAxis::yLeft});
        }
    }
    ASSERT_TRUE(vx4test::waitFor(
        [&] {
            const QImage image = shown(overlap);
            for (const Canvas_t &current : currentsOverlapped) {
                if (2 * columnsAt(current, image, 0.0) > image.width()) {
                    return true;
                }
            }
            return false;
        },
        vx4test::deviceWaitMs))
        << "the overlap plot does not show the currents";
    still[overlap.plot->channel()] = shown(overlap);
    dock->protocolCombo()->setCurrentIndex(dock->protocolCombo()->findText(QStringLiteral("Constant")));
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), level * 1e3));
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(level));
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));
    ASSERT_NO_FATAL_FAILURE(expectShownAt({overlap}, level, changeRows, "overlapped, after the holding voltage"));
}

// With a trigger set, a new sampling rate makes a new sweep: what the curves
// hand the canvases holds only rows of the new rate, none of the sweep shown
// before (at another rate) and no zeros where nothing was acquired: nothing
// while the trigger waits, then the rows from its pre-trigger part on.
TEST_P(LivePlots, AfterARateChangeWithATriggerSetOnlyRowsOfTheNewRateAreDrawn) {
    // A whole sweep at the level, gap-free.
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), level * 1e3));
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(level));
    ASSERT_NO_FATAL_FAILURE(runAndShow(
        std::chrono::duration_cast<vx4::Clock::Duration>(std::chrono::duration<double>(sweepSeconds) + framePeriod)));

    // A rising trigger on the voltage channel at one and a half times the
    // level, a quarter of the sweep in, as a click on its plot sets it; the
    // sweep in progress ends first.
    std::vector<Canvas_t> voltages;
    for (const Canvas_t &canvas : channelCanvases()) {
        if (canvas.plot->channel() < int(voltageChannels)) {
            voltages.push_back(canvas);
        }
    }
    ASSERT_FALSE(voltages.empty());
    voltages.front().plot->onRiseTriggerRequest(QPointF(sweepSeconds / 4, 1.5 * level * voltages.front().unitPerVolt),
                                                true);
    ASSERT_NO_FATAL_FAILURE(runAndShow(
        std::chrono::duration_cast<vx4::Clock::Duration>(std::chrono::duration<double>(sweepSeconds) + framePeriod)));

    // The next rate in the controls dock, at half the level.
    auto *section = window->findChild<QWidget *>(QStringLiteral("Sampling rate"));
    ASSERT_NE(section, nullptr);
    const QList<QRadioButton *> radios = section->findChildren<QRadioButton *>();
    int checked = -1;
    for (int k = 0; k < radios.size(); ++k) {
        checked = radios[k]->isChecked() ? k : checked;
    }
    ASSERT_GE(checked, 0);
    ASSERT_GE(radios.size(), 2);
    const int chosen = checked + 1 < radios.size() ? checked + 1 : checked - 1;
    radios[chosen]->click();
    ASSERT_TRUE(runUntil([&] { return amplifier->status().received.samplingRate == size_t(chosen); }))
        << "the device never took the rate " << radios[chosen]->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), 0.5 * level * 1e3));
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(0.5 * level));

    // The drawn points of every channel curve: those with a value.
    const auto drawn = [&](const Canvas_t &canvas) {
        std::vector<double> values;
        for (QwtPlotItem *item : canvas.plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            const auto *curve = static_cast<QwtPlotCurve *>(item);
            for (size_t i = 0; i < curve->dataSize(); ++i) {
                const QPointF point = curve->sample(i);
                if (std::isfinite(point.x()) && std::isfinite(point.y())) {
                    values.push_back(point.y());
                }
            }
        }
        return values;
    };
    ASSERT_NO_FATAL_FAILURE(runAndShow(1s));
    for (const Canvas_t &canvas : channelCanvases()) {
        const std::vector<double> values = drawn(canvas);
        EXPECT_TRUE(values.empty()) << "channel " << canvas.plot->channel() << " draws " << values.size()
                                    << " points while the trigger waits, the first at "
                                    << (values.empty() ? 0.0 : values.front());
    }

    // Twice the level crosses the trigger's: the new sweep holds the
    // pre-trigger rows at half the level, then rows at twice the level.
    ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), 2.0 * level * 1e3));
    ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
    ASSERT_NO_FATAL_FAILURE(waitForHolding(2.0 * level));
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));
    for (const Canvas_t &canvas : voltages) {
        const std::vector<double> values = drawn(canvas);
        EXPECT_FALSE(values.empty()) << "channel " << canvas.plot->channel() << " draws nothing after the trigger";
        const double tolerance = 0.05 * level * canvas.unitPerVolt;
        int stale = 0;
        double example = 0.0;
        for (double value : values) {
            if (std::abs(value - 0.5 * level * canvas.unitPerVolt) > tolerance &&
                std::abs(value - 2.0 * level * canvas.unitPerVolt) > tolerance) {
                example = stale++ == 0 ? value : example;
            }
        }
        EXPECT_EQ(stale, 0) << "channel " << canvas.plot->channel() << " draws " << stale << " of " << values.size()
                            << " points that are no rows of the new rate, such as " << example << " (the rows lie at "
                            << 0.5 * level * canvas.unitPerVolt << " and " << 2.0 * level * canvas.unitPerVolt << ")";
    }
}

// The plot of a general-purpose channel that does not show at the start is
// made when it is first shown: maximising the next channel from the first
// general-purpose plot shows the second, restoring shows them all. Each then
// shows on the display what the plot consumer's arrays hold.
TEST_P(LivePlots, HiddenGeneralPurposePlotsAreMadeWhenFirstShownAndShowTheirRows) {
    if (gpChannels < 2) {
        GTEST_SKIP() << GetParam().name << " has fewer than two general-purpose channels";
    }
    const int firstGp = int(voltageChannels + currentChannels);
    auto gpPlots = [&] {
        std::map<int, ProtocolDataPlot *> plots;
        for (ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() >= firstGp) {
                plots[plot->channel() - firstGp] = plot;
            }
        }
        return plots;
    };
    auto button = [](ProtocolDataPlot *plot, const QString &tip) -> QPushButton * {
        for (QPushButton *candidate : plot->parentWidget()->findChildren<QPushButton *>()) {
            if (candidate->toolTip() == tip && candidate->isVisible()) {
                return candidate;
            }
        }
        return nullptr;
    };
    // Every point of the consumer's arrays that lies on the canvas, where
    // the display shows the plot's canvas: the trace's colour within two
    // pixels of it (the curve joins the points, the pen is antialiased).
    GapFreePlotConsumer *consumer = Access::plotConsumer(*window);
    ProtocolDataPlot *timeReference = nullptr;
    for (ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
        if (plot->channel() == int(voltageChannels)) {
            timeReference = plot;
        }
    }
    ASSERT_NE(timeReference, nullptr);
    auto expectShowsItsRows = [&](int g, ProtocolDataPlot *plot) {
        SCOPED_TRACE(g);
        ASSERT_TRUE(vx4test::waitFor([&] { return plot->isVisible() && plot->canvas()->width() > 50; }, 10000));
        // The time the other plots show, and the channel's range in force
        // around 0.
        EXPECT_EQ(plotAxis::interval(*plot, plotAxis::xBottom), plotAxis::interval(*timeReference, plotAxis::xBottom));
        vx4cl::RangedMeasurement_t range;
        ASSERT_EQ(vx4CommLib::getGpRange(range, uint16_t(g)), vx4cl::Success);
        EXPECT_EQ(plotAxis::interval(*plot, plotAxis::yLeft), QwtInterval(-range.max, range.max));
        const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
        ASSERT_EQ(curves.size(), 1);
        const Canvas_t canvas{plot, static_cast<QwtPlotCurve *>(curves.front())->pen().color(), 1.0};
        const double *times = consumer->plotTimeValues();
        const double *values = consumer->plotGpValues()->at(g);
        const int size = consumer->plotDataSize();
        ASSERT_TRUE(times != nullptr && values != nullptr && size > 0);
        int points = 0;
        int shownPoints = 0;
        vx4test::waitFor(
            [&] {
                const QImage image = shown(canvas);
                const QwtScaleMap x = plotAxis::canvasMap(*plot, plotAxis::xBottom);
                const QwtScaleMap y = plotAxis::canvasMap(*plot, plotAxis::yLeft);
                points = 0;
                shownPoints = 0;
                for (int i = 0; i < size; i += std::max(1, size / 400)) {
                    const int px = int(std::lround(x.transform(times[i])));
                    const int py = int(std::lround(y.transform(values[i])));
                    if (!std::isfinite(values[i]) || px < 3 || py < 3 || px >= image.width() - 3 ||
                        py >= image.height() - 3) {
                        continue;
                    }
                    ++points;
                    bool found = false;
                    for (int dx = -2; dx <= 2 && !found; ++dx) {
                        for (int dy = -2; dy <= 2 && !found; ++dy) {
                            found = traceLike(image.pixel(px + dx, py + dy), canvas.trace.rgb());
                        }
                    }
                    shownPoints += found ? 1 : 0;
                }
                return points > 20 && shownPoints * 10 >= points * 9;
            },
            10000);
        EXPECT_GT(points, 20) << "points of the arrays on the canvas";
        EXPECT_GE(shownPoints * 10, points * 9) << shownPoints << " of " << points << " points shown";
    };

    // The plots show twice the time they start with: a plot made later
    // shows it as well.
    QPushButton *zoomOut = nullptr;
    for (QPushButton *candidate : window->findChildren<QPushButton *>()) {
        if (candidate->toolTip() == QStringLiteral("X-Axis zoom out (CTRL -)")) {
            zoomOut = candidate;
        }
    }
    ASSERT_NE(zoomOut, nullptr);
    QTest::mouseClick(zoomOut, Qt::LeftButton);
    ASSERT_TRUE(vx4test::waitFor(
        [&] { return plotAxis::interval(*timeReference, plotAxis::xBottom).width() == 2.0 * sweepSeconds; }, 10000));
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));

    std::map<int, ProtocolDataPlot *> made = gpPlots();
    ASSERT_EQ(made.size(), 1u) << "only the first general-purpose channel shows at the start";
    ASSERT_EQ(made.begin()->first, 0);
    ProtocolDataPlot *first = made[0];
    ASSERT_NO_FATAL_FAILURE(expectShowsItsRows(0, first));

    QPushButton *maximize = button(first, QStringLiteral("Maximize this channel's plot size"));
    ASSERT_NE(maximize, nullptr);
    QTest::mouseClick(maximize, Qt::LeftButton);
    QPushButton *next = button(first, QStringLiteral("Maximize next channel"));
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    made = gpPlots();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(made.count(1), 1u);
    ASSERT_NO_FATAL_FAILURE(expectShowsItsRows(1, made[1]));

    // More rows, then every channel back: the plots made now show them too.
    ASSERT_NO_FATAL_FAILURE(runAndShow(changeRows));
    QPushButton *restore = button(made[1], QStringLiteral("Return this channel's plot to normal size"));
    ASSERT_NE(restore, nullptr);
    QTest::mouseClick(restore, Qt::LeftButton);
    made = gpPlots();
    ASSERT_EQ(made.size(), size_t(gpChannels));
    for (const auto &[g, plot] : made) {
        ASSERT_NO_FATAL_FAILURE(expectShowsItsRows(g, plot));
    }
}

// The window shown as the program shows it (maximised: on the 1280x800 screen
// the voltage plot is about 100 pixels high): at every holding voltage a user
// sets, the voltage plot's axis carries a labelled tick at or below it and
// one at or above it, inside the range shown, their labels apart.
TEST_P(LivePlots, TheVoltageAxisIsLabelledAroundEveryHoldingVoltage) {
    windowfit::showOnScreen(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const double millivolts : {10.0, -10.0, 50.0, -80.0, 200.0, -200.0}) {
        SCOPED_TRACE(std::to_string(millivolts) + " mV");
        ASSERT_NO_FATAL_FAILURE(setProtocolBox(QStringLiteral("Vhold"), millivolts));
        ASSERT_NO_FATAL_FAILURE(clickDockButton("Apply the current stimulus (ENTER/RETURN)"));
        ASSERT_NO_FATAL_FAILURE(waitForHolding(millivolts * 1e-3));
        ASSERT_NO_FATAL_FAILURE(runAndShow(framePeriod));
        QApplication::processEvents();
        for (ProtocolDataPlot *plot : window->findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() < 0 || plot->channel() >= int(voltageChannels) || !plot->isVisible()) {
                continue;
            }
            const double value = millivolts * perBaseUnit(voltageRange) * 1e-3;
            const QwtScaleDiv div = plot->axisScaleDiv(QwtPlot::yLeft);
            const QwtScaleDraw *draw = plot->axisScaleDraw(QwtPlot::yLeft);
            const QwtScaleMap map = plot->canvasMap(QwtPlot::yLeft);
            const int lineHeight = QFontMetrics(plot->axisWidget(QwtPlot::yLeft)->font()).height();
            std::vector<double> labelled;
            QStringList shown;
            for (const double tick : div.ticks(QwtScaleDiv::MajorTick)) {
                if (div.contains(tick) && !draw->label(tick).text().isEmpty()) {
                    labelled.push_back(tick);
                    shown << draw->label(tick).text();
                }
            }
            std::sort(labelled.begin(), labelled.end());
            const std::string ticks = shown.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(std::any_of(labelled.begin(), labelled.end(), [&](double t) { return t <= value; }))
                << "no label at or below the holding voltage on a " << plot->height() << " px plot: " << ticks;
            EXPECT_TRUE(std::any_of(labelled.begin(), labelled.end(), [&](double t) { return t >= value; }))
                << "no label at or above the holding voltage on a " << plot->height() << " px plot: " << ticks;
            for (size_t k = 1; k < labelled.size(); ++k) {
                EXPECT_GE(std::abs(map.transform(labelled[k]) - map.transform(labelled[k - 1])), lineHeight)
                    << "labels overlap: " << ticks;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, LivePlots,
                         ::testing::Values(Board_t{"four-channel", "SIM00401", 4, 3, 129},
                                           Board_t{"type 24", "SIM02401", 3, 14, 129}),
                         [](const ::testing::TestParamInfo<Board_t> &info) {
                             return std::string(info.param.subversion == 14 ? "Type24" : "FourChannel");
                         });

} // namespace
