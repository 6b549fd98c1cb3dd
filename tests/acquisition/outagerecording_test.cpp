// Recordings across a loss, on the simulated high-current sixteen-channel
// board in real time: a lost connection (the USB driver keeps only 64 KiB
// while every queue-status call fails for 3 s, so most rows of the outage
// never come) and a stall of the device. The device numbers its rows, so the
// raw file tells how many are missing and where; the loss must be reported
// once, with that count, and the ABF files carry its tag where the rows went
// missing (for a lost connection, at the row where data returned).
#include "acquisition/abfdatawriterconsumer.h"
#include "acquisition/datdatawriterconsumer.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/devicerowmarks.h"
#include "acquisition/labbook.h"
#include "acquisition/samplering.h"
#include "acquisition/streamgapdetector.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/devicedefinition.h"
#include "simulator/simulator.h"
#include "tests/acquisition/rawandabfwriters.h"
#include "tests/acquisition/simulatedboardtest.h"
#include "tests/support/abfcontents.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/rownumbers.h"
#include "tests/support/simtestsupport.h"
#include "tests/support/simulatedrecordingsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
namespace api = vx4CommLib;

constexpr const char *outageSerial = "SIM02401";
constexpr int outageWaitMs = 120000;
constexpr size_t keptBytes = 64 * 1024;

