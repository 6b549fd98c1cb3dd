// The record settings dialog: file and folder names, the size estimate and
// the data-size record it hands to the writers, Cancel and OK, stored names
// checked like typed ones, and the trigger box of devices that have one.
#include "acquisition/recordsettingsdialog.h"
#include "tests/support/recordingtestsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace vx4test;

// The prefix index one step above "no prefix", so {100.0, kilo, "Hz"} means 100 kHz.
constexpr int kilo = vx4cl::noPrefixIndex + 1;

vx4cl::Measurement_t plainHertz(double value) {
    return {value, vx4cl::noPrefixIndex, "Hz"};
}

// Finds a control by its object name and widget type. The expectation is not fatal, because a
// function that returns a value cannot use ASSERT: a renamed control is reported by name here, and
// the null pointer still goes back to the caller.
template <class Widget> Widget *control(RecordSettingsDialog &dialog, const char *name) {
    auto *widget = dialog.findChild<Widget *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString sizeText(RecordSettingsDialog &dialog) {
    return control<QLabel>(dialog, "sizeLabel")->text();
}

// gtest builds a new fixture for each test, so the folder is not shared between tests. The cases
// looped over inside one test do share the settings: a case must set every key its result depends
// on, or it inherits the value of the case before.
class RecordSettings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Ends in a slash because file and folder names are appended to it as plain text.
    QString recordPath() const { return folder.path() + QLatin1Char('/'); }

    SettingsSandbox settings;
    QTemporaryDir folder;
};

