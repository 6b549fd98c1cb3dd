// The acquisition-information dock against the device library: a device of
// the test definition (with temperatures where a test wants them) connected
// on the `sim` back end, or no device at all.
#include "app/acquisitioninfodockwidget.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "resources/resources.h"
#include "tests/support/dispatcherfixture.h"
#include "widgets/activationbutton.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vx4test;
namespace api = vx4CommLib;
using vx4cl::Measurement_t;

constexpr int typeCode = 56; // the table's type of the fixture's identity 254/14/1
constexpr int none = vx4cl::noPrefixIndex, kilo = none + 1, mega = none + 2;
constexpr uint16_t rate200kHz = 3; // the test definition's fastest rate

Measurement_t kHz(double value) {
    return Measurement_t(value, kilo, "Hz");
}

// The test definition with a default cut-off given in Hz.
DeviceDefinition_t infoDefinition(std::string id) {
    DeviceDefinition_t definition = testDeviceDefinition(std::move(id));
    definition.digitalFilterDefaultCutoff = Measurement_t(400.0, none, "Hz");
    return definition;
}

// A device of that definition answering, when asked for, with temperatures;
// the tests look at its filter.
class InfoDevice : public TestDevice {
public:
    InfoDevice(std::string id, std::optional<std::vector<Measurement_t>> temperatures)
        : TestDevice(infoDefinition(std::move(id))), temperatures_(std::move(temperatures)) {}

    ErrorCodes_t getDeviceTemperatures(std::vector<Measurement_t> &temperatures) override {
        ++temperatureReads;
        if (!temperatures_) {
            return TestDevice::getDeviceTemperatures(temperatures);
        }
        temperatures = *temperatures_;
        return Success;
    }
    void setTemperatures(std::vector<Measurement_t> temperatures) { temperatures_ = std::move(temperatures); }

    struct Filter_t {
        bool active;
        bool lowPass;
        double cutoffKHz;
        bool operator==(const Filter_t &o) const {
            return active == o.active && lowPass == o.lowPass && cutoffKHz == o.cutoffKHz;
        }
    };
    Filter_t filter() {
        std::lock_guard<std::mutex> lock(rxMutex);
        Measurement_t cutoff = digitalFilterCutoff;
        cutoff.convertValue(kilo);
        return {digitalFilterActive, digitalFilterLowPass, cutoff.value};
    }

    int temperatureReads = 0;

private:
    std::optional<std::vector<Measurement_t>> temperatures_;
};

std::ostream &operator<<(std::ostream &out, const InfoDevice::Filter_t &f) {
    return out << (f.active ? "on " : "off ") << (f.lowPass ? "low pass " : "high pass ") << f.cutoffKHz << " kHz";
}

const InfoDevice::Filter_t connectFilter{false, true, 0.1};

QPixmap shownPixmap(const QLabel &label) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label.pixmap();
#else
    return label.pixmap(Qt::ReturnByValue);
#endif
}

// The dock's parts, found by their object names.
struct Parts_t {
    explicit Parts_t(const AcquisitionInfoDockWidget &dock)
        : lamp(dock.findChild<QLabel *>("saturationLamp")), lostDataLamp(dock.findChild<QToolButton *>("lostDataLamp")),
          filterSwitch(dock.findChild<ActivationButton *>()), filterType(dock.findChild<QComboBox *>()),
          cutoff(dock.findChild<QDoubleSpinBox *>()), bandwidth(dock.findChild<QLabel *>("bandwidthLabel")),
          rate(dock.findChild<QLabel *>("rateLabel")), temperature(dock.findChild<QLabel *>("temperatureLabel")) {
        for (QTimer *timer : dock.findChildren<QTimer *>()) {
            (timer->interval() == 500 ? saturationTimer : temperatureTimer) = timer;
        }
    }
    bool complete() const { return lamp && lostDataLamp && filterSwitch && filterType && cutoff && bandwidth && rate; }

