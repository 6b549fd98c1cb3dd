#ifndef VX4_SIMULATOR_SIMAMPLIFIER_H
#define VX4_SIMULATOR_SIMAMPLIFIER_H

#include "platform/clock/clock.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/commanddecoder.h"
#include "simulator/devicedefinition.h"
#include "simulator/protocolwaveform.h"
#include "simulator/randomsource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vx4sim {

// The model cell on one current channel: a resistor and a capacitor
// (I = V / R + C dV/dt), white noise, and events: a current step that opens
// and closes with exponentially distributed dwell times.
struct SimCell_t {
    double resistance = 500e6;   // ohm
    double capacitance = 20e-12; // farad
    double noiseCodes = 2.0;     // RMS noise, in codes of the selected range
    double eventAmplitude = 0.0; // A added while an event is open; 0: no events
    double eventOpenTime = 0.05; // mean dwell times, s
    double eventClosedTime = 2.0;
};

// Rows of the device, by their numbers: `rows` rows from row `first` on.
struct SimRowSpan_t {
    uint64_t first = 0;
    uint64_t rows = 0;
};

// What the simulated device is doing, for tests.
struct SimAmplifierStatus_t {
    DeviceSettings_t settings;   // in force for the next packet
    DeviceSettings_t received;   // of the last command message received
    double holdingVoltage = 0.0; // V, of the running protocol
    ProtocolShape_t protocolShape = ProtocolShape_t::Holding;
    bool streaming = false;
    uint64_t packetsSent = 0;
    uint64_t packetsLost = 0; // not sent: stalls, or no room in the receive queue
    // The number of the next row the device makes (rows since power-on, sent
    // or not; the row counter carries its low bits).
    uint64_t rowNumber = 0;
    // The rows that were due while the receive queue had no room for them
    // (the host read too slowly, or its buffer was made small): lost as a
    // full device FIFO loses them, in the order they were lost, adjacent
    // spans joined; the first `maxOverrunSpans` spans since the row number
    // last restarted.
    std::vector<SimRowSpan_t> overruns;
    static constexpr size_t maxOverrunSpans = 64;
    uint64_t messagesReceived = 0;
    uint64_t messagesTruncated = 0;
    uint64_t protocolStarts = 0;
    // Stalls begun since power-on of the object, and how far into the last
    // one the host last asked for the device's bytes (zero when it never
    // did): a host kept from asking while a stall lasted saw only the rows
    // after it.
    uint64_t stalls = 0;
    vx4::Clock::Duration stallWatched{};
    // The rows of the last stall, by their numbers: from the first row of
    // the first packet due to start at or after the stall began, the rows of
    // the packets due to start before it ended, lost to it or for want of
    // room. The device makes rows only when the host asks, so the span grows
    // as it does: it is whole once the device's row number is past its end.
    // Empty until the device reaches the stall, and after an unplug.
    SimRowSpan_t lastStall;
    uint64_t fpgaResets = 0;
    uint64_t frontEndResets = 0;
    // Per current channel, the events whose opening a sent row shows, since
    // power-on: an event that opens and closes between two rows and the
    // events of rows never sent are not counted.
    std::vector<uint64_t> eventsOpened;
};

// A simulated amplifier behind one virtual device of the `sim` back end. It
// speaks the wire protocol of its device definition: it decodes every command
// message written to its transmit channel with the definition's coders and
// streams data packets (new or legacy frame, big-endian words) on its receive
// channel at (real sampling rate x oversampling) / samples-per-packet packets
// per second of the active clock.
//
// Packets are made when the host asks (queue status or read): those whose
// last row is due by then, so nothing runs on its own and the memory held
// does not grow with run time; packets that find no room in the receive queue
// are lost, as a full device FIFO loses them. A command takes effect from the
// first packet that starts after it was written. Signals:
// - voltage channels: the voltage the running protocol applies (ProtocolWaveform);
// - current channels: the channel's model cell (SimCell_t) under the protocol
//   voltage when the channel receives the stimulus, under the holding voltage
//   otherwise; zero while the channel is switched off;
// - general-purpose channels: a slow sine over the middle half of the
//   channel's default range; the "Voltage reference" channel carries the
//   applied voltage reference;
// - info registers: what tests set, the applied voltage offsets as whole
//   words where the device reads its offsets back, and a chip temperature of
//   about 25 degrees Celsius where the device reports one;
// - a "Clock Divider" option slows the rows by its divider.
// Codes follow the selected ranges and saturate as the hardware does: the top
// code (the first half of a sync word) is never sent.
//
// Every member locks the model; driver callbacks arrive with the driver's
// lock held, so the model never calls the driver.
class SimAmplifier final : public ftdi::SimDeviceModel {
public:
    // The amplifier of a virtual device, or nullptr when no built family
    // serves its identity.
    static std::shared_ptr<SimAmplifier> create(const ftdi::SimDeviceConfig_t &config);