class OutageRecording : public vx4test::SimulatedBoardTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectBoard(outageSerial)); }

    // Lets `duration` pass with the GUI thread's events handled.
    static void pass(std::chrono::milliseconds duration) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < duration.count()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(10ms);
        }
    }

    // What a recording across a fault shows: the device's jumps in the raw
    // file, the producer's loss reports, and the tags of each ABF file.
    struct Outcome_t {
        // Rows the device had made that the raw file did not hold yet when
        // the fault came.
        int64_t onTheirWay = 0;
        std::vector<Disturbance_t> jumps;
        std::vector<DataLoss_t> losses;
        std::vector<std::vector<FileTag_t>> tags;
        // The writers' warnings.
        QStringList warnings;
        // Rows the device lost of its own while the recording ran: rows that
        // found the USB driver's buffer full outside the fault (the machine
        // kept the receive path from reading for longer than the buffer
        // lasts).
        int64_t ownLoss = 0;
        // An ABF writer fell a full ring behind over the fault's rows.
        bool faultLapped = false;
        // The device stalled, and the machine kept the receive path and the
        // producer from asking the driver while the stall was evident: the
        // first look after it finds the rows that followed it too, and
        // nothing tells where the stall began.
        bool stallUnwatched = false;
    };

    // How far into a stall the host must have asked the driver for a count
    // to tell that rows stopped coming (beyond the gap detector's scheduling
    // slack and the allowance of a slow crystal).
    static constexpr std::chrono::milliseconds stallWatchedEnough{30};

    // Records across the fault as recordAcross does, until a run in which
    // the device lost no rows of its own, the ABF writer kept the fault's
    // rows and a stall was looked at while it lasted: a run with such a loss
    // (told as any loss), or with a stall nobody could see, cannot show the
    // fault alone, nor where its tag lies. Each run records into a folder of
    // its own.
    void recordAlone(const std::function<void()> &inject, std::chrono::milliseconds faultFor, Outcome_t &outcome) {
        constexpr int runs = 5;
        for (int run = 1; run <= runs; run++) {
            base = folder.path() + QStringLiteral("/run%1").arg(run);
            outcome = Outcome_t{};
            recordAcross(inject, faultFor, outcome);
            if (HasFatalFailure()) {
                return;
            }
            if (outcome.ownLoss == 0 && !outcome.faultLapped && !outcome.stallUnwatched) {
                EXPECT_TRUE(outcome.warnings.isEmpty()) << outcome.warnings.join('\n').toStdString();
                return;
            }
            if (outcome.ownLoss > 0) {
                std::cout << "the device lost " << outcome.ownLoss
                          << " rows of its own (its USB buffer overran): recording again\n";
            } else if (outcome.faultLapped) {
                std::cout << "the ABF writer lost the fault's rows: recording again\n";
            } else {
                std::cout << "no look at the driver while the stall was evident: recording again\n";
            }
        }
        FAIL()
            << "the device lost rows of its own, the ABF writer the fault's, or the stall went unwatched, in each of "
            << runs << " runs";
    }

    // Records with both writers (keeping the two numbered channels and the
    // voltage) for 1.5 s, injects a fault, ends it after `faultFor`, and
    // stops once the loss has been reported (or could no longer be) and a
    // second more has passed.
    void recordAcross(const std::function<void()> &inject, std::chrono::milliseconds faultFor, Outcome_t &outcome) {
        ASSERT_TRUE(folder.isValid());
        if (realRateHz == 0.0) {
            ASSERT_NO_FATAL_FAILURE(useModerateRate(outageWaitMs));
        }
        SampleRing &ring = SampleRing::instance();
        limited = false;
        // The producer of an earlier run lets go of the ring's tables first.
        producer.reset();
        producer = std::make_unique<DeviceDataProducer>();
        ASSERT_TRUE(producer->hasTables());
        producer->onSamplingRateChanged(realRate, rate);
        std::mutex lossesMutex;
        QObject::connect(
            producer.get(), &DeviceDataProducer::dataLost, producer.get(),
            [&](DataLoss_t loss) {
                std::lock_guard<std::mutex> lock(lossesMutex);
                outcome.losses.push_back(loss);
            },
            Qt::DirectConnection);

        ASSERT_TRUE(QDir().mkpath(base));
        RawAndAbfWriters writers(settings, base);
        ASSERT_NO_FATAL_FAILURE(writers.make(ring, rate, currentChannels + gpChannels));
        ObservedWriter<DatDataWriterConsumer> &datWriter = *writers.dat;
        ObservedWriter<AbfDataWriterConsumer> &abfWriter = *writers.abf;
        const double(&steps)[2] = writers.steps;
        // On a loaded machine the ABF writer itself can fall a full ring
        // behind: it reports that loss and marks it in its files; those marks
        // are its own, not the fault's.
        std::vector<int64_t> writerLosses;
        QObject::connect(
            &abfWriter, &DataWriterConsumer::dataLost, &abfWriter,
            [&](DataLoss_t loss) {
                std::lock_guard<std::mutex> lock(lossesMutex);
                writerLosses.push_back(loss.rows);
            },
            Qt::DirectConnection);

        // Both writers start before the producer: their first row is the
        // ring's next row.
        writers.nameRecording("dat", 0);
        datWriter.onStartConsuming();
        writers.nameRecording("abf", 1);
        abfWriter.onStartConsuming();
        producer->start();
        pass(1500ms);
        // The rows made and not yet in the file when the fault comes (on
        // their way) widen the bounds on where the loss is placed.
        ASSERT_NO_FATAL_FAILURE(waitUntilCaughtUp(steps, outcome.onTheirWay));
        const uint64_t stallsBefore = amplifier->status().stalls;
        inject();
        pass(faultFor);
        simulator->clearTransportFaults();
        // The driver's buffer has its usual size again once the device has
        // been asked for what it made meanwhile (what did not fit is lost).
        const uint64_t polled = driver->callCount(ftdi::SimCall_t::QueueStatus);
        ASSERT_TRUE(waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) > polled; }, outageWaitMs));
        driver->setReceiveCapacity(ftdi::SimDriver::defaultReceiveCapacity);
        limitedTo = amplifier->status().rowNumber;
        // The loss is judged once the stream has caught up (on a loaded
        // machine at the latest a window and the detector's horizon on).
        const auto reported = [&] {
            std::lock_guard<std::mutex> lock(lossesMutex);
            return !outcome.losses.empty();
        };
        QElapsedTimer back;
        back.start();
        const auto longest = StreamGapDetector::window + StreamGapDetector::horizon + 2s;
        while (!reported() && back.elapsed() < longest.count()) {
            pass(50ms);
        }
        pass(1000ms); // anything else that would be reported
        datWriter.onStopConsuming();
        abfWriter.onStopConsuming();
        producer->onStopProducing();
        outcome.warnings = datWriter.warnings + abfWriter.warnings;
        const vx4sim::SimAmplifierStatus_t device = amplifier->status();
        if (device.stalls != stallsBefore && device.stallWatched < stallWatchedEnough) {
            outcome.stallUnwatched = true;
            std::cout << "the driver was last asked "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(device.stallWatched).count()
                      << " ms into the stall\n";
        }

        const QStringList datFiles = filesIn(base + QStringLiteral("/dat"), "*.dat");
        ASSERT_EQ(datFiles.size(), 1);
        bool whole = false;
        const std::vector<int64_t> numbers = readRowNumbers(datFiles[0], 2 + voltageChannels, steps, &whole);
        outcome.jumps = findDisturbances(numbers);
        EXPECT_TRUE(whole);
        // The file's first rows may have been made before this run began
        // (the library and the ring held them): the device's own losses are
        // those from its first row on.
        const auto numbered = std::find_if(numbers.begin(), numbers.end(), [](int64_t n) { return n >= 0; });
        ASSERT_NE(numbered, numbers.end());
        for (const vx4sim::SimRowSpan_t &span : amplifier->status().overruns) {
            const bool fault = limited && span.first >= limitedFrom && span.first < limitedTo;
            if (int64_t(span.first) >= *numbered && !fault) {
                outcome.ownLoss += int64_t(span.rows);
            }
        }
        for (const Disturbance_t &jump : outcome.jumps) {
            std::cout << "the device's rows jump by " << jump.skippedRows << " at file row " << jump.fileRow << "\n";
        }
        for (const DataLoss_t &loss : outcome.losses) {
            std::cout << dataLossText(loss).toStdString() << " at ring row " << loss.position << "\n";
        }
        const QStringList abfFiles = filesIn(base + QStringLiteral("/abf"), "*.abf");
        ASSERT_EQ(abfFiles.size(), 2);
        for (const QString &path : abfFiles) {
            std::vector<FileTag_t> tags = readAbfTags(path);
            std::lock_guard<std::mutex> lock(lossesMutex);
            // The rows the writer lost are not in its file: a tag after one
            // of its marks lies that many rows further on in the raw file.
            std::vector<std::pair<int32_t, int64_t>> laps; // where, rows
            for (const int64_t rows : writerLosses) {
                const auto own = std::find_if(tags.begin(), tags.end(), [&](const FileTag_t &tag) {
                    return tag.comment == "Lost " + std::to_string(rows) + " rows";
                });
                if (own != tags.end()) {
                    laps.emplace_back(own->time, rows);
                    tags.erase(own);
                }
            }
            // A lap over the fault's rows leaves the file without them: the
            // fault's tag then lies where the file goes on, and the run
            // cannot show where the fault was placed.
            std::sort(laps.begin(), laps.end());
            int64_t lappedBefore = 0;
            for (const auto &[where, rows] : laps) {
                const int64_t from = where + lappedBefore; // in the raw file
                for (const Disturbance_t &jump : outcome.jumps) {
                    if (jump.fileRow >= from && jump.fileRow <= from + rows) {
                        outcome.faultLapped = true;
                        std::cout << "the ABF writer fell a ring behind over the fault: " << rows
                                  << " rows from raw file row " << from << "\n";
                    }
                }
                lappedBefore += rows;
            }
            for (FileTag_t &tag : tags) {
                int64_t lapped = 0;
                for (const auto &[where, rows] : laps) {
                    if (where <= tag.time) {
                        lapped += rows;
                    }
                }
                tag.time += int32_t(lapped);
            }
            outcome.tags.push_back(tags);
        }
    }

    // On a loaded machine the producer may still be working through the rows
    // the device made before it started (an earlier run may have left it far
    // behind): waits until the raw recording under `base` holds every row the
    // device had made one look before. `onTheirWay`: the rows made and not
    // yet in the file then.
    void waitUntilCaughtUp(const double (&steps)[2], int64_t &onTheirWay) const {
        QElapsedTimer waited;
        waited.start();
        uint64_t madeBefore = amplifier->status().rowNumber;
        for (;;) {
            pass(20ms);
            const uint64_t madeNow = amplifier->status().rowNumber;
            onTheirWay = rowsOnTheirWay(steps);
            if (onTheirWay >= 0 && onTheirWay <= int64_t(madeNow - madeBefore)) {
                return;
            }
            ASSERT_LT(waited.elapsed(), outageWaitMs) << "the recording never caught up with the device";
            madeBefore = madeNow;
        }
    }

    // Rows the device has made that the raw recording does not hold yet; -1
    // while it holds no numbered row.
    int64_t rowsOnTheirWay(const double (&steps)[2]) const {
        const uint64_t made = amplifier->status().rowNumber;
        const QStringList files = filesIn(base + QStringLiteral("/dat"), "*.dat");
        if (files.size() != 1) {
            return -1;
        }
        const std::vector<int64_t> numbers = readRowNumbers(files[0], 2 + voltageChannels, steps);
        if (numbers.empty() || numbers.back() < 0) {
            return -1;
        }
        // The row counter carries the low bits of the device's row number.
        const int64_t period = int64_t(1) << (2 * vx4sim::SimAmplifier::rowCounterBits);
        return ((int64_t(made) - 1 - numbers.back()) % period + period) % period;
    }

    // What a lost connection and a stall must leave (see the definitions).
    // `early`: how many rows before its gap a tag may lie (by default what
    // the driver may have kept meanwhile, and the rows on their way); a
    // tag of a reader held back never lies more than 10 ms of rows and a
    // packet from its gap.
    static constexpr int64_t keptMayPrecede = -1;
    void checkOutage(const Outcome_t &outcome, int64_t early = keptMayPrecede) const;
    void checkStall(const Outcome_t &outcome, bool strict = false) const;
    // The driver keeps 64 KiB while every queue-status call fails. With
    // `lookedAtFirst` the driver (already full) is looked at after it keeps
    // nothing more and before its calls fail, so its last look holds every
    // row it keeps, however long the receive thread was kept off the
    // processor.
    void failQueueStatus(bool lookedAtFirst = false);
    // One run of the loss before Record (see the test), recording under
    // `runBase`. `ownLoss`: the rows the device lost of its own meanwhile;
    // a run with such a loss checks nothing more.
    void recordAfterALoss(const QString &runBase, int64_t &ownLoss);
    // Every pass of the producer is held `pause` at `where` from 600 ms
    // before a stall of 300 ms until 900 ms after it began.
    void stallWhileHeld(std::chrono::milliseconds pause, DeviceDataProducer::HoldPoint_t where) {
        producer->holdBackPasses(pause, -1, where);
        pass(600ms);
        simulator->stall(outageSerial, 300ms);
        pass(900ms);
        producer->holdBackPasses(0ms, 0);
    }

    SettingsSandbox settings;
    QTemporaryDir folder;
    // The folder of the recording under way.
    QString base = folder.path();
    // The driver's buffer was made small (rows that do not fit are the
    // fault's) while the device made its rows limitedFrom to limitedTo.
    bool limited = false;
    uint64_t limitedFrom = 0;
    uint64_t limitedTo = 0;
};