    // As the user does it.
    void pressSwitch() const { QTest::mousePress(filterSwitch, Qt::LeftButton); }
    void editCutoff(double value) const {
        cutoff->setValue(value);
        QTest::keyClick(cutoff, Qt::Key_Enter);
    }
    bool lampLit() const { return shownPixmap(*lamp).toImage() == image(":/imgs/red led on.png"); }
    bool lostDataLampShows(const char *path) const {
        const QSize size = lostDataLamp->iconSize();
        return lostDataLamp->icon().pixmap(size).toImage() == QIcon(QLatin1String(path)).pixmap(size).toImage();
    }
    bool lampOff() const { return shownPixmap(*lamp).toImage() == image(":/imgs/led off.png"); }
    static QImage image(const char *path) {
        vx4::initResources();
        return QPixmap(QLatin1String(path)).toImage();
    }

    QLabel *lamp;
    QToolButton *lostDataLamp;
    ActivationButton *filterSwitch;
    QComboBox *filterType;
    QDoubleSpinBox *cutoff;
    QLabel *bandwidth;
    QLabel *rate;
    QLabel *temperature;
    QTimer *saturationTimer = nullptr;
    QTimer *temperatureTimer = nullptr;
};

// The settings store lives in a temporary folder and starts empty; the test
// definition answers for the fixture's device until the test ends.
class AcquisitionInfo : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        ASSERT_TRUE(store_.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrevin S.R.L."));
        QCoreApplication::setApplicationName(QStringLiteral("Vexa4"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_.path());
        QSettings().clear();
        previous_ = vx4cl::deviceConstructor(typeCode);
        vx4cl::registerDeviceType(typeCode, [this](std::string id) {
            device_ = new InfoDevice(std::move(id), temperatures_);
            return device_;
        });
    }
    void TearDown() override {
        api::disconnect();
        if (previous_) {
            vx4cl::registerDeviceType(typeCode, previous_);
        } else {
            vx4cl::unregisterDeviceType(typeCode);
        }
    }

    // Connects the fixture's device, running at 200 kHz so that it takes
    // every cut-off the tests ask for below 100 kHz.
    void connectInfoDevice(std::optional<std::vector<Measurement_t>> temperatures = std::nullopt) {
        temperatures_ = std::move(temperatures);
        ASSERT_EQ(api::connect({serial}), Success);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(api::setSamplingRate(rate200kHz), Success);
    }

    QTemporaryDir store_;
    vx4cl::DeviceConstructor_t previous_;
    std::optional<std::vector<Measurement_t>> temperatures_;
    InfoDevice *device_ = nullptr;
};

TEST_F(AcquisitionInfo, FreshDockLayoutAndTexts) {
    const AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    ASSERT_TRUE(parts.complete());

    EXPECT_EQ(dock.windowTitle(), "Acquisition info");
    // Left to right: saturation lamp, lost-data lamp, filter group, bandwidth
    // column, measured rate.
    auto *layout = qobject_cast<QHBoxLayout *>(dock.widget()->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 5);
    EXPECT_EQ(layout->itemAt(0)->widget(), parts.lamp);
    EXPECT_EQ(layout->itemAt(1)->widget(), parts.lostDataLamp);
    auto *group = qobject_cast<QGroupBox *>(layout->itemAt(2)->widget());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Digital filtering");
    QStringList groupTexts;
    for (const QLabel *label : group->findChildren<QLabel *>()) {
        if (label != parts.filterSwitch) {
            groupTexts << label->text();
        }
    }
    EXPECT_EQ(groupTexts, QStringList({"Cut frequency", "kHz"}));
    QLayout *band = layout->itemAt(3)->layout();
    ASSERT_NE(band, nullptr);
    ASSERT_EQ(band->count(), 2);
    EXPECT_EQ(qobject_cast<QLabel *>(band->itemAt(0)->widget())->text(), "Bandwidth:   ");
    EXPECT_EQ(band->itemAt(1)->widget(), parts.bandwidth);
    EXPECT_EQ(layout->itemAt(4)->widget(), parts.rate);

    EXPECT_EQ(parts.lamp->size(), QSize(32, 32));
    EXPECT_EQ(parts.lamp->toolTip(), "Saturation LED");
    EXPECT_TRUE(parts.lampOff());
    EXPECT_FALSE(parts.filterSwitch->isChecked());
    EXPECT_EQ(parts.filterSwitch->toolTip(), "Filter");
    EXPECT_EQ(parts.filterType->count(), 2);
    EXPECT_EQ(parts.filterType->itemText(0), "Low pass");
    EXPECT_EQ(parts.filterType->itemText(1), "High pass");
    EXPECT_EQ(parts.filterType->currentIndex(), 0);
    EXPECT_EQ(parts.cutoff->decimals(), 2);
    EXPECT_EQ(parts.cutoff->minimum(), 0.0);
    EXPECT_EQ(parts.cutoff->maximum(), 1.0);
    EXPECT_EQ(parts.cutoff->singleStep(), 0.5);

    // Nothing measured yet; the read-outs are plain text, bold, and wide
    // enough for their largest values.
    EXPECT_EQ(parts.bandwidth->text(), "0  Hz");
    EXPECT_EQ(parts.rate->text(), "0  sps");
    const QFontMetrics metrics(parts.bandwidth->font());
    EXPECT_TRUE(parts.bandwidth->font().bold());
    EXPECT_EQ(parts.bandwidth->font().pixelSize(), 12);
    EXPECT_EQ(parts.bandwidth->width(), metrics.horizontalAdvance("888.8 - 888.8 kHz    "));
    EXPECT_EQ(parts.rate->width(), metrics.horizontalAdvance("    888.8 Msps "));
    for (const QLabel *label : {parts.bandwidth, parts.rate}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->styleSheet(), "font-size:12px; font-weight:bold");
    }

    // Without a device: no temperatures, and no timer but the lamp's.
    EXPECT_EQ(parts.temperature, nullptr);
    EXPECT_EQ(parts.temperatureTimer, nullptr);
    ASSERT_NE(parts.saturationTimer, nullptr);
    EXPECT_TRUE(parts.saturationTimer->isSingleShot());
    EXPECT_FALSE(parts.saturationTimer->isActive());
}

