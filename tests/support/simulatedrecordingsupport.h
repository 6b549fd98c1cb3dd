#ifndef VX4_TESTS_SUPPORT_SIMULATEDRECORDINGSUPPORT_H
#define VX4_TESTS_SUPPORT_SIMULATEDRECORDINGSUPPORT_H

// What recordings from a simulated device share, whoever starts the writers:
// the device's time under the test's control, a reference cursor that sees
// exactly the rows the producer delivered during a recording, and the checks
// that a raw file and the ABF files of a recording hold those rows.

#include "acquisition/datahook.h"
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "devicelib/measurement.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simamplifier.h"
#include "tests/support/simtestsupport.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx4test {

// Generous bound of every wait on the device or a thread: it only catches hangs.
constexpr int deviceWaitMs = 120000;

// Lets `total` of the device's time pass in steps of `step`; after each step
// the receive thread has asked the device for what it made (two more queue
// status calls). Fails the test when the receive thread stops polling.
void advanceDeviceTime(StillClock &clock, ftdi::SimDriver &driver, vx4::Clock::Duration total,
                       vx4::Clock::Duration step = std::chrono::milliseconds(50));

// Waits until everything the device `serial` has sent is in the ring: the
// driver's queue is empty, the receive thread has polled on long enough to
// take what it held back, and the producer has stored it (the ring holds the
// rows a producer's mark measured after that counted, and has not grown for
// 300 ms; with the device's time standing still nothing more comes, and every
// reader woken by the last rows has had that long to take them).
bool settleDevice(ftdi::SimDriver &driver, const std::string &serial);

// The rows the producer delivers to the ring from construction to finish(),
// read through a cursor of its own, with the device library's ranges at
// construction. Made while the device's time stands still, before the writers
// start, and finished after they stopped, it holds exactly the rows of that
// recording.
class RecordingReference {
public:
    // `filtered`: the data set the writers read (A when filtered, else B).
    RecordingReference(const vx4sim::SimAmplifier &amplifier, bool filtered);
    ~RecordingReference();
    RecordingReference(const RecordingReference &) = delete;
    RecordingReference &operator=(const RecordingReference &) = delete;

    // Reads every row delivered since construction and checks that it is
    // every row the device sent meanwhile, each once, and that none was lost.
    void finish();

    // Rows the producer has delivered to the ring since construction.
    int64_t rowsDelivered() const;
    // After finish(): the rows read, each row totalChannels values.
    int64_t rowCount() const { return rows; }
    // Converted value of `column` (voltage, current, then general-purpose
    // channels) in row `row`.
    double value(int64_t row, uint32_t column) const {
        return values[static_cast<size_t>(row) * totalChannels + column];
    }

    uint32_t voltageChannels = 0;
    uint32_t currentChannels = 0;
    uint32_t gpChannels = 0;
    uint32_t totalChannels = 0;
    vx4cl::RangedMeasurement_t voltageRange;
    // Ranges of the file channels: current channels, then general-purpose channels.
    std::vector<vx4cl::RangedMeasurement_t> channelRanges;

private:
    const vx4sim::SimAmplifier &amplifier;
    const bool filtered;
    std::unique_ptr<DataHook> hook;
    uint64_t firstRow = 0;
    uint64_t firstPacket = 0;
    std::vector<double> values;
    int64_t rows = 0;
};

// Gives a writer and its record settings dialog the connected device's rate
// (`rate`, as the library reports it) and the library's ranges, as the
// connected session pushes them before a recording.
void pushLibrarySettings(DataWriterConsumer &writer, RecordSettingsDialog &dialog, const vx4cl::Measurement_t &rate);

// Checks a value of the voltage channel (in the voltage range's unit).
using VoltageCheck_t = std::function<bool(double)>;

// A raw file holds exactly the reference's rows, each row in the file's
// channel order (current channels, general-purpose channels, voltage
// channels), each value the float of the ring's converted value; every
// voltage value passes `voltageOk` when given.
void expectRawFileHolds(const QString &path, const RecordingReference &reference, const VoltageCheck_t &voltageOk = {});

// The ABF files of a recording, one per current channel then general-purpose
// channel, read back by both readers (tools/abf_readback.py): two signals,
// the channel ("I<k>" or "GP<k>") and "V", in the units of the reference's
// ranges; `rateHz`; every row (stfio cuts a long recording into sweeps); the first and last rows within one
// code of the reference's values; every voltage value shown passes
// `voltageOk` when given.
void expectAbfFilesHold(const QStringList &paths, const RecordingReference &reference, double rateHz,
                        const VoltageCheck_t &voltageOk = {});

// The DAC holding level of each ABF file (DAC 0, in the file's voltage unit)
// as Neo reads it through tools/abf_readback.py; NaN for a file it could not
// read.
std::vector<double> abfHoldingLevels(const QStringList &paths);

// The records of a CSV file with fields separated by `separator`, each split
// into its fields by Python's csv module (RFC 4180 quoting); empty lines are
// left out.
std::vector<QStringList> readCsvWithPython(const QString &path, const QString &separator = QStringLiteral(","));

} // namespace vx4test

#endif
