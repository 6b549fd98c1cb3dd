#ifndef VX4_TESTS_SUPPORT_SOAKCHECKS_H
#define VX4_TESTS_SUPPORT_SOAKCHECKS_H

// What the soak runs share: the fault schedule they inject through the `sim`
// back end, what the program reported, and the rules that tell whether a
// disturbance of the device's numbered rows lies where a report can tell of
// it, and which jumps a shortfall report tells of.
#include "acquisition/dataloss.h"
#include "acquisition/samplering.h"
#include "acquisition/streamgapdetector.h"
#include "devicelib/vx4commlib.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"
#include "tests/support/rownumbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace vx4test {

inline constexpr int faultPeriodMs = 3000;
// Faults come up to the run's last second, and a stall of 300 ms begins half
// a second before its end: the gap detector tells of it only after its window
// closes, once the user's Stop has come, and the recording is told all the
// same. A fault that lasts until a lost connection is seen comes no later
// than quietTailMs before the end: the device is back when Stop comes.
inline constexpr int lastFaultMs = 1000;
inline constexpr int lastStallMs = 500;
inline constexpr int quietTailMs = 4000;
inline constexpr int soakWaitMs = 120000;
// Longer than a window of the producer's gap detector, the longest it holds
// a shortfall for a stream that has not caught up, and a pass after it.
inline constexpr int gapWindowCloseMs = int((StreamGapDetector::window + StreamGapDetector::horizon).count()) + 500;