TEST_F(AcquisitionInfo, ConnectingSwitchesTheDeviceFilterOffAndTakesItsDefaultCutoff) {
    connectInfoDevice();
    ASSERT_EQ(device_->setDigitalFilter(kHz(1.0), false, true), Success);

    const AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);

    EXPECT_EQ(device_->filter(), connectFilter);
    // The default of 400 Hz, in the spin box's kHz.
    EXPECT_DOUBLE_EQ(parts.cutoff->value(), 0.4);
    EXPECT_EQ(parts.filterType->currentIndex(), 0);
    EXPECT_FALSE(parts.filterSwitch->isChecked());
}

TEST_F(AcquisitionInfo, CutoffLimitsFollowTheSamplingRate) {
    const struct {
        Measurement_t rate;
        double min, max, step; // as the spin box keeps them, to 2 decimals
    } cases[] = {
        {kHz(20.0), 0.2, 5.0, 0.1},
        {kHz(1.25), 0.01, 0.31, 0.01}, // 0.0125 to 0.3125
        {kHz(200.0), 2.0, 50.0, 1.0},
        // The limits stay in kHz whatever prefix the rate comes with.
        {Measurement_t(1250.0, none, "Hz"), 0.01, 0.31, 0.01},
        {Measurement_t(0.2, mega, "Hz"), 2.0, 50.0, 1.0},
    };
    AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    for (const auto &c : cases) {
        const std::string name = c.rate.label(6);
        // Only the second rate (base times oversampling) sets the limits.
        dock.onSamplingRateChanged(kHz(1000.0), c.rate);
        EXPECT_DOUBLE_EQ(parts.cutoff->minimum(), c.min) << name;
        EXPECT_DOUBLE_EQ(parts.cutoff->maximum(), c.max) << name;
        EXPECT_DOUBLE_EQ(parts.cutoff->singleStep(), c.step) << name;
        EXPECT_EQ(parts.cutoff->decimals(), 2) << name;
    }
}