    SimAmplifier(std::unique_ptr<DeviceDefinition> definition, uint64_t seed);
    ~SimAmplifier() override;
    SimAmplifier(const SimAmplifier &) = delete;
    SimAmplifier &operator=(const SimAmplifier &) = delete;

    const DeviceLayout_t &layout() const { return definition_->layout(); }
    SimAmplifierStatus_t status() const;

    // Model cells (channel below the current channel count).
    SimCell_t cell(uint16_t channel) const;
    void setCell(uint16_t channel, const SimCell_t &cell);
    // The value the device sends for an info register (new frame), in turn.
    void setInfoRegister(uint32_t address, uint8_t value);
    // Checkable rows: while on, current channels 0 and 1 carry the number of
    // the row since power-on instead of their cells, as codes 0..16383 (the
    // low 14 bits, then the next 14), whatever the channel's state. Rows that
    // are never sent (stalls, no room) are counted too, so a lost row shows
    // as a jump of the number. Off at power-on of the object; an unplug
    // restarts the number, not the option.
    void setRowCounter(bool on);
    static constexpr uint32_t rowCounterBits = 14;
    // The washer's error code (0 to 15) in info register 0, until a reset-error request.
    void setWasherError(uint8_t error);

    // Stream faults, acting on the packets made from now on. `offset` counts
    // bytes from the start of the next packet.
    void dropBytes(uint32_t count, uint32_t offset = 0);
    void corruptBytes(uint32_t count, uint32_t offset = 0);
    // `packets` packets after the first `afterPackets` carry a wrong sync word.
    void sendWrongSyncWords(uint32_t packets, uint32_t afterPackets = 0);
    // Sends nothing for `duration`; what falls into it is lost.
    void stall(vx4::Clock::Duration duration);

    // ftdi::SimDeviceModel
    void onChannelOpen(char letter, bool open) override;
    void onWrite(char letter, const uint8_t *data, size_t size) override;
    void produce(char letter, std::vector<uint8_t> &out, size_t room) override;
    void onPurge(char letter, uint32_t mask) override;
    void onUnplug() override;

private:
    using TimePoint = vx4::Clock::TimePoint;

    struct PendingCommand_t {
        TimePoint time;
        DeviceSettings_t settings;
    };
    struct StreamFault_t {
        uint64_t begin; // stream byte positions
        uint64_t end;
        bool drop; // else corrupt
    };
    // Per current channel, what one sample needs.
    struct ChannelModel_t {
        double conductance;
        double capacitance;
        double noise; // A RMS
        double eventAmplitude;
        double inverseStep; // codes per A
        double cFast;       // F compensated, taken off C dV/dt
        bool on;
        bool stimulus;
        bool eventOpen;
        double eventRemaining; // s
        uint64_t eventsOpened;
    };
    struct GpModel_t {
        double centre;
        double amplitude;
        double angularFrequency;
        double minimum;
        double inverseStep;
    };