// The rows a lost connection cost: one loss with their count, tagged at the
// first row made after data returned. After the rows made before the loss
// that the receive path still held, and after the rows the driver kept, come
// the device's jumping numbers; the tag is at most those kept rows early
// (the driver cannot be asked while it fails), however far behind the reader
// was when the loss was seen.
void OutageRecording::checkOutage(const Outcome_t &outcome, int64_t early) const {
    ASSERT_EQ(outcome.jumps.size(), 1u) << "the outage alone";
    const Disturbance_t &jump = outcome.jumps[0];
    ASSERT_GT(jump.skippedRows, rows(1.0)) << "most of 3 s never came";
    ASSERT_EQ(outcome.losses.size(), 1u) << "one report, and nothing else lost";
    const DataLoss_t &loss = outcome.losses[0];
    EXPECT_EQ(loss.cause, DataLoss_t::ConnectionLost);
    EXPECT_NEAR(double(loss.rows), double(jump.skippedRows),
                double(rows(0.010) + 2 * packetRows() + outcome.onTheirWay));
    // The labbook line.
    EXPECT_EQ(dataLossText(loss),
              QStringLiteral("Lost data: %1 rows (the connection to the device was lost)").arg(loss.rows));

    // After the row where data returned come the rows the driver kept, those
    // the receive thread had read but not yet framed (at most one of its
    // runs, 50 ms), and the rows that were on their way when the fault came;
    // then the device's numbers jump.
    const int64_t keptRows =
        int64_t(keptBytes / amplifier->layout().packetBytes + 1) * packetRows() + rows(0.050) + outcome.onTheirWay;
    for (const std::vector<FileTag_t> &tags : outcome.tags) {
        ASSERT_EQ(tags.size(), 1u);
        std::cout << "outage: " << outcome.onTheirWay << " rows on their way, " << loss.rows
                  << " rows reported lost, the file skips " << jump.skippedRows << " at file row " << jump.fileRow
                  << ", tag at row " << tags[0].time << "\n";
        EXPECT_EQ(tags[0].comment, "Lost " + std::to_string(loss.rows) + " rows");
        if (early == keptMayPrecede) {
            EXPECT_LE(tags[0].time, jump.fileRow);
            EXPECT_GE(tags[0].time, jump.fileRow - keptRows - rows(0.010));
        } else {
            EXPECT_NEAR(double(tags[0].time), double(jump.fileRow), double(early));
        }
    }
}