TEST_F(AcquisitionInfo, TheSwitchSendsTheFilterAndTheLabelShowsTheBand) {
    connectInfoDevice();
    const struct {
        Measurement_t base, rate;
        bool on;
        int type;
        double cutoff;
        const char *band;
        InfoDevice::Filter_t sent;
    } cases[] = {
        {kHz(20.0), kHz(80.0), false, 0, 3.0, "0-10 kHz", {false, true, 3.0}},
        {kHz(20.0), kHz(80.0), true, 0, 3.0, "0-3 kHz", {true, true, 3.0}},
        {kHz(20.0), kHz(80.0), true, 1, 3.0, "3-10 kHz", {true, false, 3.0}},
        // The band ends at half the base rate.
        {kHz(20.0), kHz(80.0), true, 0, 12.0, "0-10 kHz", {true, true, 12.0}},
        {kHz(20.0), kHz(80.0), false, 1, 12.0, "0-10 kHz", {false, false, 12.0}},
        // Below 1 kHz the band is shown in Hz.
        {kHz(1.25), kHz(1.25), false, 0, 0.2, "0-625  Hz", {false, true, 0.2}},
        {kHz(1.25), kHz(1.25), true, 1, 0.05, "50-625  Hz", {true, false, 0.05}},
        {Measurement_t(200000.0, none, "Hz"), kHz(200.0), true, 0, 50.0, "0-50 kHz", {true, true, 50.0}},
        // The device (half rate 100 kHz) refuses 150 kHz and stays off; the
        // dock still shows the band asked for.
        {kHz(800.0), kHz(800.0), true, 0, 150.0, "0-150 kHz", connectFilter},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.band) + (c.on ? " on" : " off");
        AcquisitionInfoDockWidget dock;
        const Parts_t parts(dock);
        dock.onSamplingRateChanged(c.base, c.rate);
        parts.filterType->setCurrentIndex(c.type);
        parts.editCutoff(c.cutoff);
        ASSERT_DOUBLE_EQ(parts.cutoff->value(), c.cutoff) << name;
        EXPECT_EQ(device_->filter(), connectFilter) << name;

        // Off rows: switched on and off again, which sends "off" with the
        // dock's cut-off and type.
        parts.pressSwitch();
        if (!c.on) {
            parts.pressSwitch();
        }

        EXPECT_EQ(parts.filterSwitch->isChecked(), c.on) << name;
        EXPECT_EQ(parts.bandwidth->text(), c.band) << name;
        EXPECT_EQ(device_->filter(), c.sent) << name;
    }
}

TEST_F(AcquisitionInfo, TypeAndCutoffReachTheDeviceOnlyWhileTheSwitchIsOn) {
    connectInfoDevice();
    AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    dock.onSamplingRateChanged(kHz(20.0), kHz(80.0));
    ASSERT_EQ(parts.bandwidth->text(), "0-10 kHz");

    parts.filterType->setCurrentIndex(1);
    parts.editCutoff(3.0);
    EXPECT_EQ(device_->filter(), connectFilter);
    EXPECT_EQ(parts.bandwidth->text(), "0-10 kHz");

    parts.pressSwitch();
    EXPECT_EQ(device_->filter(), (InfoDevice::Filter_t{true, false, 3.0}));
    EXPECT_EQ(parts.bandwidth->text(), "3-10 kHz");

    parts.filterType->setCurrentIndex(0);
    EXPECT_EQ(device_->filter(), (InfoDevice::Filter_t{true, true, 3.0}));
    EXPECT_EQ(parts.bandwidth->text(), "0-3 kHz");

    parts.editCutoff(4.5);
    EXPECT_EQ(device_->filter(), (InfoDevice::Filter_t{true, true, 4.5}));
    EXPECT_EQ(parts.bandwidth->text(), "0-4.5 kHz");

    // A new rate moves the band's end but sends nothing.
    dock.onSamplingRateChanged(kHz(5.0), kHz(20.0));
    EXPECT_EQ(parts.bandwidth->text(), "0-2.5 kHz");
    EXPECT_EQ(device_->filter(), (InfoDevice::Filter_t{true, true, 4.5}));
}

TEST_F(AcquisitionInfo, MeasuredRate) {
    const struct {
        double measured;
        const char *shown;
    } cases[] = {
        {20000.0, "20 ksps"},  {1250.0, "1.25 ksps"}, {0.0, "0  sps"},
        {999.5, "999.5  sps"}, {2.5e6, "2.5 Msps"},   {1e-3, "1 msps"},
    };
    // One dock through all values: each is shown on its own, whatever came before.
    AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    for (const auto &c : cases) {
        dock.onBitRateComputed(c.measured);
        EXPECT_EQ(parts.rate->text(), c.shown) << c.measured;
    }
}