// The run's length: VEXA4_SOAK_SECONDS seconds (scripts/soak.sh sets it), 10
// when unset.
inline int soakSeconds() {
    const char *text = std::getenv("VEXA4_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 10;
}

// A loss the program reported, with the number of the next row the device
// was to make when it was reported.
struct ReportedLoss_t {
    DataLoss_t loss;
    int64_t deviceRow = 0;
};

// A lost connection, in the device's row numbers: at its first report, and
// at the return of the data (never: it did not come back).
struct ConnectionSpan_t {
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();
    int64_t lost = 0;
    int64_t back = never;
};

// How far a report may lie from the disturbance it covers, in rows.
struct Slack_t {
    // A flag of the device library is read with the queue status of a pass,
    // before or after the pass's rows, and the library may hold up to a ring
    // of rows it has not yet handed over: either way in the ring.
    int64_t flag = 0;
    // A shortfall shows when the gap detector's window (at least a second)
    // closes, after the rows that follow the gap: the report's ring row may
    // come this much after the disturbance's. It may come any number of rows
    // before it, as long as the device had made the first missing row by
    // then: a shortfall is measured on the clock, and rows the device sent
    // before the gap may still be in transit (the USB driver's buffer, the
    // device library) when it is reported.
    int64_t gapLate = 0;
    // A writer that fell behind skips to the row of its report.
    int64_t packet = 0;
    // A lost connection covers the rows the device made from this long before
    // its first report to this long after the data came back (then the rows
    // the USB driver kept meanwhile arrive first, and the device's rows go on
    // from the return).
    int64_t beforeLost = 0;
    int64_t afterBack = 0;
};

// The slack of the soak runs for a device of `rateHz` rows a second that
// sends packets of `packetRows` rows.
inline Slack_t soakSlack(double rateHz, int64_t packetRows) {
    const auto rows = [&](double s) { return static_cast<int64_t>(s * rateHz); };
    Slack_t slack;
    slack.flag = SampleRing::rowCount;
    slack.gapLate = rows(1.0 + 2.0);
    slack.packet = packetRows;
    slack.beforeLost = rows(0.5);
    slack.afterBack = rows(1.0);
    return slack;
}

// A disturbance as the reports see it: the ring row of the first file row
// after it, and the device's number of its first missing row (-1: unknown).
struct Place_t {
    int64_t ringRow = 0;
    int64_t firstMissing = -1;
};

// The kind of report that covers `place`, or nullptr.
inline const char *coveringReport(const Place_t &place, const std::vector<ReportedLoss_t> &losses,
                                  const std::vector<ConnectionSpan_t> &connections, const Slack_t &slack) {
    const bool numbered = place.firstMissing >= 0;
    for (const ReportedLoss_t &report : losses) {
        const int64_t p = int64_t(report.loss.position);
        switch (report.loss.cause) {
        case DataLoss_t::DeviceLostData:
        case DataLoss_t::DeviceBufferOverflow:
            if (std::llabs(p - place.ringRow) <= slack.flag) {
                return "device library flag";
            }
            break;
        case DataLoss_t::StreamGap:
        case DataLoss_t::ConnectionLost:
            if (numbered && place.firstMissing <= report.deviceRow && p <= place.ringRow + slack.gapLate) {
                return "rows short of the rate";
            }
            break;
        case DataLoss_t::ReaderLapped:
            if (std::llabs(p - place.ringRow) <= slack.packet) {
                return "writer fell behind";
            }
            break;
        case DataLoss_t::RecordingCutShort:
            break; // rows after the file's end, never a gap inside it
        }
    }
    for (const ConnectionSpan_t &span : connections) {
        const int64_t to = span.back == ConnectionSpan_t::never ? span.back : span.back + slack.afterBack;
        if (numbered && place.firstMissing >= span.lost - slack.beforeLost && place.firstMissing <= to) {
            return "connection lost";
        }
    }
    return nullptr;
}

// A shortfall report in the file's terms: the file row it was placed at, the
// device's row count when it was made, and the rows it tells of.
struct ShortfallReport_t {
    int64_t fileRow = 0;
    int64_t deviceRow = 0;
    int64_t rows = 0;
};

// What the file shows of a shortfall report: the rows its jumps skip, and
// the distance in rows from the report's row to the first of them (none:
// no jump).
struct ShortfallFound_t {
    int64_t skipped = 0;
    int64_t offset = 0;
    bool jumps = false;
};

// The jumps in the file that each shortfall report (in file order) tells
// of: each jump goes to the nearest report at or up to `early` rows after it
// whose device had made the missing rows when the report came (a report
// that came late, on a busy machine, must not take the jumps of the reports
// after it).
inline std::vector<ShortfallFound_t> jumpsOfReports(const std::vector<ShortfallReport_t> &reports,
                                                    const std::vector<Disturbance_t> &disturbances, int64_t early) {
    std::vector<ShortfallFound_t> found(reports.size());
    for (const Disturbance_t &d : disturbances) {
        if (d.skippedRows <= 0 || d.firstMissing < 0) {
            continue;
        }
        size_t nearest = reports.size();
        for (size_t r = 0; r < reports.size(); r++) {
            if (d.fileRow < reports[r].fileRow - early || d.firstMissing > reports[r].deviceRow) {
                continue;
            }
            if (nearest == reports.size() || reports[r].fileRow > reports[nearest].fileRow) {
                nearest = r;
            }
        }
        if (nearest == reports.size()) {
            continue;
        }
        ShortfallFound_t &f = found[nearest];
        if (!f.jumps) {
            f.offset = d.fileRow - reports[nearest].fileRow;
            f.jumps = true;
        }
        f.skipped += d.skippedRows;
    }
    return found;
}

// A machine too busy to read the simulated device in time makes it overrun
// its own buffer, as a real one does. The writer then falls behind too: the
// rows the device lost may lie where the file holds none, and a stream
// seconds late is judged in long windows, so shortfalls cannot be matched to
// jumps one by one. They are then checked in sum: never more rows told than
// the device did not send. Whether the device overran (the caller then
// leaves its one-by-one checks out).
inline bool checkedInSumAfterOverruns(const vx4sim::SimAmplifierStatus_t &device,
                                      const std::vector<ShortfallReport_t> &shortfalls, int64_t packetRows,
                                      int64_t sizeSlack) {
    uint64_t overrunRows = 0;
    for (const vx4sim::SimRowSpan_t &span : device.overruns) {
        overrunRows += span.rows;
    }
    if (overrunRows == 0) {
        return false;
    }
    int64_t toldRows = 0;
    for (const ShortfallReport_t &s : shortfalls) {
        toldRows += s.rows;
    }
    const auto unsent = static_cast<int64_t>(device.packetsLost) * packetRows;
    std::cout << "the device overran its buffer by " << overrunRows << " rows: " << toldRows
              << " rows told short in all, of " << unsent << " rows the device did not send\n";
    EXPECT_LE(toldRows, unsent + sizeSlack * int64_t(shortfalls.size()));
    return true;
}

// What the program told the user. Filled from the producer's and the
// writer's threads.
struct Reports_t {
    std::mutex mutex;
    std::vector<ReportedLoss_t> losses;
    std::vector<ConnectionSpan_t> connections;

    void add(const DataLoss_t &loss, int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        losses.push_back({loss, deviceRow});
    }
    // The producer reports a lost connection on every pass until the data
    // comes back: the first report opens a span, the return closes it.
    void connectionLost(int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty() || connections.back().back != ConnectionSpan_t::never) {
            connections.push_back({deviceRow});
        }
    }
    void connectionBack(int64_t deviceRow) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!connections.empty() && connections.back().back == ConnectionSpan_t::never) {
            connections.back().back = deviceRow;
        }
    }
    size_t connectionsLost() {
        std::lock_guard<std::mutex> lock(mutex);
        return connections.size();
    }
};

