#ifndef VX4_TESTS_CONTROLS_PROTOCOLDOCKTESTSUPPORT_H
#define VX4_TESTS_CONTROLS_PROTOCOLDOCKTESTSUPPORT_H

// The protocol dock's tests: a device connected through the library on the
// `sim` back end whose catalogue has overlapping index lists (one of them
// descending), a check that refuses Vpulse above 400 mV, and a record of every
// protocol the device applied; the dock's boxes and file dialogs answered by
// the test.

#include "controls/protocoldockwidget.h"
#include "platform/ftdi/simdriver.h"
#include "tests/support/defineddevice.h"
#include "tests/support/recordingtestsupport.h"
#include "tests/support/simdriverfixture.h"
#include "tests/support/simtestdevice.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx4test {

// The prefix index of milli on the dock's spin boxes (one below none).
constexpr int milli = noPrefixIndex - 1;

// One protocol as the device received it when it was applied: the protocol
// field and the staged values (mV, ms, Hz, counts) of every pool.
struct AppliedProtocol_t {
    uint32_t protocol = 0;
    std::vector<double> voltages;
    std::vector<double> times;
    std::vector<double> frequencies;
    std::vector<double> counts;
    uint32_t ttlPulses = 0; // the TTL pulse count in force (0: off)
    // The fast-pulses fields (device with fast pulses only): segment
    // voltages (mV) and durations (ms); pulse voltages (mV), waits (ms),
    // durations and off times (us) and counts.
    std::vector<double> segmentVoltages;
    std::vector<double> segmentDurations;
    std::vector<double> pulseVoltages;
    std::vector<double> pulseWaits;
    std::vector<double> pulseDurations;
    std::vector<double> pulseOffTimes;
    std::vector<double> pulseCounts;
};

// The staged fast-pulse values of the connected device, in the units above
// (the pulse periods in us).
struct StagedFastPulses_t {
    std::vector<double> segmentVoltages;
    std::vector<double> segmentDurations;
    std::vector<double> pulseVoltages;
    std::vector<double> pulseWaits;
    std::vector<double> pulseDurations;
    std::vector<double> pulsePeriods;
    std::vector<int> pulseCounts;
};

struct DockDeviceOptions_t {
    bool singleProtocol = false;
    bool constantOffsets = true; // a constant-offset range of ±300 mV
    bool autoOffsets = false;    // offsets the device measures
    bool offsetRamps = false;
    bool ttl = false; // a TTL output of 3 pulses
    // Fast pulses: 2 segments (±500 mV, 0..8000 ms) and 2 pulses (±500 mV,
    // waits 0..8000 ms, durations 0..8000 us); with trains also periods of
    // 1..8000 us and up to 15000 pulses per train. The protocol field then
    // holds index 15.
    enum FastPulses_t { NoFastPulses, FastPulses, FastPulseTrains };
    FastPulses_t fastPulses = NoFastPulses;
};

// Protocols: 0 "Constant" {Vhold}; 1 "Triangular" {Vhold, Vamp}, {TPeriod};
// 2 "Square wave" {Vhold, Vpulse}, {Thold, Tpulse} (the resistance estimation);
// 3 "Variable Amplitude" {Vstep, Vpulse, Vhold} (descending), {Tpulse, Thold},
// {N, NR}; 4 "Ramp" {Vhold, Vfinal, Vinit}, {Thold, Tpulse, Tramp}, {NR}.
// Pools and their indexes as the simulator tests' device (Tramp up to 10^7
// ms); the protocols keep the first five indexes of that device. No capacitance
// estimation. The check refuses Vpulse above 400 mV in a protocol that uses
// it, and offsets beyond ±250 mV.
// Adds the fast pulses of DockDeviceOptions_t to a definition of the test
// device: bytes 36 to 43 hold two segments (voltage, duration), 44 to 63 two
// pulses (voltage, wait, duration, off time, count), 14 bits each, and the
// protocol field grows to 4 bits.
void addDockFastPulses(DeviceDefinition_t &d, bool trains);

class DockDevice {
public:
    explicit DockDevice(DockDeviceOptions_t options = {});
    ~DockDevice();
    DockDevice(const DockDevice &) = delete;
    DockDevice &operator=(const DockDevice &) = delete;
    bool isConnected() const { return connected; }

    // Every protocol applied since the device was connected.
    static std::vector<AppliedProtocol_t> &applied();
    // The TTL pulse count of the command message now (0: off).
    static uint32_t ttlPulses();
    // The constant offset of `channel` in the last command (mV).
    static double sentOffset(uint16_t channel);
    // What the device reports as its measured offsets (mV), one per channel.
    static std::vector<double> &measuredOffsets();
    static StagedFastPulses_t stagedFastPulses();

private:
    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    bool connected = false;
};

// What the dock asked the user, and the answers the test gives.
struct PromptLog_t {
    QStringList warnings;
    std::vector<int> errors;
    int dialogRuns = 0;
    int dialogAnswer = 1; // QDialog::Accepted
    QString fileAnswer;
    QStringList fileCaptions;
    QStringList fileFolders;
};

class ProtocolDockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Connects a device of `options` and makes the dock.
    void makeDock(DockDeviceOptions_t options = {});

    double value(ProtocolDockWidget::Pool_t pool, int position) const;
    void setValue(ProtocolDockWidget::Pool_t pool, int position, double value);
    bool rowVisible(ProtocolDockWidget::Pool_t pool, int position) const;
    const AppliedProtocol_t &lastApplied() const;

    HomeSandbox home;
    SettingsSandbox settings;
    PromptLog_t prompts;
    std::unique_ptr<DockDevice> device;
    std::unique_ptr<ProtocolDockWidget> dock;
};

} // namespace vx4test

#endif