TEST_F(AcquisitionInfo, SaturationLampStaysLitUntil500MsAfterTheLastReport) {
    AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    ASSERT_NE(parts.saturationTimer, nullptr);

    // One single-shot 500 ms timer, started again by every report.
    EXPECT_EQ(parts.saturationTimer->interval(), 500);
    EXPECT_TRUE(parts.saturationTimer->isSingleShot());
    dock.onSaturation();
    EXPECT_TRUE(parts.lampLit());
    // No events run between reports, so the lamp cannot go out, and each
    // report starts the 500 ms again.
    for (int i = 0; i < 3; ++i) {
        parts.saturationTimer->stop();
        dock.onSaturation();
        EXPECT_TRUE(parts.saturationTimer->isActive());
    }
    EXPECT_TRUE(parts.lampLit());

    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.lampOff(); }, 10000));
    EXPECT_FALSE(parts.saturationTimer->isActive());
}

// Every loss lights the lost-data lamp; it stays lit, counting the losses and
// naming the latest, until the user clicks it.
TEST_F(AcquisitionInfo, LostDataLampStaysLitUntilAcknowledged) {
    AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    ASSERT_TRUE(parts.complete());
    EXPECT_EQ(parts.lostDataLamp->size(), QSize(32, 32));
    EXPECT_TRUE(parts.lostDataLampShows(":/imgs/led off.png"));
    EXPECT_EQ(parts.lostDataLamp->toolTip(), "Lost data LED");

    DataLoss_t flagged;
    DataLoss_t gap;
    gap.cause = DataLoss_t::StreamGap;
    gap.rows = 1200;
    dock.onDataLost(flagged);
    dock.onDataLost(gap);
    QCoreApplication::processEvents();
    EXPECT_TRUE(parts.lostDataLampShows(":/imgs/red led on.png"));
    EXPECT_EQ(parts.lostDataLamp->toolTip(),
              "Losses of data since the last acknowledgement: 2; the last: Lost data: 1200 rows (fewer rows "
              "arrived than the sampling rate predicts)\nClick to acknowledge");

    QTest::mouseClick(parts.lostDataLamp, Qt::LeftButton);
    EXPECT_TRUE(parts.lostDataLampShows(":/imgs/led off.png"));
    EXPECT_EQ(parts.lostDataLamp->toolTip(), "Lost data LED");
    dock.onDataLost(flagged);
    EXPECT_EQ(parts.lostDataLamp->toolTip(),
              "Losses of data since the last acknowledgement: 1; the last: Lost data: unknown rows (the device "
              "stream lost bytes)\nClick to acknowledge");
}

TEST_F(AcquisitionInfo, TemperaturesOnlyOnDevicesThatMeasureThem) {
    // Not connected, and a device without temperatures: neither label nor timer.
    for (bool connected : {false, true}) {
        if (connected) {
            connectInfoDevice();
        }
        const AcquisitionInfoDockWidget dock;
        const Parts_t parts(dock);
        EXPECT_EQ(parts.temperature, nullptr) << connected;
        EXPECT_EQ(parts.temperatureTimer, nullptr) << connected;
    }
}

