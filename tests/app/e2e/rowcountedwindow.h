#ifndef VX4_TESTS_APP_E2E_ROWCOUNTEDWINDOW_H
#define VX4_TESTS_APP_E2E_ROWCOUNTEDWINDOW_H

// The main window on a real display with one simulated board that numbers
// its rows (the simulator's row counter in current channels 0 and 1), for the
// tests that read the device's rows back from the recorded files: the user
// connects the board from the Connection dock, clicks a rate in the controls
// dock, keeps only the numbered channels and records from the protocol dock.
#include "acquisition/connectionlostdialogfactory.h"
#include "acquisition/labbook.h"
#include "acquisition/samplering.h"
#include "plots/plottab.h"
#include "tests/app/e2e/ringlagwatch.h"
#include "tests/app/e2e/simulatedwindowfixture.h"
#include "tests/support/abfcontents.h"
#include "tests/support/rownumbers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace vx4test {

class RowCountedWindowTest : public SimulatedAppTest {
protected:
    // The device's rows read where the test clicked: just before and just
    // after the Record click, and the click that ended the recording (Stop
    // or Disconnect; after a Stop, the count once the producer's first look
    // after it was answered, which gives the recording its Stop row).
    // The device makes its rows when the library asks for them, so a count
    // read at a click may lag its clock on a loaded machine; a count read
    // once the device has moved on after the click holds every row it made
    // by the click (0: not read).
    struct RecordingClicks_t {
        int64_t beforeRecord = 0;
        int64_t afterRecord = 0;
        int64_t beforeEnd = 0;
        int64_t afterEnd = 0;
        int64_t recordMovedOn = 0;
        int64_t endMovedOn = 0;
    };

    // Attaches the board `serial` (the program's lost-connection window in
    // place) and watches for message boxes; the window is made by openWindow.
    void attachBoard(const char *boardSerial, int version, int subversion, int firmware) {
        serial = boardSerial;
        installConnectionLostDialog();
        ASSERT_NO_FATAL_FAILURE(attachDevices({simDevice(serial, version, subversion, firmware)}));
        amplifier = simulator->amplifier(serial);
        ASSERT_NE(amplifier, nullptr);
        amplifier->setRowCounter(true);
        // A box that appears is noted and closed (the lost-connection window
        // is the program's own and stays).
        boxWatch.start();
    }

    // What the user chose earlier: recordings named `name`, without the
    // date, each recorded until stopped in one file.
    void recordUntilStoppedAs(const char *name) {
        settings.set(RecordSettingsDialog::recordNameKey, name);
        settings.set(RecordSettingsDialog::addDateKey, false);
        settings.set(RecordSettingsDialog::recordDurationKey, 0.0);
        settings.set(RecordSettingsDialog::chunkDurationKey, 0.0);
        settings.set(RecordSettingsDialog::episodicDurationKey, 0.0);
    }

    void TearDown() override {
        ringLag.stop();
        window.reset();
        boxWatch.stop();
        simulator->clearTransportFaults();
        SimulatedAppTest::TearDown();
    }