void OutageRecording::failQueueStatus(bool lookedAtFirst) {
    limited = true;
    limitedFrom = amplifier->status().rowNumber;
    limitedTo = UINT64_MAX;
    if (!lookedAtFirst) {
        // The calls fail first: a receive thread behind by more than the
        // small buffer, still reading, would take rows between rows that
        // buffer dropped, and split the fault's loss in two.
        simulator->failCalls(outageSerial, ftdi::SimCall_t::QueueStatus, -1);
        driver->setReceiveCapacity(keptBytes);
        return;
    }
    driver->setReceiveCapacity(keptBytes);
    const uint64_t calls = driver->callCount(ftdi::SimCall_t::QueueStatus);
    ASSERT_TRUE(waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= calls + 4; }, outageWaitMs));
    simulator->failCalls(outageSerial, ftdi::SimCall_t::QueueStatus, -1);
}

TEST_F(OutageRecording, RowsAnOutageCostAreOneLossTaggedWhereDataReturned) {
    Outcome_t outcome;
    recordAlone([&] { failQueueStatus(); }, 3000ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkOutage(outcome);
}

// The reader is half a second behind when the loss is seen: the library still
// holds those rows, made before the loss, and hands them out after the return.
TEST_F(OutageRecording, AnOutageSeenByALateReaderIsTaggedWhereDataReturned) {
    Outcome_t outcome;
    recordAlone(
        [&] {
            // Holding the ring keeps the producer from reading.
            const std::unique_lock<std::mutex> hold = SampleRing::instance().hold();
            const uint64_t from = amplifier->status().rowNumber;
            ASSERT_TRUE(
                waitFor([&] { return amplifier->status().rowNumber >= from + uint64_t(rows(0.5)); }, outageWaitMs));
            const uint64_t calls = driver->callCount(ftdi::SimCall_t::QueueStatus);
            failQueueStatus();
            // Ten failed calls in a row and the library counts the device as
            // failing: the producer's next status says so.
            ASSERT_TRUE(
                waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= calls + 12; }, outageWaitMs));
        },
        3000ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkOutage(outcome);
}

