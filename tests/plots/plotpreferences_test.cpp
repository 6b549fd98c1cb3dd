// The plot colour preferences: what the build announces and stores, the
// settings keys, dark mode's inversion, default colours for channels beyond
// the listed ones, the colour dialog, and the grid of buttons.
#include "plots/colorselectionbutton.h"
#include "plots/plotpreferencesdialog.h"
#include "tests/plots/plottabdevice.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using plottest::ConnectedDevice;
using plottest::DeviceShape_t;
using plottest::shape;

// Every announcement of the dialog, in order, as text.
class Recorder {
public:
    // The connections have no context object, so each lambda runs directly inside the emission and
    // stays connected until the dialog is destroyed. The dialog must therefore emit nothing after
    // its recorder has gone out of scope.
    explicit Recorder(PlotPreferencesDialog &dialog) {
        QObject::connect(&dialog, &PlotPreferencesDialog::currentColorChanged,
                         [this](int i, QColor c) { add("current", i, c); });
        QObject::connect(&dialog, &PlotPreferencesDialog::gpColorChanged, [this](int i, QColor c) { add("gp", i, c); });
        QObject::connect(&dialog, &PlotPreferencesDialog::voltageColorChanged,
                         [this](int i, QColor c) { add("voltage", i, c); });
        // This signal carries no channel index; -1 makes add() leave the number out, which gives
        // "background #ffffff" rather than "background -1 #ffffff".
        QObject::connect(&dialog, &PlotPreferencesDialog::plotColorsChanged,
                         [this](QColor c) { add("background", -1, c); });
    }
    // Kept in order of emission, so that a test comparing the whole vector checks order, count and
    // colours at once.
    std::vector<std::string> events;

private:
    // Joins kind, index and colour with blanks: ("current", 0, blue) becomes "current 0 #0000ff".
    // QColor::name() gives lower-case #rrggbb without alpha, so the expected texts must be written
    // that way.
    void add(const char *what, int index, const QColor &color) {
        std::string text = what;
        if (index >= 0) {
            text += " " + std::to_string(index);
        }
        events.push_back(text + " " + color.name().toStdString());
    }
};

// Gives each test an empty settings store in a temporary directory, and a dialog built against a
// connected device of the shape the test picks. The dialog's constructor takes only a parent, so
// the device has to be connected before the dialog is made.
class PlotPreferencesTest : public ::testing::Test {
protected:
    // A default-constructed QSettings finds its file from the organisation name, the application
    // name and the path set here, so all three come before the first one is created. Without the
    // redirection the tests would clear and overwrite the settings of the user running them.
    void SetUp() override {
        ASSERT_TRUE(store.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrevin S.R.L."));
        QCoreApplication::setApplicationName(QStringLiteral("Vexa4"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
        QSettings().clear();
    }
    // Kept apart from SetUp() so that a test can put values into the store before the dialog
    // exists. A failed ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void build(const DeviceShape_t &s) {
        device = std::make_unique<ConnectedDevice>(s);
        ASSERT_TRUE(device->connected());
        dialog = std::make_unique<PlotPreferencesDialog>(nullptr);
    }
    // The reverse of build(): the dialog goes first and so does not outlive the device it was
    // built for.
    void TearDown() override {
        dialog.reset();
        device.reset();
    }
    // Finds a button by its exact visible text, and returns null when there is none, so a changed
    // caption shows up here first.
    QPushButton *pushButton(const char *text) const {
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String(text)) {
                return button;
            }
        }
        return nullptr;
    }
    // Grid of a kind: 0 current, 1 voltage, 2 general-purpose (layout order).
    QGridLayout *grid(int position) const {
        // Positions 0, 1 and 2 are items 1, 3 and 5 of the dialog's layout, each grid following
        // one other item. This order is not that of the announcements, where general-purpose
        // channels come before voltage channels.
        return qobject_cast<QGridLayout *>(dialog->layout()->itemAt(1 + 2 * position)->layout());
    }
    // A grid cell is itself a layout with the button as item 0 and its label as item 1. A cell
    // nobody filled gives null.
    ColorSelectionButton *colorButton(int position, int row, int column) const {
        QLayoutItem *cell = grid(position)->itemAtPosition(row, column);
        return cell == nullptr ? nullptr : dynamic_cast<ColorSelectionButton *>(cell->layout()->itemAt(0)->widget());
    }
    QString cellLabel(int position, int row, int column) const {
        QLayoutItem *cell = grid(position)->itemAtPosition(row, column);
        return cell == nullptr ? QString() : qobject_cast<QLabel *>(cell->layout()->itemAt(1)->widget())->text();
    }
    // Uses a fresh QSettings for each look-up; objects for the same file share their values within
    // the process, so a change is seen even before it reaches the disk. A missing or unconvertible
    // value comes back as an invalid QColor.
    static QColor stored(const QString &key) { return QSettings().value(key).value<QColor>(); }