// Follows one recording through two calls: the first picks the folder and names chunk 000, the
// second names chunk 001 in that same folder.
TEST_F(RecordSettings, NamesFoldersAndChunksOfARecording) {
    ConnectedDevice device;
    ASSERT_TRUE(device.isConnected());
    const struct {
        const char *name;
        bool addDate;
        QStringList existing; // folders end in "/"
        QString channelPart;
        QString extension;
        QString fileName;
        QString folder; // relative to the record path
        // The path keeps the channel placeholder "%1" for the writer to fill in per channel, while
        // the shown name has 001 in its place and no extension.
        QString firstPath, firstShown, secondPath, secondShown;
    } cases[] = {
        {"cell",
         true,
         {},
         "",
         ".dat",
         "cell_240305140709",
         "cell_240305140709/",
         "cell_240305140709/cell_240305140709_000.dat",
         "cell_240305140709/cell_240305140709_000",
         "cell_240305140709/cell_240305140709_001.dat",
         "cell_240305140709/cell_240305140709_001"},
        {"file",
         false,
         {"file/", "file_1"},
         "",
         ".dat",
         "file",
         "file_2/",
         "file_2/file_000.dat",
         "file_2/file_000",
         "file_2/file_001.dat",
         "file_2/file_001"},
        {"file",
         false,
         {"file/", "file_1"},
         "_CH%1",
         ".abf",
         "file",
         "file_2/",
         "file_2/file_CH%1_000.abf",
         "file_2/file_CH001_000",
         "file_2/file_CH%1_001.abf",
         "file_2/file_CH001_001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firstPath.toStdString());
        // A root of its own for each case: folders left by one case would change the number that
        // the next one gets.
        QTemporaryDir root;
        const QString path = root.path() + QLatin1Char('/');
        // An entry with a slash becomes a folder, one without becomes an empty plain file. Both
        // must count as taken: "file" is in use as a folder and "file_1" as a file, so the
        // recording goes to "file_2".
        for (const QString &entry : c.existing) {
            if (entry.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path + entry));
            } else {
                QFile file(path + entry);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        settings.set(RecordSettingsDialog::recordPathKey, path);
        settings.set(RecordSettingsDialog::recordNameKey, c.name);
        settings.set(RecordSettingsDialog::addDateKey, c.addDate);
        // The dialog takes its clock as an argument. A fixed time makes the date suffix
        // predictable: two digits each for year, month, day, hour, minute and second.
        RecordSettingsDialog dialog([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });

        QString filePath, shown;
        // False starts a recording and chooses its folder; true moves on to the next chunk. The
        // dialog keeps the folder and the chunk number between the calls, so their order matters.
        dialog.makeFileNames(false, filePath, shown, c.channelPart, c.extension);
        EXPECT_EQ(filePath, path + c.firstPath);
        EXPECT_EQ(shown, c.firstShown);
        EXPECT_EQ(dialog.getRecordFolder(), path + c.folder);
        EXPECT_EQ(dialog.getFileName(), c.fileName);
        dialog.makeFileNames(true, filePath, shown, c.channelPart, c.extension);
        EXPECT_EQ(filePath, path + c.secondPath);
        EXPECT_EQ(shown, c.secondShown);
    }
}

TEST_F(RecordSettings, ChunkNumbersHaveThreeDigitsUntilTheyNeedFour) {
    // Only the path is stored, so the name falls back to "file" and no date is added.
    settings.set(RecordSettingsDialog::recordPathKey, recordPath());
    RecordSettingsDialog dialog;
    QString filePath, shown;
    dialog.makeFileNames(false, filePath, shown, QString(), ".dat");
    EXPECT_TRUE(filePath.endsWith("file/file_000.dat"));
    // The first call gave 000, so the 999th pass gives 999 and the 1000th gives 1000. Three digits
    // are a minimum width: the number neither wraps nor loses a digit.
    for (int chunk = 1; chunk <= 1000; ++chunk) {
        dialog.makeFileNames(true, filePath, shown, QString(), ".dat");
    }
    EXPECT_TRUE(filePath.endsWith("file/file_1000.dat")) << filePath.toStdString();
    // A new recording starts afresh.
    dialog.makeFileNames(false, filePath, shown, QString(), ".dat");
    // The folder is plain "file" again and not "file_1": making names leaves nothing on disk that
    // would count as taken.
    EXPECT_TRUE(filePath.endsWith("file/file_000.dat"));
}

// One voltage and four current channels: ".dat" rows of 20 bytes, ".abf"
// files of 4 bytes per row, one per current channel.
TEST_F(RecordSettings, SizeEstimateAndTheDataSizeItHandsToTheWriters) {
    ConnectedDevice device({0, false, false});
    ASSERT_TRUE(device.isConnected());
    const double maxDouble = std::numeric_limits<double>::max();
    // At 100 kHz a ".dat" recording takes 2,000,000 bytes per second, which is 1.9 MB of 1048576
    // bytes; 60 s make 114.4 MB. For ".abf" the total covers all four files (1.5 MB/s), but the
    // chunk and sweep sizes are those of one file: 10 s are 1e6 rows of 4 bytes, 3.8 MB.
    const struct {
        int format;
        // A record duration of 0 means unlimited; the estimate is then a rate per second instead
        // of a total.
        double rateHz, recordS;
        bool limit;
        double chunkS, sweepS;
        const char *text;
        bool chunked, episodic;
        // Without chunks the count is 0 for a recording of set length and -1 for an unlimited one
        // or a chunk that was dropped; a dropped sweep is -1 too. A count can also stay positive
        // while unused, as the sweeps of ".dat" do, so the two flags decide, not the counts.
        double chunkSamples, sweepSamples;
    } cases[] = {
        {0, 100e3, 0, false, 0, 0, "Recording size on disk = 1.9 MB/s (chunks disabled, gap-free)", false, false, -1,
         0},
        {0, 100e3, 60, false, 10, 0, "Recording size on disk = 114.4 MB (19.1 MB per chunk, gap-free)", true, false,
         1e6, 0},
        {1, 100e3, 60, false, 0, 1, "Recording size on disk = 91.6 MB (chunks disabled, 0.4 MB per sweep)", false, true,
         0, 1e5},
        {1, 100e3, 60, false, 10, 1, "Recording size on disk = 91.6 MB (3.8 MB per chunk, 0.4 MB per sweep)", true,
         true, 1e6, 1e5},
        {1, 100e3, 0, false, 0, 1, "Recording size on disk = 1.5 MB/s (chunks disabled, 0.4 MB per sweep)", false, true,
         -1, 1e5},
        // The file-size limit sets up chunks, or shortens them.
        {0, 100e3, 0, true, 0, 0, "Recording size on disk = 1.9 MB/s (1900.0 MB per chunk, gap-free)", true, false,
         1900.0 * 1048576 / 20, 0},
        {0, 100e3, 0, true, 100000, 0, "Recording size on disk = 1.9 MB/s (1900.0 MB per chunk, gap-free)", true, false,
         1900.0 * 1048576 / 20, 0},
        {0, 100e3, 20000, true, 0, 0, "Recording size on disk = 38147.0 MB (1900.0 MB per chunk, gap-free)", true,
         false, 1900.0 * 1048576 / 20, 0},
        // A chunk as large as the file drops the chunks, and with them the sweeps.
        {1, 100e3, 60, false, 60, 1, "Recording size on disk = 91.6 MB (chunks disabled, gap-free)", false, false, -1,
         -1},
        // A sweep not smaller than the file is dropped.
        {1, 100e3, 60, false, 0, 60, "Recording size on disk = 91.6 MB (chunks disabled, gap-free)", false, false, 0,
         -1},
        // ".dat" has no sweeps: the sweep value stays but is not used.
        {0, 100e3, 60, false, 0, 1, "Recording size on disk = 114.4 MB (chunks disabled, gap-free)", false, false, 0,
         1e5},
        {1, 1e3, 1, false, 0, 0.1, "Recording size on disk < 0.1 MB (chunks disabled, < 0.1 MB per sweep)", false, true,
         0, 100},
        {0, 1e3, 0, false, 0, 0, "Recording size on disk < 0.1 MB/s (chunks disabled, gap-free)", false, false, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The settings go in before the dialog is built, since it takes its starting values from
        // them.
        settings.set(RecordSettingsDialog::recordFormatKey, c.format);
        settings.set(RecordSettingsDialog::recordDurationKey, c.recordS);
        settings.set(RecordSettingsDialog::bigFileClipKey, c.limit);
        settings.set(RecordSettingsDialog::chunkDurationKey, c.chunkS);
        settings.set(RecordSettingsDialog::episodicDurationKey, c.sweepS);
        RecordSettingsDialog dialog;
        // The two rates differ on purpose: the sizes must follow the second one, with its prefix
        // applied. Taking the 1 Hz of the first would make every estimate far too small.
        dialog.onSamplingRateChanged(plainHertz(1.0), {c.rateHz / 1000.0, kilo, "Hz"});
        EXPECT_EQ(sizeText(dialog).toStdString(), c.text);
        const RecordDataSize_t size = dialog.getDataSize();
        EXPECT_EQ(size.unlimited, c.recordS == 0);
        EXPECT_EQ(size.limitFileSize, c.limit);
        // Without the limit the maximum is the largest double, so no real file size reaches it.
        EXPECT_EQ(size.maxFileSizeMb, c.limit ? 1900.0 : maxDouble);
        EXPECT_DOUBLE_EQ(size.recordSamples, c.recordS * c.rateHz);
        EXPECT_EQ(size.chunked, c.chunked);
        EXPECT_EQ(size.episodic, c.episodic);
        // The tolerance is relative. The absolute value keeps it positive for an expected -1, and
        // an expected 0 must be met exactly.
        EXPECT_NEAR(size.chunkSamples, c.chunkSamples, 1e-6 * std::fabs(c.chunkSamples));
        EXPECT_NEAR(size.sweepSamples, c.sweepSamples, 1e-6 * std::fabs(c.sweepSamples));
        // The sweep box follows the format alone: it stays enabled for ".abf" even where the sweep
        // itself was dropped as too long.
        EXPECT_EQ(control<QDoubleSpinBox>(dialog, "sweepDurationSpin")->isEnabled(), c.format == 1);
    }
}

// The estimate counts the recorded channels only: ".dat" rows hold them and
// the voltage, ".abf" writes one file per recorded channel; chunks at the
// size limit hold as many of those rows as fit.
TEST_F(RecordSettings, SizeEstimateCountsTheRecordedChannels) {
    ConnectedDevice device({0, false, false});
    ASSERT_TRUE(device.isConnected());
    const struct {
        int format;
        // Positions of the current channels switched off, 0 to 3. With 1 and 3 off a ".dat" row is
        // the voltage and two currents, 12 bytes, so 100 kHz gives 1.1 MB/s; with all four off the
        // voltage alone leaves 4 bytes.
        std::vector<int> off;
        const char *text;
        double chunkSamples;
    } cases[] = {
        {1, {}, "Recording size on disk = 1.5 MB/s (1900.0 MB per chunk, gap-free)", 1900.0 * 1048576 / 4},
        {1, {1, 3}, "Recording size on disk = 0.8 MB/s (1900.0 MB per chunk, gap-free)", 1900.0 * 1048576 / 4},
        {1, {0, 1, 2}, "Recording size on disk = 0.4 MB/s (1900.0 MB per chunk, gap-free)", 1900.0 * 1048576 / 4},
        {0, {1, 3}, "Recording size on disk = 1.1 MB/s (1900.0 MB per chunk, gap-free)", 1900.0 * 1048576 / 12},
        {0, {0, 1, 2, 3}, "Recording size on disk = 0.4 MB/s (1900.0 MB per chunk, gap-free)", 1900.0 * 1048576 / 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        settings.set(RecordSettingsDialog::recordFormatKey, c.format);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        // The limit forces chunks although their duration is 0, so the chunk length shows directly
        // how many bytes a row is taken to have.
        settings.set(RecordSettingsDialog::bigFileClipKey, true);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
        RecordSettingsDialog dialog;
        dialog.onSamplingRateChanged(plainHertz(1.0), {100.0, kilo, "Hz"});
        // All channels start active. They are switched off after the rate is set and nothing else
        // follows, so setChannelActive itself has to bring the estimate up to date.
        for (const int position : c.off) {
            dialog.setChannelActive(position, false);
        }
        dialog.setChannelActive(4, false); // beyond the device's channels: ignored
        dialog.setChannelActive(-1, false);
        EXPECT_EQ(sizeText(dialog).toStdString(), c.text);
        EXPECT_NEAR(dialog.getDataSize().chunkSamples, c.chunkSamples, 1e-6 * c.chunkSamples);
    }
}

// No duration is stored, so this also holds the defaults at zero: another default would show a
// number instead of the word.
TEST_F(RecordSettings, ZeroDurationsShowTheirWords) {
    RecordSettingsDialog dialog;
    EXPECT_EQ(control<QDoubleSpinBox>(dialog, "recordDurationSpin")->text(), "Unlimited");
    EXPECT_EQ(control<QDoubleSpinBox>(dialog, "chunkDurationSpin")->text(), "Disabled");
    EXPECT_EQ(control<QDoubleSpinBox>(dialog, "sweepDurationSpin")->text(), "Gap-free");
}

// One dialog object goes through edit, Cancel, the same edit again, then OK. Cancel has to put
// back the controls and what is derived from them (the estimate, the data size), not just leave
// the store alone.
TEST_F(RecordSettings, CancelRestoresTheStoredChoicesAndOkStoresTheEditedOnes) {
    ConnectedDevice device({0, false, false});
    ASSERT_TRUE(device.isConnected());
    settings.set(RecordSettingsDialog::recordPathKey, recordPath());
    settings.set(RecordSettingsDialog::recordNameKey, "stored");
    settings.set(RecordSettingsDialog::recordFormatKey, 0);
    settings.set(RecordSettingsDialog::recordDurationKey, 60.0);
    settings.set(RecordSettingsDialog::chunkDurationKey, 10.0);
    // A sweep stored along with ".dat" is kept but not used: the estimate says gap-free, and the
    // value must still be there after Cancel.
    settings.set(RecordSettingsDialog::episodicDurationKey, 2.0);
    RecordSettingsDialog dialog;
    dialog.onSamplingRateChanged(plainHertz(1.0), plainHertz(100e3));
    const QString storedEstimate = QStringLiteral("Recording size on disk = 114.4 MB (19.1 MB per chunk, gap-free)");
    ASSERT_EQ(sizeText(dialog), storedEstimate);
    QSignalSpy newPath(&dialog, &RecordSettingsDialog::newRecordPath);

    // Used twice, and the click on the limit check box toggles it. The second use ticks the box
    // only because Cancel has unticked it. The chunk duration and the path are left alone on
    // purpose.
    auto edit = [&] {
        control<QLineEdit>(dialog, "recordNameEdit")->setText("edited");
        QTest::mouseClick(control<QRadioButton>(dialog, "abfButton"), Qt::LeftButton);
        control<QDoubleSpinBox>(dialog, "recordDurationSpin")->setValue(30.0);
        QTest::mouseClick(control<QCheckBox>(dialog, "limitFileSizeCheck"), Qt::LeftButton);
        control<QDoubleSpinBox>(dialog, "sweepDurationSpin")->setValue(5.0);
    };
    edit();
    // Shows that the edits reached the dialog; otherwise the checks after Cancel would pass with
    // nothing to restore.
    ASSERT_EQ(dialog.getRecordFormat(), 1);
    ASSERT_NE(sizeText(dialog), storedEstimate);
    QTest::mouseClick(control<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.getRecordName(), "stored");
    EXPECT_EQ(dialog.getRecordFormat(), 0);
    EXPECT_TRUE(control<QRadioButton>(dialog, "datButton")->isChecked());
    // Restoring the format must also disable the sweep box again, as choosing ".dat" does.
    EXPECT_FALSE(control<QDoubleSpinBox>(dialog, "sweepDurationSpin")->isEnabled());
    EXPECT_EQ(control<QDoubleSpinBox>(dialog, "sweepDurationSpin")->value(), 2.0);
    EXPECT_FALSE(control<QCheckBox>(dialog, "limitFileSizeCheck")->isChecked());
    EXPECT_EQ(sizeText(dialog), storedEstimate);
    EXPECT_FALSE(dialog.getDataSize().episodic);
    EXPECT_EQ(newPath.count(), 0);
    // The key is spelled out here instead of using the dialog's constant, so a change to the
    // stored name itself fails the test.
    EXPECT_EQ(QSettings().value("Protocol/Settings/recordName").toString(), "stored");

    edit();
    QTest::mouseClick(control<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The path was not edited, yet the signal comes once: it tells that the dialog was accepted,
    // not that the path differs.
    EXPECT_EQ(newPath.count(), 1);
    QSettings stored;
    EXPECT_EQ(stored.value("Protocol/Settings/recordName").toString(), "edited");
    EXPECT_EQ(stored.value("Protocol/Settings/recordFormat").toInt(), 1);
    EXPECT_EQ(stored.value("Protocol/Settings/recordDuration").toDouble(), 30.0);
    EXPECT_TRUE(stored.value("Protocol/Settings/bigFileClip").toBool());
    // Not edited: OK must write back the loaded value unchanged.
    EXPECT_EQ(stored.value("Protocol/Settings/chunkDuration").toDouble(), 10.0);
    EXPECT_EQ(stored.value("Protocol/Settings/episodicDuration").toDouble(), 5.0);
    EXPECT_EQ(stored.value("Protocol/Settings/recordPath").toString(), recordPath());
    EXPECT_FALSE(stored.value("Protocol/Settings/addDate").toBool());
}

// A stored name with a forbidden character is replaced as a whole by "file", whereas typing drops
// just the forbidden characters. An empty stored name is valid and stays empty; only a missing one
// becomes "file".
TEST_F(RecordSettings, StoredNamesAreCheckedLikeTypedOnes) {
    const struct {
        QVariant stored;
        QString loaded;
    } cases[] = {
        {"my cell_2", "my cell_2"}, {"", ""},         {"../../etc", "file"}, {"a/b", "file"}, {"na\u00efve", "file"},
        {QVariant(), "file"},       {"x\ny", "file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loaded.toStdString());
        if (c.stored.isValid()) {
            settings.set(RecordSettingsDialog::recordNameKey, c.stored);
        } else {
            // An invalid QVariant stands for "nothing stored". The key has to be removed, because
            // the cases before have written it.
            QSettings().remove(RecordSettingsDialog::recordNameKey);
        }
        RecordSettingsDialog dialog;
        EXPECT_EQ(dialog.getRecordName(), c.loaded);
    }
    RecordSettingsDialog dialog;
    auto *name = control<QLineEdit>(dialog, "recordNameEdit");
    // The box holds the name loaded from the last case; without clearing, the typed text would be
    // added to it.
    name->clear();
    // Sent key by key, so a refused character is skipped and those after it still arrive: the
    // slash and the dot vanish, the space and the underscore stay.
    QTest::keyClicks(name, "a/b.c d_1");
    EXPECT_EQ(name->text(), "abc d_1");
}

TEST_F(RecordSettings, TriggerBoxOnlyForDevicesWithADigitalTrigger) {
    for (bool trigger : {false, true}) {
        SCOPED_TRACE(trigger);
        // Empties the store for each pass, so the check after onAccept sees only what this dialog
        // wrote.
        QSettings().clear();
        // The second value gives the device its digital trigger. The device must be connected
        // before the dialog is built, which decides then whether to make the box.
        ConnectedDevice device({1, trigger, false});
        ASSERT_TRUE(device.isConnected());
        RecordSettingsDialog dialog;
        // Looked up directly, as control() would report a failure for the missing box that is
        // expected in the first pass.
        auto *box = dialog.findChild<QCheckBox *>("triggerCheck");
        EXPECT_EQ(box != nullptr, trigger);
        // Without a box the answer is true, so a caller cannot take true as a sign that the device
        // has a trigger.
        EXPECT_EQ(dialog.isRecordTriggered(), !trigger); // stored false, or no box
        dialog.onAccept();
        // Without the box no choice is stored, so a device lacking a trigger leaves no value
        // behind for one that has it.
        EXPECT_EQ(QSettings().contains("Protocol/Settings/recordTriggered"), trigger);
    }
}

} // namespace