// One fault of the schedule. A fault that lasts until the program has seen
// it (`lasting`) is ended by the schedule once a lost connection has been
// reported, so its outcome does not depend on how fast any thread runs.
struct Fault_t {
    const char *name;
    std::function<void(vx4sim::Simulator &)> inject;
    bool lasting = false;
};

// A command the device takes without any change to the data: the board's LED.
inline void sendHarmlessCommand() {
    static bool on = false;
    on = !on;
    vx4CommLib::switchLedOn(0, on);
}

// The faults injected in turn, every few seconds, on the device `serial`.
inline std::vector<Fault_t> soakFaults(const std::string &serial) {
    using namespace std::chrono_literals;
    return {
        {"stall of 300 ms", [serial](vx4sim::Simulator &s) { s.stall(serial, 300ms); }},
        {"damaged sync word", [serial](vx4sim::Simulator &s) { s.corruptBytes(serial, 4); }},
        {"failed reads", [serial](vx4sim::Simulator &s) { s.failCalls(serial, ftdi::SimCall_t::Read, 5); }},
        {"wrong sync words", [serial](vx4sim::Simulator &s) { s.sendWrongSyncWords(serial, 3, 10); }},
        {"failed writes of a command",
         [serial](vx4sim::Simulator &s) {
             s.failWrites(serial, 3);
             sendHarmlessCommand();
         }},
        {"bytes dropped in a packet", [serial](vx4sim::Simulator &s) { s.dropBytes(serial, 6, 200); }},
        {"short writes of a command",
         [serial](vx4sim::Simulator &s) {
             s.shortenWrites(serial, 10, 2);
             sendHarmlessCommand();
         }},
        // Every queue status fails until the connection counts as lost.
        {"queue status fails (loose cable)",
         [serial](vx4sim::Simulator &s) { s.failCalls(serial, ftdi::SimCall_t::QueueStatus, -1); }, true},
    };
}

// Injects the faults in turn, one every faultPeriodMs, none in the last
// lastFaultMs of a run of `seconds` (a lasting one none in the last
// quietTailMs: the next fault comes instead), then a stall lastStallMs
// before its end. A lasting fault is ended once a lost connection more has
// been reported, so its outcome does not depend on how fast any thread runs.
// Called over and over by the test's loop.
class FaultSchedule {
public:
    FaultSchedule(vx4sim::Simulator &simulator, const std::string &serial, int seconds)
        : simulator(simulator), faults(soakFaults(serial)), runMs(int64_t(seconds) * 1000) {}