    // Declared first and so destroyed last: the directory is deleted only after the dialog and the
    // device are gone.
    QTemporaryDir store;
    std::unique_ptr<ConnectedDevice> device;
    std::unique_ptr<PlotPreferencesDialog> dialog;
};

TEST_F(PlotPreferencesTest, FirstBuildAnnouncesAndStoresTheDefaults) {
    // The shape counts voltage, current and general-purpose channels in that order: here one, four
    // and none.
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 4, 0)));
    Recorder recorder(*dialog);
    dialog->applySavedColors();
    EXPECT_EQ(recorder.events,
              std::vector<std::string>({"current 0 #0000ff", "current 1 #ff0000", "current 2 #00ff00",
                                        "current 3 #cc6600", "voltage 0 #000000", "background #ffffff"}));
    QStringList keys = QSettings().allKeys();
    // Sorted because the order of allKeys() is not what is tested. Comparing the complete list
    // also shows that the background has no key of its own and that no general-purpose key appears
    // for a device without such channels.
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Preferences/Plot/currentChannel000Color", "Preferences/Plot/currentChannel001Color",
                                 "Preferences/Plot/currentChannel002Color", "Preferences/Plot/currentChannel003Color",
                                 "Preferences/Plot/darkMode", "Preferences/Plot/voltageChannel000Color"}));
    EXPECT_EQ(stored("Preferences/Plot/currentChannel003Color"), QColor(0xcc, 0x66, 0x00));
    EXPECT_FALSE(QSettings().value("Preferences/Plot/darkMode").toBool());
    // The index is padded to three digits, so 12 becomes 012. The key can be asked for although
    // this device has no general-purpose channel.
    EXPECT_EQ(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::GpChannel, 12),
              QStringLiteral("Preferences/Plot/gpChannel012Color"));
}

TEST_F(PlotPreferencesTest, DarkModeInvertsEveryColourOnceAndIsNotInvertedAgainAtTheNextBuild) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 1, 1, {"Vref"})));
    // Applied before the recorder is attached, so that only the announcements of the click are
    // recorded.
    dialog->applySavedColors();
    Recorder recorder(*dialog);
    QPushButton *darkMode = pushButton("Dark mode");
    ASSERT_NE(darkMode, nullptr);
    darkMode->click();
    // Each component c becomes 255 - c: blue #0000ff turns into #ffff00 and black into white. The
    // toggle announces the background first, whereas applySavedColors() announces it last.
    EXPECT_EQ(recorder.events, std::vector<std::string>(
                                   {"background #000000", "current 0 #ffff00", "gp 0 #ffffff", "voltage 0 #ffffff"}));
    EXPECT_TRUE(QSettings().value("Preferences/Plot/darkMode").toBool());
    EXPECT_EQ(stored("Preferences/Plot/currentChannel000Color"), QColor(Qt::yellow));
    EXPECT_EQ(colorButton(0, 0, 0)->color(), QColor(Qt::yellow));

    // The next connection starts dark with the stored colours as they are.
    dialog.reset();
    dialog = std::make_unique<PlotPreferencesDialog>(nullptr);
    // The button is already checked after construction, before applySavedColors() runs.
    EXPECT_TRUE(pushButton("Dark mode")->isChecked());
    Recorder next(*dialog);
    dialog->applySavedColors();
    // A second inversion would show here as "current 0 #0000ff".
    EXPECT_EQ(next.events, std::vector<std::string>(
                               {"current 0 #ffff00", "gp 0 #ffffff", "voltage 0 #ffffff", "background #000000"}));

    // Restoring the defaults in dark mode gives the light-background ones;
    // leaving dark mode then inverts those.
    pushButton("Restore defaults")->click();
    EXPECT_EQ(stored("Preferences/Plot/currentChannel000Color"), QColor(Qt::blue));
    pushButton("Dark mode")->click();
    EXPECT_EQ(stored("Preferences/Plot/currentChannel000Color"), QColor(Qt::yellow));
    EXPECT_FALSE(QSettings().value("Preferences/Plot/darkMode").toBool());
}

