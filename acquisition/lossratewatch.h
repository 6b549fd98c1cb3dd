#ifndef VX4_ACQUISITION_LOSSRATEWATCH_H
#define VX4_ACQUISITION_LOSSRATEWATCH_H

#include "acquisition/dataloss.h"

#include <cstdint>
#include <deque>

// Tells when a recording loses a large share of its rows: more than a tenth
// of a minute's rows within any minute of the stream (a disk too slow for
// the rate loses nearly all of them). Minutes are counted in stream rows, at
// the rate the recording started with. Tells once per start, and what lost
// the rows: the disk only where the writer's own losses (it fell a full ring
// behind, or a stop left rows the disk had not taken) make the tenth by
// themselves; else whatever lost most of them.
class LossRateWatch {
public:
    enum Blame_t {
        Disk,       // the writer could not store the rows in time
        Connection, // the connection to the device was lost
        Shortfall,  // fewer rows arrived than the sampling rate predicts
        Device      // the device library discarded bytes of the stream
    };

    // The user's warning for each blame (the disk's is the writer's
    // heavyLossText).
    static constexpr const char *connectionText =
        "The recording has lost more than 10 % of its rows within a minute: the labbook lists the losses. "
        "The connection to the device was lost.";
    static constexpr const char *shortfallText =
        "The recording has lost more than 10 % of its rows within a minute: the labbook lists the losses. "
        "Fewer rows arrived from the device than its sampling rate predicts.";
    static constexpr const char *deviceText =
        "The recording has lost more than 10 % of its rows within a minute: the labbook lists the losses. "
        "Damaged data from the device was discarded.";

    void start(double rowsPerSecond) {
        minuteRows = rowsPerSecond > 0.0 ? static_cast<uint64_t>(rowsPerSecond * 60.0 + 0.5) : 0;
        recent.clear();
        recentRows = 0;
        for (int64_t &rows : byBlame) {
            rows = 0;
        }
        told = false;
        verdict = Disk;
    }

    // A loss of `rows` rows for `cause`, noticed at stream position
    // `position`. True when the losses first grow heavy; blame() then says
    // what made them.
    bool add(uint64_t position, int64_t rows, DataLoss_t::Cause_t cause = DataLoss_t::ReaderLapped) {
        if (told || rows <= 0 || minuteRows == 0) {
            return false;
        }
        recent.push_back({position, rows, blameOf(cause)});
        byBlame[recent.back().blame] += rows;
        recentRows += rows;
        while (!recent.empty() && recent.front().position + minuteRows < position) {
            byBlame[recent.front().blame] -= recent.front().rows;
            recentRows -= recent.front().rows;
            recent.pop_front();
        }
        if (static_cast<uint64_t>(recentRows) * 10 <= minuteRows) {
            return false;
        }
        told = true;
        if (static_cast<uint64_t>(byBlame[Disk]) * 10 > minuteRows) {
            verdict = Disk;
        } else {
            verdict = Connection;
            for (Blame_t other : {Shortfall, Device}) {
                if (byBlame[other] > byBlame[verdict]) {
                    verdict = other;
                }
            }
        }
        return true;
    }

    // What made the losses heavy, once told.
    Blame_t blame() const { return verdict; }

    // The warning for a blame other than the disk; null for the disk.
    static const char *textOf(Blame_t blame) {
        switch (blame) {
        case Connection:
            return connectionText;
        case Shortfall:
            return shortfallText;
        case Device:
            return deviceText;
        case Disk:
            break;
        }
        return nullptr;
    }

private:
    static Blame_t blameOf(DataLoss_t::Cause_t cause) {
        switch (cause) {
        case DataLoss_t::ReaderLapped:
        case DataLoss_t::RecordingCutShort:
            return Disk;
        case DataLoss_t::ConnectionLost:
            return Connection;
        case DataLoss_t::StreamGap:
            return Shortfall;
        case DataLoss_t::DeviceLostData:
        case DataLoss_t::DeviceBufferOverflow:
            return Device;
        }
        return Device;
    }

    struct Loss_t {
        uint64_t position;
        int64_t rows;
        Blame_t blame;
    };
    uint64_t minuteRows = 0;
    std::deque<Loss_t> recent;
    int64_t recentRows = 0;
    // The rows of `recent` per blame.
    int64_t byBlame[4] = {0, 0, 0, 0};
    bool told = false;
    Blame_t verdict = Disk;
};

#endif