    void tick(int64_t elapsedMs, Reports_t &reports) {
        if (lasting && reports.connectionsLost() > lostBefore) {
            simulator.clearTransportFaults();
            lasting = false;
        }
        if (!lasting && elapsedMs >= nextFaultMs && elapsedMs < runMs - lastFaultMs) {
            if (faults[nextFault % faults.size()].lasting && elapsedMs >= runMs - quietTailMs) {
                nextFault++;
            }
            const Fault_t &fault = faults[nextFault++ % faults.size()];
            lostBefore = reports.connectionsLost();
            fault.inject(simulator);
            lasting = fault.lasting;
            injected.push_back(fault.name);
            nextFaultMs = elapsedMs + faultPeriodMs;
        }
        if (!lasting && !lastStallDone && elapsedMs >= runMs - lastStallMs) {
            lastStallDone = true;
            faults.front().inject(simulator);
            injected.push_back(std::string(faults.front().name) + " before Stop");
        }
    }

    std::vector<std::string> injected;
    bool lastStallInjected() const { return lastStallDone; }

private:
    vx4sim::Simulator &simulator;
    const std::vector<Fault_t> faults;
    const int64_t runMs;
    int64_t nextFaultMs = faultPeriodMs;
    size_t nextFault = 0;
    bool lastStallDone = false;
    bool lasting = false;
    size_t lostBefore = 0;
};

// Marks as forgiven (`hows`) the unreported jumps that the gap detector's
// tolerance covers: the scheduling slack, and 0.5 % of the time since the
// stream was last on time, at most its horizon. A jump is no failure while
// the rows it skips, with those of every unreported jump in the horizon
// before it, stay within it.
inline void forgiveWithinTolerance(const std::vector<Disturbance_t> &disturbances, std::vector<const char *> &hows,
                                   double rateHz) {
    const auto rows = [&](double s) { return static_cast<int64_t>(s * rateHz); };
    const std::chrono::duration<double> horizon = StreamGapDetector::horizon;
    const std::chrono::duration<double> schedulingSlack = StreamGapDetector::schedulingSlack;
    const int64_t horizonRows = rows(horizon.count());
    const int64_t forgivenRows = rows(StreamGapDetector::tolerance * horizon.count() + schedulingSlack.count());
    for (size_t i = 0; i < disturbances.size(); i++) {
        const Disturbance_t &d = disturbances[i];
        if (hows[i] != nullptr || d.skippedRows <= 0 || d.firstMissing < 0) {
            continue;
        }
        int64_t skipped = 0;
        for (size_t j = 0; j < disturbances.size(); j++) {
            const Disturbance_t &e = disturbances[j];
            const bool before = e.firstMissing >= d.firstMissing - horizonRows && e.firstMissing <= d.firstMissing;
            const bool unreported = hows[j] == nullptr || j == i;
            if (before && unreported && e.skippedRows > 0) {
                skipped += e.skippedRows;
            }
        }
        if (skipped <= forgivenRows) {
            hows[i] = "within the gap detector's tolerance";
        }
    }
}

// The rows of the gap detector's tolerance over its horizon, with its
// scheduling slack: what a shortfall report may differ from the jumps it
// tells of, before packets.
inline int64_t forgivenRows(double rateHz) {
    const std::chrono::duration<double> horizon = StreamGapDetector::horizon;
    const std::chrono::duration<double> schedulingSlack = StreamGapDetector::schedulingSlack;
    return static_cast<int64_t>((StreamGapDetector::tolerance * horizon.count() + schedulingSlack.count()) * rateHz);
}

} // namespace vx4test

#endif