TEST_F(PlotPreferencesTest, ChannelsBeyondTheListedColoursGetDistinctDefaults) {
    ASSERT_NO_FATAL_FAILURE(build(shape(3, 24, 2)));
    Recorder recorder(*dialog);
    dialog->applySavedColors();
    // 24 current, 2 general-purpose, 3 voltage channels and the background.
    ASSERT_EQ(recorder.events.size(), 30u);
    // A set drops duplicates, so a size equal to the channel count means that no two channels
    // share a colour.
    QSet<QRgb> currents;
    for (int i = 0; i < 24; ++i) {
        const QColor color = stored(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, i));
        ASSERT_TRUE(color.isValid()) << i;
        currents.insert(color.rgb());
    }
    EXPECT_EQ(currents.size(), 24) << "every current channel has its own colour";
    QSet<QRgb> voltages;
    for (int i = 0; i < 3; ++i) {
        const QColor color = stored(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::VoltageChannel, i));
        ASSERT_TRUE(color.isValid()) << i;
        voltages.insert(color.rgb());
    }
    EXPECT_EQ(voltages.size(), 3);
    EXPECT_TRUE(voltages.contains(QColor(Qt::black).rgb()));
    // General-purpose channels, unlike the other two kinds, share one default.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(stored(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::GpChannel, i)), QColor(Qt::black));
    }
    // The same every time: a later build restores the same defaults.
    EXPECT_EQ(PlotPreferencesDialog::defaultColor(PlotPreferencesDialog::CurrentChannel, 20),
              stored(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, 20)));
}

TEST_F(PlotPreferencesTest, UnreadableStoredColourFallsBackToTheDefault) {
    // Both values are stored before the dialog is built. Cyan is valid and differs from the
    // default blue, so channel 0 shows that one bad entry does not cost the other channels their
    // stored colours.
    QSettings().setValue(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, 1), "not a colour");
    QSettings().setValue(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, 0), QColor(Qt::cyan));
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 0)));
    Recorder recorder(*dialog);
    dialog->applySavedColors();
    EXPECT_EQ(recorder.events[0], "current 0 #00ffff");
    EXPECT_EQ(recorder.events[1], "current 1 #ff0000");
}

TEST_F(PlotPreferencesTest, ColourDialogChangesOnlyWhenAColourIsChosen) {
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 2, 0)));
    dialog->applySavedColors();
    Recorder recorder(*dialog);
    const QString key = PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, 1);
    // Answers the colour dialog the button opens: a colour, or cancel.
    auto answer = [](const QColor &choice) {
        // The timer has to be armed before the click: the click opens a modal dialog and returns
        // only once that closes, so the answer must come from the dialog's own event loop. The
        // colour is captured by value because the lambda runs after answer() has returned.
        QTimer::singleShot(0, [choice] {
            auto *colors = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(colors, nullptr);
            EXPECT_EQ(colors->currentColor(), QColor(Qt::red)) << "opens on the present colour";
            // A default-constructed QColor is invalid and stands for cancel.
            if (choice.isValid()) {
                colors->setCurrentColor(choice);
                colors->accept();
            } else {
                colors->reject();
            }
        });
    };
    answer(QColor());
    // Row 1 of column 0 is channel index 1, the one whose key is checked.
    colorButton(0, 1, 0)->click();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(stored(key), QColor(Qt::red));

    answer(QColor(0x12, 0x34, 0x56));
    colorButton(0, 1, 0)->click();
    EXPECT_EQ(recorder.events, std::vector<std::string>({"current 1 #123456"}));
    EXPECT_EQ(stored(key), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(colorButton(0, 1, 0)->color(), QColor(0x12, 0x34, 0x56));
}