    // The window at 1280×800, listing the board.
    void openWindow() {
        window = std::make_unique<MainWindow>();
        emit window->stopDetecting();
        window->onDevicesListChanged({serial});
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void connectBoard() {
        auto *box = window->findChild<QComboBox *>(QStringLiteral("deviceBox"));
        auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
        ASSERT_TRUE(box != nullptr && connectButton != nullptr);
        ASSERT_GE(box->findText(serial), 0);
        box->setCurrentIndex(box->findText(serial));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        ASSERT_NE(ConnectedGuiTestAccess::plotConsumer(*window), nullptr) << "not connected";
        ASSERT_EQ(vx4CommLib::getChannelsNumber(voltageChannels, currentChannels, gpChannels), vx4cl::Success);
        ASSERT_GE(currentChannels, 2u);
    }

    // The user clicks the rate closest to `hz` in the controls dock; it is
    // in force once the device samples at it. rateHz is its real rate.
    void chooseRateNear(double hz) {
        std::vector<vx4cl::Measurement_t> nominal, real;
        uint16_t defaultIdx = 0;
        ASSERT_EQ(vx4CommLib::getSamplingRates(nominal, defaultIdx), vx4cl::Success);
        ASSERT_EQ(vx4CommLib::getRealSamplingRates(real), vx4cl::Success);
        ASSERT_EQ(nominal.size(), real.size());
        ASSERT_FALSE(nominal.empty());
        const auto off = [&](size_t i) {
            return std::abs(vx4sim::toBaseUnit(nominal[i].value, nominal[i].prefix) - hz);
        };
        size_t best = 0;
        for (size_t i = 0; i < nominal.size(); ++i) {
            best = off(i) < off(best) ? i : best;
        }
        auto *section = window->findChild<QWidget *>(QStringLiteral("Sampling rate"));
        ASSERT_NE(section, nullptr);
        const QList<QRadioButton *> radios = section->findChildren<QRadioButton *>();
        ASSERT_LT(int(best), radios.size());
        radios[int(best)]->click();
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == best; }, rowCountedWaitMs));
        rateHz = vx4sim::toBaseUnit(real[best].value, real[best].prefix);
    }

    // The user switches off every channel but the two numbered ones: their
    // files are the recording (the device still sends every value).
    void keepTheNumberedChannels() {
        auto *tab = window->findChild<PlotTab *>();
        ASSERT_NE(tab, nullptr);
        for (int channel = 2; channel < int(currentChannels + gpChannels); ++channel) {
            tab->onSwitchChannelOn(channel, false);
        }
        // Their ranges' steps, for the raw files read once disconnected.
        for (uint16_t k = 0; k < 2; k++) {
            vx4cl::RangedMeasurement_t range;
            ASSERT_EQ(vx4CommLib::getCurrentRange(range, k), vx4cl::Success);
            numberedSteps[k] = range.step;
        }
    }

    void clickProtocolButton(const char *tooltip) {
        QPushButton *button = buttonWithTip(window->findChild<ProtocolDockWidget *>(QStringLiteral("protocolDw")),
                                            QLatin1String(tooltip));
        ASSERT_NE(button, nullptr) << "no button " << tooltip;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Lets `ms` pass with the window's events handled (a modal window, such
    // as the lost-connection one, runs its own loop meanwhile).
    static void pass(int64_t ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int64_t deviceRow() const { return int64_t(amplifier->status().rowNumber); }

    // Waits until the device has made `rows` rows more than now.
    void letTheDeviceMake(int64_t rows) {
        const int64_t from = deviceRow();
        ASSERT_TRUE(waitFor([&] { return deviceRow() >= from + rows; }, rowCountedWaitMs));
    }

    // The device's row once it has made a row past `row`.
    int64_t rowOnceMovedPast(int64_t row) {
        int64_t now = row;
        EXPECT_TRUE(waitFor(
            [&] {
                now = deviceRow();
                return now > row;
            },
            rowCountedWaitMs));
        return now;
    }

    // Clicks Record: the device's rows just before and after the click,
    // and once it has moved on.
    void clickRecord(RecordingClicks_t &clicks) {
        clicks.beforeRecord = deviceRow();
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Start recording (SHIFT + ENTER/RETURN)"));
        clicks.afterRecord = deviceRow();
        clicks.recordMovedOn = rowOnceMovedPast(clicks.afterRecord);
    }

    // Clicks Stop: the device's row just before the click, and once the
    // producer's first look after it (which gives the recording its Stop
    // row) was answered.
    void clickStopAndSeeTheLook(RecordingClicks_t &clicks) {
        SampleRing &ring = ConnectedGuiTestAccess::producer(*window)->sampleRing();
        clicks.beforeEnd = deviceRow();
        ASSERT_NO_FATAL_FAILURE(clickProtocolButton("Stop recording"));
        const uint64_t look = ring.deviceRowMarks().ask(DeviceRowMarks::deviceNow());
        uint64_t lookRow = 0;
        ASSERT_TRUE(waitFor([&] { return ring.deviceRowMarks().answer(look, lookRow) != DeviceRowMarks::Pending; },
                            rowCountedWaitMs));
        clicks.afterEnd = deviceRow();
        clicks.endMovedOn = rowOnceMovedPast(clicks.afterEnd);
    }

    // The recorded files whose names match `pattern`, sorted.
    QStringList recordedFiles(const QString &pattern) const {
        QStringList found;
        QDirIterator it(home.path() + "/Vexa4/Recordings", {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << it.next();
        }
        found.sort();
        return found;
    }

    // The device's row numbers of a recording: its one raw file (format 0),
    // else its ABF files of the two numbered channels.
    std::vector<int64_t> rowsOfRecording(int format, const QStringList &rawFiles, const QStringList &lowFiles,
                                         const QStringList &highFiles) const {
        if (format == 0) {
            EXPECT_EQ(rawFiles.size(), 1);
            double steps[2] = {numberedSteps[0], numberedSteps[1]};
            for (uint16_t k = 0; k < 2; k++) {
                vx4cl::RangedMeasurement_t range;
                if (steps[k] <= 0.0) {
                    EXPECT_EQ(vx4CommLib::getCurrentRange(range, k), vx4cl::Success);
                    steps[k] = range.step;
                }
            }
            bool whole = false;
            const std::vector<int64_t> numbers =
                rawFiles.isEmpty() ? std::vector<int64_t>()
                                   : readRowNumbers(rawFiles[0], 2 + int64_t(voltageChannels), steps, &whole);
            EXPECT_TRUE(whole) << "the raw file holds whole rows";
            return numbers;
        }
        EXPECT_EQ(lowFiles.size(), 1);
        EXPECT_EQ(highFiles.size(), 1);
        if (lowFiles.size() != 1 || highFiles.size() != 1) {
            return {};
        }
        const std::vector<int16_t> lowCodes = readAbfFirstSignal(lowFiles[0], 2);
        const std::vector<int16_t> highCodes = readAbfFirstSignal(highFiles[0], 2);
        EXPECT_EQ(lowCodes.size(), highCodes.size());
        return rowNumbersOfCodes(lowCodes, highCodes);
    }

    // The device's row numbers of the recording named `stem` in `folder`.
    std::vector<int64_t> rowsRecordedIn(const QString &folder, const QString &stem, int format) const {
        SCOPED_TRACE(folder.toStdString());
        return rowsOfRecording(format, filesIn(folder, stem + QStringLiteral("_*.dat")),
                               filesIn(folder, stem + QStringLiteral("_CH001_*.abf")),
                               filesIn(folder, stem + QStringLiteral("_CH002_*.abf")));
    }

    // The simulated device makes its rows when the driver is asked for
    // them, so its count at a click lags its clock by as much as the
    // library's threads are late on a loaded machine: the rows a recording
    // may hold past that count, though not far past.
    int64_t libraryLateRows() const { return int64_t(0.250 * rateHz); }

    // What a recording holds and what its labbook tells of the rows it
    // lacks.
    struct RecordingAccount_t {
        // The device's number of every row of its files.
        std::vector<int64_t> rows;
        // Its labbook's notes (after the opening lines).
        QStringList notes;
        // "Lost data: N rows": the rows of each loss, in the order told.
        std::vector<int64_t> losses;
        // "ended … before Stop", "before Disconnect" or "before the end of
        // its last sweep": the rows after its last row.
        int64_t lackedAtEnd = 0;
        int lackLines = 0;
        // "began … after Record": the rows before its first row; a
        // recording that never began tells the rows between its clicks
        // there too.
        int64_t lackedAtStart = 0;
        int lateStartLines = 0;
        int neverBeganLines = 0;
        // "The recording is empty", or that it never began.
        bool toldEmpty = false;
        // Every row told lacking.
        int64_t told() const {
            int64_t sum = lackedAtStart + lackedAtEnd;
            for (int64_t rows : losses) {
                sum += rows;
            }
            return sum;
        }
    };

    // The notes of the recording in `folder` and the rows they tell.
    static RecordingAccount_t labbookAccountOf(const QString &folder, const QString &stem) {
        RecordingAccount_t account;
        QFile labbook(folder + stem + QStringLiteral("_lab_book.txt"));
        EXPECT_TRUE(labbook.open(QIODevice::ReadOnly)) << labbook.fileName().toStdString();
        const QStringList lines = QString::fromUtf8(labbook.readAll()).split('\n', Qt::SkipEmptyParts);
        const int notesFrom = int(lines.indexOf(QStringLiteral("_Lab book notes:"))) + 1;
        EXPECT_GT(notesFrom, 0) << lines.join('\n').toStdString();
        account.notes = lines.mid(std::max(notesFrom, 0));
        const QRegularExpression lossLine(QStringLiteral(R"(Lost data: (\d+) rows)"));
        const QRegularExpression lackLine(
            QStringLiteral(R"(ended .* before (Stop|Disconnect|the end of its last sweep): the last (\d+) rows)"));
        const QRegularExpression lateLine(QStringLiteral(R"(began .* after Record: the first (\d+) rows)"));
        const QRegularExpression neverLine(QStringLiteral(R"(never began: .* None of the (\d+) rows)"));
        const QRegularExpression anyCount(QStringLiteral(R"(\d+ rows)"));
        for (const QString &note : account.notes) {
            const QRegularExpressionMatch lost = lossLine.match(note);
            const QRegularExpressionMatch lack = lackLine.match(note);
            const QRegularExpressionMatch late = lateLine.match(note);
            const QRegularExpressionMatch never = neverLine.match(note);
            if (lost.hasMatch()) {
                account.losses.push_back(lost.captured(1).toLongLong());
            } else if (lack.hasMatch()) {
                account.lackedAtEnd += lack.captured(2).toLongLong();
                account.lackLines++;
            } else if (late.hasMatch()) {
                account.lackedAtStart += late.captured(1).toLongLong();
                account.lateStartLines++;
            } else if (never.hasMatch()) {
                account.lackedAtStart += never.captured(1).toLongLong();
                account.neverBeganLines++;
                account.toldEmpty = true;
            } else if (note.contains(QLatin1String(DataWriterConsumer::emptyRecordingText))) {
                account.toldEmpty = true;
            } else {
                // Rows told in a line the account does not know would go
                // uncounted here; a partial last sweep's rows are in the
                // files.
                EXPECT_TRUE(!anyCount.match(note).hasMatch() || note.contains(QStringLiteral("last sweep partial")))
                    << "a count of rows the account does not know: " << note.toStdString();
                EXPECT_FALSE(note.contains(QStringLiteral("Lost data")))
                    << "a loss of rows nobody counted: " << note.toStdString();
            }
        }
        return account;
    }

    // What the recording named `stem` in `folder` (format 0 raw, else ABF)
    // holds and what its labbook tells, read without judging it.
    RecordingAccount_t readAccount(const QString &folder, const QString &stem, int format) const {
        SCOPED_TRACE("the account of " + folder.toStdString());
        RecordingAccount_t account = labbookAccountOf(folder, stem);
        const QStringList abfFiles = filesIn(folder, stem + QStringLiteral("_CH001_*.abf"));
        const QStringList rawFiles = filesIn(folder, stem + QStringLiteral("_*.dat"));
        const bool filesHoldNothing =
            format == 0 ? rawFiles.size() == 1 && QFileInfo(rawFiles[0]).size() == 0 : abfFiles.isEmpty();
        if (!(account.toldEmpty && filesHoldNothing)) {
            account.rows = rowsRecordedIn(folder, stem, format);
        }
        return account;
    }

    // The device's rows a recording's account spans, as far as the clicks
    // tell them: its start between startLeast and startMost, its end between
    // endLeast and endMost (see expectNothingTooMuchIsTold).
    struct AccountSpan_t {
        int64_t startLeast = 0, startMost = 0, endLeast = 0, endMost = 0;
    };

    // The span of `account`, recorded between the clicks `clicks`: the
    // recording ends at the row of the click that ended it, or, in sweeps,
    // at the row after its last stored row where that is later; a click's
    // row is known between the count before it and the count after it, to
    // which the device may add the rows of the library's lateness (or, where
    // read, the count once the device moved on). A first row within 100 ms
    // of device time after the click needs no word: the rows before it may
    // be told or not.
    AccountSpan_t spanOf(const RecordingAccount_t &account, const RecordingClicks_t &clicks) const {
        const int64_t late = libraryLateRows();
        const int64_t firstAllowed = int64_t(0.100 * rateHz);
        AccountSpan_t span;
        const int64_t last = account.rows.empty() || account.rows.back() < 0 ? 0 : account.rows.back() + 1;
        span.endLeast = std::max(clicks.beforeEnd, last);
        span.endMost = std::max(
            clicks.endMovedOn > 0 ? std::min(clicks.afterEnd + late, clicks.endMovedOn) : clicks.afterEnd + late, last);
        span.startLeast = clicks.beforeRecord;
        span.startMost = clicks.recordMovedOn > 0 ? std::min(clicks.afterRecord + late, clicks.recordMovedOn)
                                                  : clicks.afterRecord + late;
        if (!account.rows.empty() && account.rows.front() >= 0 &&
            account.rows.front() <= span.startMost + firstAllowed) {
            span.startLeast = std::min(span.startLeast, account.rows.front());
            span.startMost = account.rows.front();
        }
        return span;
    }

    // Rows of the device a recording's account may be off by: 10 ms and a
    // packet.
    int64_t accountTolerance() const { return int64_t(0.010 * rateHz) + int64_t(amplifier->layout().packetSamples); }

    // What holds of the account `account` of the recording in `folder`
    // (format 0 raw, else ABF) on any machine, recorded between the clicks
    // `clicks`: the rows its files hold and the rows its labbook tells
    // lacking are no more than the device's rows from its Record click to
    // its end (no row told twice, none told that its files hold or that the
    // device made outside its span), within 10 ms of rows and a packet; its
    // start and its end are told once each; none of its rows was made
    // before its Record; in ABF every loss told has its tag.
    void expectNothingTooMuchIsTold(const RecordingAccount_t &account, const QString &folder, const QString &stem,
                                    int format, const RecordingClicks_t &clicks) const {
        SCOPED_TRACE("the account of " + folder.toStdString());
        EXPECT_EQ(account.toldEmpty, account.rows.empty()) << account.notes.join('\n').toStdString();
        EXPECT_LE(account.lackLines, 1) << "its end is told more than once: " << account.notes.join('\n').toStdString();
        EXPECT_LE(account.lateStartLines + account.neverBeganLines, 1)
            << "its start is told more than once: " << account.notes.join('\n').toStdString();
        if (account.neverBeganLines > 0) {
            EXPECT_EQ(account.lackLines, 0)
                << "a recording that never began lacks nothing at its end: " << account.notes.join('\n').toStdString();
            EXPECT_FALSE(account.notes.join('\n').contains(QLatin1String(DataWriterConsumer::emptyRecordingText)))
                << "a recording that never began is told in one line: " << account.notes.join('\n').toStdString();
        }
        if (!account.rows.empty() && account.rows.front() >= 0) {
            EXPECT_GE(account.rows.front(), clicks.beforeRecord) << "rows made before its Record";
        }
        const AccountSpan_t span = spanOf(account, clicks);
        const int64_t stored = int64_t(account.rows.size());
        const int64_t told = account.told();
        std::cout << folder.toStdString() << ": " << stored << " rows in its files";
        if (!account.rows.empty()) {
            std::cout << " (device rows " << account.rows.front() << ".." << account.rows.back() + 1 << ")";
        }
        std::cout << ", " << told << " told lacking (" << account.lackedAtStart << " at its start, "
                  << account.losses.size() << " losses and " << account.lackedAtEnd << " at its end); Record at "
                  << clicks.beforeRecord << ".." << clicks.afterRecord << " (" << clicks.recordMovedOn
                  << " once moved on), its end at " << clicks.beforeEnd << ".." << clicks.afterEnd << " ("
                  << clicks.endMovedOn << ")" << std::endl;
        if (account.toldEmpty && told == 0) {
            return; // nothing in its files, told as empty: its whole span
        }
        EXPECT_LE(stored + told, span.endMost - span.startLeast + accountTolerance())
            << "rows are told twice, or rows it does not lack: " << account.notes.join('\n').toStdString();
        const QStringList abfFiles = filesIn(folder, stem + QStringLiteral("_CH001_*.abf"));
        if (format != 0 && !abfFiles.isEmpty()) {
            // Each loss told has its tag in the files, of the same count.
            std::vector<int64_t> tagged;
            const QRegularExpression lossTag(QStringLiteral(R"(^Lost (\d+) rows$)"));
            for (const QString &file : abfFiles) {
                for (const FileTag_t &tag : readAbfTags(file)) {
                    const QRegularExpressionMatch lost = lossTag.match(QString::fromStdString(tag.comment).trimmed());
                    if (lost.hasMatch()) {
                        tagged.push_back(lost.captured(1).toLongLong());
                    }
                }
            }
            std::vector<int64_t> toldLosses = account.losses;
            std::sort(tagged.begin(), tagged.end());
            std::sort(toldLosses.begin(), toldLosses.end());
            EXPECT_EQ(tagged, toldLosses) << "the tags of its losses are not the losses its labbook tells";
        }
    }

    // Every row of the device from the Record click of the recording in
    // `folder` to its end that its files lack is told in its labbook, within
    // 10 ms of rows and a packet. Judged only where the device sent every
    // row it made (no overrun): rows it never sent reach the program only as
    // a shortfall against its rate.
    void expectEveryLackIsTold(const RecordingAccount_t &account, const QString &folder,
                               const RecordingClicks_t &clicks) const {
        SCOPED_TRACE("the account of " + folder.toStdString());
        if (account.toldEmpty && account.told() == 0) {
            return; // nothing in its files, told as empty: its whole span
        }
        const AccountSpan_t span = spanOf(account, clicks);
        EXPECT_GE(int64_t(account.rows.size()) + account.told(), span.endLeast - span.startMost - accountTolerance())
            << "rows it lacks are not told: " << account.notes.join('\n').toStdString();
    }

    // Reads the recording named `stem` in `folder` and checks its whole
    // account: the rows its files hold and the rows its labbook tells
    // lacking make up the device's rows from its Record click to its end,
    // each row told once (expectNothingTooMuchIsTold, expectEveryLackIsTold).
    // Returns what was read.
    RecordingAccount_t expectTheAccountBalances(const QString &folder, const QString &stem, int format,
                                                const RecordingClicks_t &clicks) const {
        RecordingAccount_t account = readAccount(folder, stem, format);
        expectNothingTooMuchIsTold(account, folder, stem, format, clicks);
        expectEveryLackIsTold(account, folder, clicks);
        return account;
    }

    // Returns once the labbook's thread has written what the window told it.
    void waitForLabbookFiles() const {
        auto *labbookDock = window->findChild<Labbook *>(QStringLiteral("labbook"));
        ASSERT_NE(labbookDock, nullptr);
        labbookDock->waitForFiles();
    }

    // The session's labbook file, whole (empty when there is none).
    static QString sessionLabbookText() {
        QFile session(Labbook::labbooksFolder() + QStringLiteral("/") +
                      QDir(Labbook::labbooksFolder()).entryList({QStringLiteral("*.txt")}).value(0));
        return session.open(QIODevice::ReadOnly) ? QString::fromUtf8(session.readAll()) : QString();
    }

    static constexpr int rowCountedWaitMs = 120000;
    const char *serial = "";
    std::shared_ptr<vx4sim::SimAmplifier> amplifier;
    std::unique_ptr<MainWindow> window;
    MessageBoxWatch boxWatch;
    RingLagWatch ringLag;
    uint32_t voltageChannels = 0, currentChannels = 0, gpChannels = 0;
    double rateHz = 0.0;
    // The range steps of the numbered channels (0: read when needed).
    double numberedSteps[2] = {0.0, 0.0};
};

} // namespace vx4test

#endif