// A stall of the device is a shortfall of the rate, reported once with its
// count and tagged within 10 ms of rows of where the rows went missing.
void OutageRecording::checkStall(const Outcome_t &outcome, bool strict) const {
    ASSERT_EQ(outcome.jumps.size(), 1u) << "the stall alone";
    const Disturbance_t &jump = outcome.jumps[0];
    ASSERT_EQ(outcome.losses.size(), 1u) << "one report, and nothing else lost";
    const DataLoss_t &loss = outcome.losses[0];
    EXPECT_EQ(loss.cause, DataLoss_t::StreamGap);
    EXPECT_NEAR(double(loss.rows), double(jump.skippedRows), double(rows(0.010) + 2 * packetRows()));
    for (const std::vector<FileTag_t> &tags : outcome.tags) {
        ASSERT_EQ(tags.size(), 1u);
        std::cout << "stall: " << outcome.onTheirWay << " rows on their way, " << loss.rows
                  << " rows reported lost, the file skips " << jump.skippedRows << " at file row " << jump.fileRow
                  << ", tag at row " << tags[0].time << "\n";
        EXPECT_EQ(tags[0].comment, "Lost " + std::to_string(loss.rows) + " rows");
        // On a loaded machine the simulated device, which makes its packets
        // in the receive thread, runs behind: rows it had not made yet when
        // the stall began are short at the first pass too, so the mark may
        // come before the jump by the rows that were on their way.
        EXPECT_NEAR(double(tags[0].time), double(jump.fileRow),
                    double(rows(0.010) + packetRows() + (strict ? 0 : outcome.onTheirWay)));
    }
}