// Qt rewrites the whole settings file (a new file renamed over the old one,
// with two fdatasync) for any value set, changed or not: the colours of the
// heaviest boards made every connect wait for 35 such rewrites.
TEST_F(PlotPreferencesTest, ValuesTheStoreHoldsAreNotWrittenAgain) {
    struct Case_t {
        const char *what;
        void (*action)(PlotPreferencesDialog &);
    };
    // Each action sets values equal to those already stored, so none of them should cause a write.
    const Case_t cases[] = {
        {"the next connect applies the stored colours", [](PlotPreferencesDialog &d) { d.applySavedColors(); }},
        {"restoring the defaults in force",
         [](PlotPreferencesDialog &d) { QMetaObject::invokeMethod(&d, "onRestoreDefaultColors"); }},
        {"a channel set to its colour", [](PlotPreferencesDialog &d) {
             d.setChannelColor(PlotPreferencesDialog::CurrentChannel, 20,
                               PlotPreferencesDialog::defaultColor(PlotPreferencesDialog::CurrentChannel, 20));
         }}};
    // As many channels as the heaviest boards, some beyond the listed colours.
    ASSERT_NO_FATAL_FAILURE(build(shape(1, 24, 17)));
    // Fills the store with the defaults, so that the file exists and every later value has
    // something to equal.
    dialog->applySavedColors();
    const QString file = QSettings().fileName();
    ASSERT_TRUE(QFileInfo::exists(file));
    // The file is replaced, not rewritten in place: a new inode tells.
    auto inode = [&file] {
        struct stat status {};
        // Zero stands for a file that cannot be examined.
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? uint64_t(status.st_ino) : 0;
    };
    for (const Case_t &c : cases) {
        // Every case starts from a newly built dialog, as after a new connect, over the same
        // store.
        dialog = std::make_unique<PlotPreferencesDialog>(nullptr);
        dialog->applySavedColors();
        const uint64_t before = inode();
        c.action(*dialog);
        // QSettings writes when the last one goes, or at the next event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(inode(), before) << c.what;
    }
    // A change is still stored.
    dialog->setChannelColor(PlotPreferencesDialog::CurrentChannel, 20, QColor(0x12, 0x34, 0x56));
    QCoreApplication::processEvents();
    // Only shows that the file is still there; the new value itself is checked next.
    EXPECT_NE(inode(), uint64_t(0));
    EXPECT_EQ(QSettings().value(PlotPreferencesDialog::colorKey(PlotPreferencesDialog::CurrentChannel, 20)),
              QVariant(QColor(0x12, 0x34, 0x56)));
}

TEST_F(PlotPreferencesTest, ButtonsFillColumnsOfFourWithChannelLabels) {
    // Index i sits in row i % 4 and column i / 4, so index 4 lands in row 0 of column 1. Labels
    // count from 1.
    ASSERT_NO_FATAL_FAILURE(build(shape(2, 5, 2, {"Vref", "Temperature"})));
    EXPECT_EQ(cellLabel(0, 3, 0), QStringLiteral("Channel 4"));
    EXPECT_EQ(cellLabel(0, 0, 1), QStringLiteral("Channel 5")) << "the fifth starts the second column";
    // applySavedColors() is not called in this test: the button has its colour from construction.
    EXPECT_EQ(colorButton(0, 0, 1)->color(), QColor(0xa0, 0xa0, 0xa4));
    EXPECT_EQ(cellLabel(1, 1, 0), QStringLiteral("Channel 2"));
    // General-purpose buttons carry the names given in the shape instead of a channel number.
    EXPECT_EQ(cellLabel(2, 0, 0), QStringLiteral("Vref"));
    EXPECT_EQ(cellLabel(2, 1, 0), QStringLiteral("Temperature"));
    EXPECT_EQ(colorButton(0, 0, 0)->width(), 50);
}

} // namespace