TEST_F(AcquisitionInfo, TemperatureRefreshShowsTheFirstOneAndReadsNothingFromAnEmptyList) {
    connectInfoDevice(std::vector<Measurement_t>{});
    const AcquisitionInfoDockWidget dock;
    const Parts_t parts(dock);
    ASSERT_NE(parts.temperature, nullptr);
    ASSERT_NE(parts.temperatureTimer, nullptr);
    EXPECT_EQ(parts.temperatureTimer->interval(), 1000);
    EXPECT_FALSE(parts.temperatureTimer->isSingleShot());
    EXPECT_TRUE(parts.temperatureTimer->isActive());
    EXPECT_EQ(parts.temperature->textFormat(), Qt::PlainText);
    auto *layout = dock.widget()->layout();
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), parts.temperature);

    const auto afterNextRead = [&] {
        const int reads = device_->temperatureReads;
        return QTest::qWaitFor([&] { return device_->temperatureReads > reads; }, 10000);
    };
    // The device answers with an empty list: read, and nothing shown.
    EXPECT_EQ(parts.temperature->text(), "");
    ASSERT_TRUE(afterNextRead());
    EXPECT_EQ(parts.temperature->text(), "");

    device_->setTemperatures({Measurement_t(36.6, none, "°C"), Measurement_t(20.0, none, "°C")});
    ASSERT_TRUE(afterNextRead());
    EXPECT_EQ(parts.temperature->text(), QString::fromUtf8("36.6  °C"));

    // An empty answer later clears the value rather than keeping it on show.
    device_->setTemperatures({});
    ASSERT_TRUE(afterNextRead());
    EXPECT_EQ(parts.temperature->text(), "");

    device_->setTemperatures({Measurement_t(-5250.0, 4, "°C")});
    ASSERT_TRUE(afterNextRead());
    EXPECT_EQ(parts.temperature->text(), QString::fromUtf8("-5.25  °C"));
}

TEST_F(AcquisitionInfo, StoredCutoffAndFilterTypeAreRestoredAndBadValuesFallBack) {
    connectInfoDevice();
    const auto absent = QVariant();
    const struct {
        const char *name;
        QVariant cutoff, type;
        double restored; // after the first rate, 20 kHz: limits 0.2 to 5
        int restoredType;
    } cases[] = {
        {"nothing stored: the device default", absent, absent, 0.4, 0},
        {"stored", 3.0, 1, 3.0, 1},
        {"stored as text", QStringLiteral("2.5"), QStringLiteral("1"), 2.5, 1},
        {"above the limits", 9.0, 0, 5.0, 0},
        {"not a number", QStringLiteral("fast"), QStringLiteral("high"), 0.4, 0},
        {"not finite", QStringLiteral("nan"), 2, 0.4, 0},
        {"infinite", QStringLiteral("inf"), -1, 0.4, 0},
        {"type beyond the list", 1.5, 7, 1.5, 0},
    };
    for (const auto &c : cases) {
        QSettings settings;
        settings.clear();
        if (c.cutoff.isValid()) {
            settings.setValue("Parameters/Filters/rawFilterCutoffFrequency", c.cutoff);
        }
        if (c.type.isValid()) {
            settings.setValue("Parameters/Filters/rawFilterType", c.type);
        }
        AcquisitionInfoDockWidget dock;
        const Parts_t parts(dock);
        dock.onSamplingRateChanged(kHz(20.0), kHz(20.0));

        EXPECT_DOUBLE_EQ(parts.cutoff->value(), c.restored) << c.name;
        EXPECT_EQ(parts.filterType->currentIndex(), c.restoredType) << c.name;
        EXPECT_FALSE(parts.filterSwitch->isChecked()) << c.name;
        EXPECT_EQ(device_->filter(), connectFilter) << c.name;
    }
}

TEST_F(AcquisitionInfo, DeletingTheDockStoresCutoffAndType) {
    connectInfoDevice();
    {
        AcquisitionInfoDockWidget dock;
        const Parts_t parts(dock);
        dock.onSamplingRateChanged(kHz(20.0), kHz(20.0));
        parts.editCutoff(2.5);
        parts.filterType->setCurrentIndex(1);
        parts.pressSwitch();
    }
    QSettings settings;
    EXPECT_DOUBLE_EQ(settings.value("Parameters/Filters/rawFilterCutoffFrequency").toDouble(), 2.5);
    EXPECT_EQ(settings.value("Parameters/Filters/rawFilterType").toInt(), 1);

    // The next dock starts with both, and with the filter off.
    {
        AcquisitionInfoDockWidget dock;
        const Parts_t parts(dock);
        EXPECT_FALSE(parts.filterSwitch->isChecked());
        EXPECT_EQ(parts.filterType->currentIndex(), 1);
        // Deleted before any rate arrived: the stored 2.5 is kept, not the
        // 1.0 that the initial limits clamp it to.
        EXPECT_DOUBLE_EQ(parts.cutoff->value(), 1.0);
    }
    EXPECT_DOUBLE_EQ(settings.value("Parameters/Filters/rawFilterCutoffFrequency").toDouble(), 2.5);
}

} // namespace
