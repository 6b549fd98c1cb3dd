/*
 * Presses the switches of a filter preferences dialog that is never shown, then compares three
 * views of each kind: its switch, the setFilteredData signals a spy recorded, and the keys in
 * QSettings. A row of the dialog's grid, a kind's number and the index passed to settingsKey are
 * the same integer, so each test can use one index for all three. The fixture redirects and
 * empties the store before every test, and a dialog takes stored choices only once
 * loadFilterSettings is called.
 */
#include "app/filterpreferencesdialog.h"
#include "widgets/activationbutton.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

constexpr int kinds = FilterPreferencesDialog::kindsCount;

using Emission = std::pair<int, bool>;

// Turns the recorded signals into (kind, filtered) pairs in the order they were sent. The kind
// becomes a plain int so that it compares directly with a row index.
std::vector<Emission> emissions(const QSignalSpy &spy) {
    std::vector<Emission> out;
    for (const QList<QVariant> &args : spy) {
        out.emplace_back(static_cast<int>(qvariant_cast<DeviceDataConsumer::Types_t>(args.at(0))), args.at(1).toBool());
    }
    return out;
}

// One pair per kind in ascending order; comparing with it also fails on a missing, repeated or
// reordered signal.
std::vector<Emission> everyKind(bool flag) {
    std::vector<Emission> out;
    for (int i = 0; i < kinds; ++i) {
        out.emplace_back(i, flag);
    }
    return out;
}

// The settings store lives in a temporary folder and starts empty.
class FilterPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        // As the program does at start-up, so spies can record the kind.
        qRegisterMetaType<DeviceDataConsumer::Types_t>("DeviceDataConsumer::Types_t");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its temporary folder.
        ASSERT_TRUE(store_.isValid());
        // The default-constructed QSettings used throughout finds its store by these two names, so
        // they are set before the first one is created.
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrevin S.R.L."));
        QCoreApplication::setApplicationName(QStringLiteral("Vexa4"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_.path());
        // Has to follow the redirect above: the other way round it would empty whichever store was
        // in use before.
        QSettings().clear();
    }

    // Item 0 of the outer layout is the heading and item 1 the grid. Gives null when either layout
    // is of another class.
    static QGridLayout *grid(const FilterPreferencesDialog &dialog) {
        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        return layout == nullptr ? nullptr : qobject_cast<QGridLayout *>(layout->itemAt(1)->layout());
    }
    // Needs grid() to be non-null, which the layout test asserts before it reads any cell. An
    // empty cell gives null.
    static QWidget *cell(const FilterPreferencesDialog &dialog, int row, int column) {
        QLayoutItem *item = grid(dialog)->itemAtPosition(row, column);
        return item == nullptr ? nullptr : item->widget();
    }
    // Row kinds is the "All" switch.
    static ActivationButton *switchAt(const FilterPreferencesDialog &dialog, int row) {
        return qobject_cast<ActivationButton *>(cell(dialog, row, 1));
    }
    // Sends the press without a release, so the tests rely on a switch changing state on the press
    // itself.
    static void press(const FilterPreferencesDialog &dialog, int row) {
        QTest::mousePress(switchAt(dialog, row), Qt::LeftButton);
    }

    // Leaves out the "All" row, whose state may differ from that of the kinds.
    static std::vector<bool> switchStates(const FilterPreferencesDialog &dialog) {
        std::vector<bool> states;
        for (int i = 0; i < kinds; ++i) {
            states.push_back(switchAt(dialog, i)->isChecked());
        }
        return states;
    }
    static QStringList storedKeys() { return QSettings().allKeys(); }

    QTemporaryDir store_;
};