    void powerOn();
    void generate(TimePoint now, std::vector<uint8_t> &out, size_t room);
    void applySettings(const DeviceSettings_t &settings);
    void startProtocol(uint16_t protocol, const std::array<std::vector<double>, protocolPoolsNum> &values);
    // Plays the staged fast-pulse waveforms once, then the holding voltage.
    void startFastPulses(const DeviceSettings_t &settings);
    // The washer's requests in a message, and its registers 0 to 4.
    void applyWasher(const DeviceSettings_t &settings);
    void updateWasherRegisters();
    // Moves the washer's rotation on by `seconds` of device time.
    void advanceWasher(double seconds);
    void updateRate();
    void updateChannelModels();
    TimePoint packetStart(uint64_t packet) const;
    uint64_t packetsDue(TimePoint now) const;
    void appendPacket(std::vector<uint8_t> &out);
    void applyStreamFaults(std::vector<uint8_t> &out, size_t packetAt);
    // Packets due but not sent (lost).
    void skipPackets(uint64_t packets);
    // Notes that the next `packets` packets are lost for want of room.
    void noteOverrun(uint64_t packets);
    // Adds those of the next `packets` packets that start inside the stall
    // to its rows.
    void noteStalled(uint64_t packets);
    // The first packet from the next one on that starts at or after `time`.
    uint64_t firstPacketFrom(TimePoint time) const;
    // Moves the signals on by `packets` packets without making them.
    void runUnheard(uint64_t packets);
    // Moves the events of current channel `k` on by `seconds`.
    void advanceEvents(size_t k, double seconds);
    uint16_t voltageWord(double volts) const;
    uint16_t currentWord(double codes) const;
    // Puts the row number into current channels 0 and 1 of the row whose
    // current words end at `rowEnd`.
    void overwriteRowCounter(uint8_t *rowEnd, const DeviceLayout_t &l) const;

    std::unique_ptr<DeviceDefinition> definition_;
    const DeviceLayout_t &layout_;
    mutable std::mutex mutex_;
    CommandDecoder decoder_;
    DeviceSettings_t powerOnSettings_;
    DeviceSettings_t settings_;
    DeviceSettings_t received_;
    std::deque<PendingCommand_t> pending_;
    ProtocolWaveform waveform_;
    // The protocol the waveform plays, which an FPGA reset restarts.
    uint16_t runningProtocol_ = 0;
    std::array<std::vector<double>, protocolPoolsNum> runningValues_;
    RandomSource random_;
    std::vector<SimCell_t> cells_;
    std::vector<ChannelModel_t> channels_;
    std::vector<GpModel_t> gps_;
    std::vector<uint16_t> gpWords_; // of the packet being made
    std::vector<uint8_t> infoValues_;
    uint32_t infoAddress_ = 0;
    // Whether the running protocol is the fast-pulses one, and its waveforms.
    bool runningFastPulses_ = false;
    DeviceSettings_t runningFastSettings_;
    // The washer: its stored presets, error code and the rest of a rotation (s).
    bool washer_ = false;
    std::array<int8_t, 4> washerPresets_{};
    uint8_t washerError_ = 0;
    double washerRotation_ = 0.0;

    // Pacing: packet n starts at anchor_ + n * packetPeriodNs_.
    bool streaming_ = false;
    bool pausedValid_ = false;
    TimePoint pausedAt_{};
    TimePoint anchor_{};
    uint64_t packetsSinceAnchor_ = 0;
    double rowRate_ = 1.0;
    double rowPeriod_ = 1.0;
    double packetPeriodNs_ = 1.0;
    double gpTime_ = 0.0;
    // The previous sample's applied and holding voltages (for C dV/dt).
    double previousVoltage_ = 0.0;
    double previousHolding_ = 0.0;
    bool previousValid_ = false;
    double voltageInverseStep_ = 1.0;
    bool rowCounter_ = false;
    uint64_t rowNumber_ = 0; // since power-on, sent or not

    // Faults.
    uint64_t streamBytes_ = 0; // bytes made so far, before drops
    std::vector<StreamFault_t> faults_;
    uint32_t wrongSyncPackets_ = 0;
    uint32_t wrongSyncAfter_ = 0;
    TimePoint stallFrom_{};
    TimePoint stallUntil_{};
    TimePoint stallAskedUntil_{};
    uint64_t stalls_ = 0;
    SimRowSpan_t lastStall_;

    uint64_t packetsSent_ = 0;
    uint64_t packetsLost_ = 0;
    std::vector<SimRowSpan_t> overruns_;
    uint64_t messagesReceived_ = 0;
    uint64_t protocolStarts_ = 0;
    uint64_t fpgaResets_ = 0;
    uint64_t frontEndResets_ = 0;
};

} // namespace vx4sim

#endif