TEST_F(OutageRecording, AStallIsOneLossTaggedWhereItBegan) {
    Outcome_t outcome;
    recordAlone([&] { simulator->stall(outageSerial, 300ms); }, 0ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkStall(outcome);
}

// The reader falls behind (every pass of the producer is held 80 ms between
// counting the rows waiting and taking them, as a busy machine may hold it)
// and the device stalls meanwhile: the rows that are merely late (more than
// a quarter of the stall's) never move the tag, which lies within 10 ms of
// rows and a packet of the gap.
TEST_F(OutageRecording, AStallWhileTheReaderIsBehindIsTaggedWhereItBegan) {
    Outcome_t outcome;
    recordAlone([&] { stallWhileHeld(80ms, DeviceDataProducer::AfterCount); }, 0ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkStall(outcome, true);
}

// Every pass of the producer is held 100 ms between its count of the rows in
// the device library and its count of those in the USB driver, as a busy
// machine may hold it there, and the device stalls meanwhile: the rows the
// receive path moves from the driver into the library during a hold are
// late, not lost (the second count holds them). The stall is told once with
// its count and tagged within 10 ms of rows and a packet of its gap.
TEST_F(OutageRecording, AStallSeenByPassesHeldBetweenTheirCountsIsToldTruly) {
    Outcome_t outcome;
    recordAlone([&] { stallWhileHeld(100ms, DeviceDataProducer::BetweenCounts); }, 0ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkStall(outcome, true);
}

// Every pass of the producer is held a second after its count, and the
// device stalls for 300 ms just after a pass has counted: no pass counts
// while the rows are missing, and the first that does finds 650 ms of rows
// after the gap. The receive thread's looks at the driver meanwhile tell
// where rows stopped: the stall is told once with its count and tagged
// within 10 ms of rows and a packet of its gap.
TEST_F(OutageRecording, AStallNoPassCountedInIsPlacedWhereRowsStopped) {
    Outcome_t outcome;
    recordAlone(
        [&] {
            DeviceRowMarks &marks = SampleRing::instance().deviceRowMarks();
            producer->holdBackPasses(1000ms, -1, DeviceDataProducer::AfterCount);
            uint64_t noted = 0;
            marks.latestRow(noted);
            // A pass ends; the next counts at once and is held.
            const uint64_t before = noted;
            ASSERT_TRUE(waitFor(
                [&] {
                    marks.latestRow(noted);
                    return noted > before + 1;
                },
                outageWaitMs));
            pass(50ms);
            simulator->stall(outageSerial, 300ms);
            pass(1500ms);
            producer->holdBackPasses(0ms, 0);
        },
        0ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkStall(outcome, true);
}

// The reader is behind and the receive thread has not taken the last 150 ms
// of rows from the driver (its reads fail) when every call to the driver
// starts failing. Those rows were made before the loss and come first when
// the driver answers again (it keeps nothing more: it is full, and was
// looked at since): the tag lies within 10 ms of rows and a packet of where
// the device's rows jump, however far behind the reader was.
TEST_F(OutageRecording, AnOutageWhileRowsWaitIsTaggedAtItsGap) {
    Outcome_t outcome;
    recordAlone(
        [&] {
            producer->holdBackPasses(40ms, -1);
            pass(600ms);
            simulator->failCalls(outageSerial, ftdi::SimCall_t::Read, -1);
            pass(150ms);
            failQueueStatus(true);
            const uint64_t calls = driver->callCount(ftdi::SimCall_t::QueueStatus);
            ASSERT_TRUE(
                waitFor([&] { return driver->callCount(ftdi::SimCall_t::QueueStatus) >= calls + 8; }, outageWaitMs));
            producer->holdBackPasses(0ms, 0);
        },
        3000ms, outcome);
    if (HasFatalFailure()) {
        return;
    }
    checkOutage(outcome, rows(0.010) + packetRows());
}

// The lines of a labbook file.
QStringList labbookLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no labbook " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The device loses 300 ms of rows while the reader is behind; once the
// reader has read past them the user clicks Record, and the producer is held
// once more for a while. The loss is judged after Record, but its rows lie
// before the recording's first row: the session's labbook tells of it, the
// recording (its labbook, its tags) not at all. Its files hold every row
// from their first on. The labbook is routed as the connected session routes
// it: the producer's losses to the session's labbook, a recording's own to
// the recording's.
void OutageRecording::recordAfterALoss(const QString &runBase, int64_t &ownLoss) {
    ASSERT_TRUE(QDir().mkpath(runBase));
    HomeSandbox home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(Labbook::labbooksFolder()));
    Labbook labbook;
    if (realRateHz == 0.0) {
        ASSERT_NO_FATAL_FAILURE(useModerateRate(outageWaitMs));
    }
    SampleRing &ring = SampleRing::instance();
    // The producer of an earlier run lets go of the ring's tables first.
    producer.reset();
    producer = std::make_unique<DeviceDataProducer>();
    ASSERT_TRUE(producer->hasTables());
    producer->onSamplingRateChanged(realRate, rate);
    std::mutex lossesMutex;
    std::vector<DataLoss_t> sessionLosses;
    std::vector<DataLoss_t> recordingLosses;
    QObject::connect(
        producer.get(), &DeviceDataProducer::dataLost, producer.get(),
        [&](DataLoss_t loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            sessionLosses.push_back(loss);
        },
        Qt::DirectConnection);
    QObject::connect(producer.get(), &DeviceDataProducer::dataLost, &labbook,
                     [&](DataLoss_t loss) { labbook.onReceiveSessionEvent(makeDataLossEvent(loss)); });

    // The raw writer records the whole session (its rows tell where the
    // device's rows jump); the ABF writer is the recording the user starts.
    RawAndAbfWriters writers(settings, runBase);
    ASSERT_NO_FATAL_FAILURE(writers.make(ring, rate, currentChannels + gpChannels));
    ObservedWriter<DatDataWriterConsumer> &datWriter = *writers.dat;
    ObservedWriter<AbfDataWriterConsumer> &abfWriter = *writers.abf;
    const double(&steps)[2] = writers.steps;
    QObject::connect(
        &abfWriter, &DataWriterConsumer::recordingLoss, &abfWriter,
        [&](DataLoss_t loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            recordingLosses.push_back(loss);
        },
        Qt::DirectConnection);
    QObject::connect(&abfWriter, &DataWriterConsumer::recordingLoss, &labbook,
                     [&](DataLoss_t loss) { labbook.onReceiveRecordingEvent(makeDataLossEvent(loss)); });
    writers.nameRecording("dat", 0);
    datWriter.onStartConsuming();
    producer->start();
    pass(1000ms);
    base = runBase;
    int64_t onTheirWay = 0;
    ASSERT_NO_FATAL_FAILURE(waitUntilCaughtUp(steps, onTheirWay));

    // The reader falls behind, the device loses rows, and the reader reads
    // on past them (the raw file holds rows made after them).
    producer->holdBackPasses(40ms, -1);
    pass(300ms);
    const uint64_t lostFrom = amplifier->status().rowNumber;
    simulator->stall(outageSerial, 300ms);
    const QString datFolder = runBase + QStringLiteral("/dat");
    const auto lastRecorded = [&] {
        const QStringList files = filesIn(datFolder, "*.dat");
        const std::vector<int64_t> numbers =
            files.size() == 1 ? readRowNumbers(files[0], 2 + voltageChannels, steps) : std::vector<int64_t>();
        return numbers.empty() ? int64_t(-1) : numbers.back();
    };
    QElapsedTimer waited;
    waited.start();
    while (lastRecorded() < int64_t(lostFrom) + rows(0.3) + rows(0.1)) {
        ASSERT_LT(waited.elapsed(), outageWaitMs) << "the reader never read past the rows lost";
        pass(20ms);
    }
    // Record, while the reader is still behind; then the producer is held
    // once more, a while, before the reader catches up.
    writers.nameRecording("abf", 1);
    // The recording's labbook opens once its thread has made its folder.
    QObject::connect(&abfWriter, &DataWriterConsumer::recordingStarted, &labbook,
                     [&](quint64, const QString &stem) { labbook.onRecordingStarted(stem); });
    abfWriter.onStartConsuming();
    const QString recordingBase = runBase + QStringLiteral("/abf/abf");
    producer->holdBackPasses(150ms, 1);
    const auto reported = [&] {
        std::lock_guard<std::mutex> lock(lossesMutex);
        return !sessionLosses.empty();
    };
    QElapsedTimer back;
    back.start();
    const auto longest = StreamGapDetector::window + StreamGapDetector::horizon + 2s;
    while (!reported() && back.elapsed() < longest.count()) {
        pass(50ms);
    }
    pass(1000ms);
    abfWriter.onStopConsuming();
    datWriter.onStopConsuming();
    producer->onStopProducing();
    pass(100ms); // the labbook's lines
    labbook.onRecordingStopped();
    labbook.waitForFiles();

    // The session: the rows the device lost, told once.
    const QStringList datFiles = filesIn(datFolder, "*.dat");
    ASSERT_EQ(datFiles.size(), 1);
    const std::vector<int64_t> numbers = readRowNumbers(datFiles[0], 2 + voltageChannels, steps);
    // A device that lost rows of its own (the machine kept the receive path
    // from reading for longer than the USB buffer lasts) cannot show the
    // loss alone: the detector judges its rows with the stall's.
    const auto numbered = std::find_if(numbers.begin(), numbers.end(), [](int64_t n) { return n >= 0; });
    ASSERT_NE(numbered, numbers.end());
    for (const vx4sim::SimRowSpan_t &span : amplifier->status().overruns) {
        if (int64_t(span.first) >= *numbered) {
            ownLoss += int64_t(span.rows);
        }
    }
    if (ownLoss > 0) {
        return;
    }
    EXPECT_TRUE(datWriter.warnings.isEmpty()) << datWriter.warnings.join('\n').toStdString();
    EXPECT_TRUE(abfWriter.warnings.isEmpty()) << abfWriter.warnings.join('\n').toStdString();
    const std::vector<Disturbance_t> jumps = findDisturbances(numbers);
    ASSERT_EQ(jumps.size(), 1u) << "the rows the device lost alone";
    std::lock_guard<std::mutex> lock(lossesMutex);
    ASSERT_EQ(sessionLosses.size(), 1u);
    EXPECT_EQ(sessionLosses[0].cause, DataLoss_t::StreamGap);
    EXPECT_NEAR(double(sessionLosses[0].rows), double(jumps[0].skippedRows), double(rows(0.010) + 2 * packetRows()));

    // The recording: every row from its first on, which came after the rows
    // lost; no tag, nothing for its labbook.
    const QString low = filesIn(runBase + QStringLiteral("/abf"), "*_CH001*.abf").value(0);
    const QString high = filesIn(runBase + QStringLiteral("/abf"), "*_CH002*.abf").value(0);
    ASSERT_FALSE(low.isEmpty() || high.isEmpty());
    const int signalCount = 1 + int(voltageChannels);
    const std::vector<int64_t> recorded =
        rowNumbersOfCodes(readAbfFirstSignal(low, signalCount), readAbfFirstSignal(high, signalCount));
    ASSERT_GT(recorded.size(), 0u);
    ASSERT_GT(recorded.front(), jumps[0].firstMissing + jumps[0].skippedRows) << "the recording began after the loss";
    EXPECT_TRUE(findDisturbances(recorded).empty());
    for (const QString &path : {low, high}) {
        for (const FileTag_t &tag : readAbfTags(path)) {
            ADD_FAILURE() << "a tag \"" << tag.comment << "\" at row " << tag.time << " of " << path.toStdString();
        }
    }
    for (const DataLoss_t &loss : recordingLosses) {
        std::cout << "the recording was told: " << dataLossText(loss).toStdString() << " at ring row " << loss.position
                  << " (the loss at ring row " << sessionLosses[0].position << ")\n";
    }
    // What the labbook files say.
    const QString lossLine = dataLossText(sessionLosses[0]);
    const QStringList sessionFiles =
        QDir(Labbook::labbooksFolder()).entryList({QStringLiteral("labbook*.txt")}, QDir::Files);
    ASSERT_EQ(sessionFiles.size(), 1);
    const QStringList session = labbookLines(Labbook::labbooksFolder() + sessionFiles[0]);
    EXPECT_EQ(session.filter(lossLine).size(), 1) << session.join('\n').toStdString();
    const QStringList recording = labbookLines(recordingBase + QStringLiteral("_lab_book.txt"));
    EXPECT_TRUE(recording.filter(QStringLiteral("Lost data")).isEmpty()) << recording.join('\n').toStdString();
}

TEST_F(OutageRecording, ALossBeforeRecordIsToldToTheSessionOnly) {
    ASSERT_TRUE(folder.isValid());
    constexpr int runs = 5;
    for (int run = 1; run <= runs; run++) {
        int64_t ownLoss = 0;
        recordAfterALoss(folder.path() + QStringLiteral("/run%1").arg(run), ownLoss);
        if (HasFatalFailure() || ownLoss == 0) {
            return;
        }
        std::cout << "the device lost " << ownLoss << " rows of its own (its USB buffer overran): recording again\n";
    }
    FAIL() << "the device lost rows of its own in each of " << runs << " runs";
}

// The sampling rate changes while the producer runs: the device takes the new
// rate only once the command has reached it (here 80 ms late, its first
// writes failing), and until then sends rows at the old rate. Those rows are
// not a shortfall of the new rate: nothing is reported, and every row judged
// after the change is judged at the new rate.
TEST_F(OutageRecording, RowsAtTheOldRateBeforeTheDeviceTakesTheNewOneAreNotLost) {
    std::vector<vx4cl::Measurement_t> realRates, nominalRates;
    uint16_t defaultIdx = 0;
    ASSERT_EQ(api::getRealSamplingRates(realRates), vx4cl::Success);
    ASSERT_EQ(api::getSamplingRates(nominalRates, defaultIdx), vx4cl::Success);
    ASSERT_EQ(realRates.size(), nominalRates.size());
    const auto hz = [&](size_t i) { return vx4sim::toBaseUnit(realRates[i].value, realRates[i].prefix); };
    // The highest rates up to 10 kHz and up to 50 kHz.
    const auto highestUpTo = [&](double limit) {
        size_t chosen = realRates.size();
        for (size_t i = 0; i < realRates.size(); i++) {
            if (hz(i) <= limit && (chosen == realRates.size() || hz(i) > hz(chosen))) {
                chosen = i;
            }
        }
        return chosen;
    };
    const size_t slow = highestUpTo(10000.0);
    const size_t fast = highestUpTo(50000.0);
    ASSERT_LT(fast, realRates.size());
    ASSERT_LT(hz(slow) * 2.0, hz(fast));
    const auto takeRate = [&](size_t i) {
        ASSERT_EQ(api::setSamplingRate(uint16_t(i)), vx4cl::Success);
        if (producer) {
            producer->onSamplingRateChanged(realRates[i], nominalRates[i]);
        }
        ASSERT_TRUE(waitFor([&] { return amplifier->status().received.samplingRate == int(i); }, outageWaitMs));
    };
    ASSERT_NO_FATAL_FAILURE(takeRate(slow));
    SampleRing &ring = SampleRing::instance();
    producer = std::make_unique<DeviceDataProducer>();
    ASSERT_TRUE(producer->hasTables());
    producer->onSamplingRateChanged(realRates[slow], nominalRates[slow]);
    std::mutex lossesMutex;
    std::vector<DataLoss_t> losses;
    QObject::connect(
        producer.get(), &DeviceDataProducer::dataLost, producer.get(),
        [&](DataLoss_t loss) {
            std::lock_guard<std::mutex> lock(lossesMutex);
            losses.push_back(loss);
        },
        Qt::DirectConnection);
    producer->start();
    pass(300ms);

    simulator->failWrites(outageSerial, 8);
    ASSERT_NO_FATAL_FAILURE(takeRate(fast));
    // Judged up to rows made more than a window after the change.
    pass(1500ms);
    const uint64_t after = ring.rowsWritten();
    const auto deadline =
        std::chrono::steady_clock::now() + StreamGapDetector::window + StreamGapDetector::horizon + 2s;
    ASSERT_EQ(ring.judgedRows().waitFor(after, deadline, [] { return false; }), JudgedRows::Judged);
    producer->onStopProducing();
    std::lock_guard<std::mutex> lock(lossesMutex);
    for (const DataLoss_t &loss : losses) {
        ADD_FAILURE() << dataLossText(loss).toStdString() << " at ring row " << loss.position;
    }
}

} // namespace