TEST_F(FilterPreferences, LayoutLabelsAndSettingsKeys) {
    // Indexed by kind. The array is sized by the dialog's own count, so a kind removed there stops
    // this compiling, and a kind added leaves null entries at the end until its row is written
    // here.
    const struct {
        const char *label;
        const char *key;
    } rows[kinds] = {
        {"Plot", "Preferences/Filters/filterDataForPlot"},
        {"ABF recording", "Preferences/Filters/filterDataForAbfRecording"},
        {"DAT recording", "Preferences/Filters/filterDataForDatRecording"},
        {"Noise report", "Preferences/Filters/filterDataForNoiseReport"},
        {"RC estimation", "Preferences/Filters/filterDataForRCEstimation"},
        {"Histogram", "Preferences/Filters/filterDataForHistogram"},
        {"Event detection", "Preferences/Filters/filterDataForEventDetection"},
        {"Spectrum", "Preferences/Filters/filterDataForSpectrum"},
        {"I/V graph", "Preferences/Filters/filterDataForIVGraph"},
        {"Membrane monitor", "Preferences/Filters/filterDataForMembraneMonitor"},
        {"Voltage automatic control", "Preferences/Filters/filterDataForVoltageAutomaticControl"},
    };
    const FilterPreferencesDialog dialog;

    auto *heading = qobject_cast<QLabel *>(dialog.layout()->itemAt(0)->widget());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Disable to use raw data");
    ASSERT_NE(grid(dialog), nullptr);
    EXPECT_EQ(grid(dialog)->rowCount(), kinds + 1);
    for (int i = 0; i <= kinds; ++i) {
        auto *label = qobject_cast<QLabel *>(cell(dialog, i, 0));
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(label->text(), i < kinds ? rows[i].label : "All");
        ASSERT_NE(switchAt(dialog, i), nullptr) << i;
        // Building the dialog loads nothing: the switches stay off until loadFilterSettings runs.
        EXPECT_FALSE(switchAt(dialog, i)->isChecked()) << i;
    }
    for (int i = 0; i < kinds; ++i) {
        EXPECT_EQ(FilterPreferencesDialog::settingsKey(i), rows[i].key);
    }
    // Indexes just outside the range give an empty key. The upper one is the row of "All", which
    // therefore has no key of its own.
    EXPECT_EQ(FilterPreferencesDialog::settingsKey(-1), "");
    EXPECT_EQ(FilterPreferencesDialog::settingsKey(kinds), "");

    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    // The search covers nested children too, so the dialog has no standard push button, and the
    // switches are not QAbstractButtons either.
    EXPECT_TRUE(dialog.findChildren<QAbstractButton *>().isEmpty());
}

TEST_F(FilterPreferences, LoadingAnEmptyStoreAnnouncesFilteredDataForEveryKindAndStoresNothing) {
    FilterPreferencesDialog dialog;
    QSignalSpy spy(&dialog, &FilterPreferencesDialog::setFilteredData);

    dialog.loadFilterSettings();

    EXPECT_EQ(emissions(spy), everyKind(true));
    EXPECT_EQ(switchStates(dialog), std::vector<bool>(kinds, true));
    // Loading turns the switches on and sends signals, yet must not write the defaults back.
    EXPECT_TRUE(storedKeys().isEmpty());
}

TEST_F(FilterPreferences, ChoicesMadeInOneDialogAreLoadedByTheNext) {
    std::vector<bool> chosen(kinds, true);
    {
        FilterPreferencesDialog first;
        // Loading the empty store turns every switch on, so one press below means off. Without it
        // the same press would turn a switch on.
        first.loadFilterSettings();
        // Kinds 1, 4 and 7 to raw data; kind 9 off and on again.
        for (int row : {1, 4, 7, 9, 9}) {
            press(first, row);
        }
        chosen[1] = chosen[4] = chosen[7] = false;
    }

    FilterPreferencesDialog second;
    QSignalSpy spy(&second, &FilterPreferencesDialog::setFilteredData);
    // Only the four pressed kinds have keys here; loading must not add the other seven.
    const QStringList keysBefore = storedKeys();
    second.loadFilterSettings();

    std::vector<Emission> expected;
    for (int i = 0; i < kinds; ++i) {
        expected.emplace_back(i, chosen[i]);
    }
    EXPECT_EQ(emissions(spy), expected);
    EXPECT_EQ(switchStates(second), chosen);
    EXPECT_EQ(storedKeys(), keysBefore);
}

// QVariant::toBool alone would not pass: it gives false for the empty text, the invalid value and
// the list, which must all load as true.
TEST_F(FilterPreferences, AStoredValueThatIsNoBooleanCountsAsFiltered) {
    const struct {
        const char *name;
        QVariant stored;
        bool loaded;
    } cases[] = {
        {"bool false", false, false},
        {"bool true", true, true},
        {"text false", QStringLiteral("false"), false},
        {"text FALSE", QStringLiteral("FALSE"), false},
        {"number 0", 0, false},
        {"number 1", 1, true},
        {"number 2", 2, true},
        {"empty text", QString(), true},
        {"other text", QStringLiteral("raw"), true},
        {"invalid value", QVariant(), true},
        {"list", QStringList{"false", "false"}, true},
    };
    const int spectrum = 7;
    for (const auto &c : cases) {
        QSettings().setValue(FilterPreferencesDialog::settingsKey(spectrum), c.stored);
        FilterPreferencesDialog dialog;
        QSignalSpy spy(&dialog, &FilterPreferencesDialog::setFilteredData);

        dialog.loadFilterSettings();

        // Fatal, because the next check indexes the recorded signals by kind.
        ASSERT_EQ(spy.count(), kinds) << c.name;
        EXPECT_EQ(emissions(spy)[spectrum], Emission(spectrum, c.loaded)) << c.name;
        EXPECT_EQ(switchAt(dialog, spectrum)->isChecked(), c.loaded) << c.name;
    }
}

TEST_F(FilterPreferences, OneSwitchAnnouncesAndStoresOnlyItsKind) {
    const int spectrum = 7;
    FilterPreferencesDialog dialog;
    QSignalSpy spy(&dialog, &FilterPreferencesDialog::setFilteredData);

    // Nothing was loaded, so the switch starts off and the first press turns it on.
    press(dialog, spectrum);
    EXPECT_EQ(emissions(spy), (std::vector<Emission>{{spectrum, true}}));
    EXPECT_EQ(storedKeys(), QStringList{"Preferences/Filters/filterDataForSpectrum"});
    EXPECT_EQ(QSettings().value("Preferences/Filters/filterDataForSpectrum").toBool(), true);

    press(dialog, spectrum);
    EXPECT_EQ(emissions(spy), (std::vector<Emission>{{spectrum, true}, {spectrum, false}}));
    EXPECT_EQ(QSettings().value("Preferences/Filters/filterDataForSpectrum").toBool(), false);
}

TEST_F(FilterPreferences, TheAllSwitchSetsEveryKindAndKeepsItsOwnState) {
    FilterPreferencesDialog dialog;
    QSignalSpy spy(&dialog, &FilterPreferencesDialog::setFilteredData);
    // A missing key reads as false here, so an all-false result proves stored values only because
    // the key count is checked after the first press.
    const auto storedFlags = [] {
        std::vector<bool> flags;
        for (int i = 0; i < kinds; ++i) {
            flags.push_back(QSettings().value(FilterPreferencesDialog::settingsKey(i)).toBool());
        }
        return flags;
    };

    press(dialog, kinds);
    EXPECT_EQ(emissions(spy), everyKind(true));
    EXPECT_EQ(storedKeys().size(), kinds);
    EXPECT_EQ(storedFlags(), std::vector<bool>(kinds, true));
    EXPECT_EQ(switchStates(dialog), std::vector<bool>(kinds, true));

    // Every kind turned off by hand: "All" still reads on.
    for (int i = 0; i < kinds; ++i) {
        press(dialog, i);
    }
    EXPECT_TRUE(switchAt(dialog, kinds)->isChecked());

    // Pressed again it turns off and sends false to every kind, although
    // every kind is off already.
    spy.clear();
    press(dialog, kinds);
    EXPECT_FALSE(switchAt(dialog, kinds)->isChecked());
    EXPECT_EQ(emissions(spy), everyKind(false));
    EXPECT_EQ(storedFlags(), std::vector<bool>(kinds, false));
}

} // namespace
