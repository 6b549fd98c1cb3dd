/*
 * Plays the device end of the FTDI link: it decodes the command bytes the host writes and produces
 * the data packets the host reads, paced by the active clock. Commands decoded while streaming
 * wait in pending_ with their arrival time, and generate() applies them at the packet boundary
 * they belong to. Packets the host cannot receive still advance the waveform, the channel events
 * and the row number, so the device's time runs on through a gap. The public entry points take
 * mutex_, while the helpers they call expect it to be held already.
 */
#include "simulator/simamplifier.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vx4sim {

namespace {

constexpr double pi = 3.14159265358979323846;
// Commands waiting for their packet at most; beyond, the oldest takes effect at once.
constexpr size_t maxPendingCommands = 1024;

// The temperature of a simulated chip that reports one, in degrees Celsius.
constexpr double simulatedChipCelsius = 25.0;
// A skip longer than this many mean dwell cycles forgets the event state.
constexpr double eventMemoryCycles = 20.0;

// Words go out high byte first, and p, passed by reference, ends up just past the word written.
inline void putWord(uint8_t *&p, uint16_t word) {
    p[0] = static_cast<uint8_t>(word >> 8);
    p[1] = static_cast<uint8_t>(word & 0xFF);
    p += 2;
}

// Rounded to the nearest integer and held to [low, high].
inline int32_t clampedCode(double value, int32_t low, int32_t high) {
    if (!(value > low)) { // also NaN
        return low;
    }
    if (value >= high) {
        return high;
    }
    // Both limits are ruled out above, so the conversion cannot overflow. With the default
    // rounding mode ties go to the even integer: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::lrint(value));
}

// The same serial gives the same seed within one build of the standard library. Setting the lowest
// bit keeps the seed from being 0, which RandomSource would replace.
uint64_t seedOf(const std::string &serial) {
    return std::hash<std::string>{}(serial) | 1u;
}

} // namespace

std::shared_ptr<SimAmplifier> SimAmplifier::create(const ftdi::SimDeviceConfig_t &config) {
    const vx4CommLib::DeviceTuple_t tuple{config.version, config.subversion, config.fwVersion};
    std::unique_ptr<DeviceDefinition> definition =
        DeviceDefinition::forIdentity(tuple, config.serial, static_cast<int16_t>(config.calibration));
    // An identity without a definition gives a null pointer, which the caller must check.
    if (!definition) {
        return nullptr;
    }
    return std::make_shared<SimAmplifier>(std::move(definition), seedOf(config.serial));
}

SimAmplifier::SimAmplifier(std::unique_ptr<DeviceDefinition> definition, uint64_t seed)
    : definition_(std::move(definition)), layout_(definition_->layout()), decoder_(layout_), random_(seed) {
    const DeviceLayout_t &l = layout_;
    powerOnSettings_ = decoder_.powerOnSettings();
    for (uint16_t k = 0; k < l.currentChannels; k++) {
        // Cells differ per channel: 200 to 600 MOhm, 10 to 30 pF, events of
        // 40 codes of the channel's default range.
        SimCell_t cell;
        // The values repeat after five channels: channel 7 has 7 % 5 = 2, hence 400 MOhm and 20
        // pF.
        cell.resistance = (200.0 + 100.0 * (k % 5)) * 1e6;
        cell.capacitance = (10.0 + 5.0 * (k % 5)) * 1e-12;
        cell.eventAmplitude = 40.0 * l.currentRanges[l.defaultCurrentRanges[k] % l.currentRanges.size()].step;
        cells_.push_back(cell);
    }
    channels_.resize(l.currentChannels);
    for (uint16_t g = 0; g < l.gpChannels; g++) {
        const std::vector<SimRange_t> &ranges = l.gpRanges[g];
        const SimRange_t &range = ranges[l.defaultGpRanges[g] % ranges.size()];
        GpModel_t gp{};
        // The wave stays within the middle half of the default range. For a range of 0 to 10 V the
        // centre is 5 and the amplitude 2.5, so it moves between 2.5 and 7.5 V.
        gp.centre = (range.min + range.max) / 2.0;
        gp.amplitude = (range.max - range.min) / 4.0;
        // The periods are 20 s for channel 0, 25 s for channel 1 and so on, so neighbouring
        // channels drift apart.
        gp.angularFrequency = 2.0 * pi / (20.0 + 5.0 * g);
        gps_.push_back(gp);
    }
    gpWords_.assign(gps_.size(), 0);
    infoValues_.assign(l.infoRegisters, 0);
    if (l.temperatureWord >= 0 && l.temperatureGain != 0.0) {
        // The chip runs at about 25 degrees Celsius.
        const double counts = std::round((simulatedChipCelsius - l.temperatureOffset) / l.temperatureGain);
        // The clamp comes before the cast, since converting an out-of-range double is undefined.
        // With a gain of 0.01 and an offset of 0, 25 degrees is 2500 counts (0x09C4), stored low
        // byte first as C4, 09.
        const uint16_t word = static_cast<uint16_t>(std::clamp(counts, 0.0, 65535.0));
        infoValues_[2 * l.temperatureWord] = static_cast<uint8_t>(word & 0xFF);
        infoValues_[2 * l.temperatureWord + 1] = static_cast<uint8_t>(word >> 8);
    }
    // Register 0 holds the washer's status and error, and the registers after it hold the presets,
    // so the washer needs this much space.
    washer_ = l.washerStartCoder != nullptr && l.infoRegisters >= 5;
    overruns_.reserve(SimAmplifierStatus_t::maxOverrunSpans);
    // Must come last: it reads the cells and the channel, GP and register arrays sized above.
    powerOn();
}

SimAmplifier::~SimAmplifier() = default;

// Returns settings, protocol, row number and channel events to their power-on state. The cells and
// the running totals, such as packets sent, are kept. settings_ has to be assigned before the rate
// and the channel models are derived from it, and the rate before the protocol starts, because
// startProtocol() uses rowPeriod_.
void SimAmplifier::powerOn() {
    rowNumber_ = 0;
    overruns_.clear();
    lastStall_ = {};
    settings_ = powerOnSettings_;
    received_ = powerOnSettings_;
    pending_.clear();
    decoder_.discardPartial();
    updateRate();
    updateChannelModels();
    startProtocol(settings_.protocol, settings_.protocolValues);
    for (size_t k = 0; k < channels_.size(); k++) {
        channels_[k].eventOpen = false;
        // Channels begin closed, with a random first dwell so that their events do not open in
        // step.
        channels_[k].eventRemaining = random_.exponential(cells_[k].eventClosedTime);
        channels_[k].eventsOpened = 0;
    }
}

// ---- Host side ----------------------------------------------------------------

void SimAmplifier::onChannelOpen(char letter, bool open) {
    if (letter != layout_.rxChannel) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const TimePoint now = vx4::activeClock().now();
    if (open && !streaming_) {
        // The device ran on while nobody listened.
        if (pausedValid_ && now > pausedAt_) {
            // Only whole packets are caught up: 0.5 s at 1000 rows per second is 500 rows, which
            // with 64 rows per packet is 7 packets, and the remaining 52 rows are dropped.
            const double seconds = std::chrono::duration<double>(now - pausedAt_).count();
            runUnheard(static_cast<uint64_t>(seconds * rowRate_) / layout_.packetSamples);
        }
        streaming_ = true;
        // Pacing restarts here with packet 0 beginning now, so the time spent closed does not
        // count as packets due.
        anchor_ = now;
        packetsSinceAnchor_ = 0;
    } else if (!open && streaming_) {
        streaming_ = false;
        pausedValid_ = true;
        pausedAt_ = now;
        // Commands still waiting take effect now.
        while (!pending_.empty()) {
            applySettings(pending_.front().settings);
            pending_.pop_front();
        }
    }
}

// received_ is the state after the latest message, while settings_ is the state the packet stream
// has reached. They differ as long as commands wait in pending_. Without a stream there is no
// packet to wait for, so the new state is applied at once.
void SimAmplifier::onWrite(char letter, const uint8_t *data, size_t size) {
    if (letter != layout_.txChannel) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const TimePoint now = vx4::activeClock().now();
    decoder_.feed(data, size, [&](const std::vector<uint8_t> &message) {
        messagesReceived_++;
        decoder_.decode(message, received_);
        if (!streaming_) {
            applySettings(received_);
            return;
        }
        if (pending_.size() >= maxPendingCommands) {
            applySettings(pending_.front().settings);
            pending_.pop_front();
        }
        pending_.push_back({now, received_});
    });
}

void SimAmplifier::produce(char letter, std::vector<uint8_t> &out, size_t room) {
    if (letter != layout_.rxChannel) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const TimePoint now = vx4::activeClock().now();
    // stallAskedUntil_ keeps the latest time within the stall at which the host still asked for
    // data. status() reports its distance from the stall's start.
    if (now >= stallFrom_ && now < stallUntil_) {
        stallAskedUntil_ = std::max(stallAskedUntil_, now);
    }
    generate(now, out, room);
}

// Purging the host's transmit direction throws away a half-received message. Commands already
// decoded stay in pending_ and still take effect.
void SimAmplifier::onPurge(char letter, uint32_t mask) {
    if (letter != layout_.txChannel || (mask & ftdi::PurgeTransmit) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    decoder_.discardPartial();
}

void SimAmplifier::onUnplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    streaming_ = false;
    // An unplugged device does not run on, so the next opening must not catch up the time in
    // between.
    pausedValid_ = false;
    faults_.clear();
    wrongSyncPackets_ = 0;
    wrongSyncAfter_ = 0;
    powerOn();
}

// ---- Settings -----------------------------------------------------------------

void SimAmplifier::applySettings(const DeviceSettings_t &settings) {
    // The comparison needs the old settings_, so it comes before they are replaced.
    const bool rateChanged = settings.samplingRate != settings_.samplingRate ||
                             settings.oversamplingRatio != settings_.oversamplingRatio ||
                             settings.clockDivider != settings_.clockDivider;
    // packetStart() still uses the old period here, as it must: it says where the packets so far
    // have ended. Calling updateRate() first would shift that point.
    if (rateChanged && streaming_) {
        // Pacing goes on from the packet under way at the new rate.
        anchor_ = packetStart(packetsSinceAnchor_);
        packetsSinceAnchor_ = 0;
    }
    settings_ = settings;
    if (rateChanged) {
        updateRate();
    }
    // A message may carry both a reset and a start. The reset replays the protocol that was
    // running, and the start below then replaces it, so the new protocol wins.
    if (settings.fpgaReset) {
        fpgaResets_++;
        // The reset restarts the running protocol from its beginning (a
        // recording started with a reset begins with the protocol).
        if (runningFastPulses_) {
            startFastPulses(runningFastSettings_);
        } else {
            startProtocol(runningProtocol_, runningValues_);
        }
    }
    if (settings.frontEndReset) {
        frontEndResets_++;
    }
    if (settings.protocolStart) {
        protocolStarts_++;
        if (settings.fastPulsesProtocol) {
            startFastPulses(settings);
        } else {
            startProtocol(settings.protocol, settings.protocolValues);
        }
    }
    applyWasher(settings);
    updateChannelModels();
    // The offsets read back as whole signed words of the device's LSB.
    for (size_t k = 0; k < settings.voltageOffsets.size() && 2 * k + 1 < infoValues_.size(); k++) {
        const double counts =
            layout_.voltageOffsetLsb > 0.0 ? settings.voltageOffsets[k] / layout_.voltageOffsetLsb : 0.0;
        // The registers take the low byte first, unlike the words of the stream. An offset of -5
        // counts is 0xFFFB and is stored as FB, FF.
        const uint16_t word = static_cast<uint16_t>(clampedCode(counts, -32768, 32767));
        infoValues_[2 * k] = static_cast<uint8_t>(word & 0xFF);
        infoValues_[2 * k + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void SimAmplifier::startFastPulses(const DeviceSettings_t &settings) {
    // A reset passes runningFastSettings_ itself, which needs no copy.
    if (&settings != &runningFastSettings_) {
        runningFastSettings_ = settings;
    }
    runningFastPulses_ = true;
    // The protocol returns to the holding voltage the message carries.
    double holding = 0.0;
    // The parameter is found by its name, because its place in the pool depends on the layout.
    // Without a "Vhold" entry the protocol returns to 0 V.
    const std::vector<ProtocolParameter_t> &voltages = layout_.pools[PoolVoltages];
    for (size_t i = 0; i < voltages.size() && i < settings.protocolValues[PoolVoltages].size(); i++) {
        if (voltages[i].name == "Vhold") {
            holding = settings.protocolValues[PoolVoltages][i];
        }
    }
    waveform_.buildFastPulses(holding, settings.segments, settings.pulses);
    waveform_.setSamplePeriod(rowPeriod_);
}

void SimAmplifier::applyWasher(const DeviceSettings_t &settings) {
    if (!washer_) {
        return;
    }
    // Presets change only when the message asks for a write; otherwise the stored ones stand.
    if (settings.washerSpeedsWrite) {
        washerPresets_ = settings.washerSpeeds;
    }
    if (settings.washerResetError) {
        washerError_ = 0;
    }
    if (settings.washerStart) {
        // One rotation takes a second of device time.
        washerRotation_ = 1.0;
    }
    updateWasherRegisters();
}

void SimAmplifier::updateWasherRegisters() {
    if (!washer_) {
        return;
    }
    // The upper four bits hold the status and the lower four the error: rotating with error 3
    // reads 0x13.
    const uint8_t status = washerRotation_ > 0.0 ? 1 : 0;
    infoValues_[0] = static_cast<uint8_t>((status << 4) | (washerError_ & 0x0F));
    for (size_t i = 0; i < washerPresets_.size(); i++) {
        infoValues_[1 + i] = static_cast<uint8_t>(washerPresets_[i]);
    }
}

// Called with the length of a packet or of a skipped stretch, so a rotation ends at the first such
// boundary after its second has run out. The remaining time may end below 0, which reads as idle.
void SimAmplifier::advanceWasher(double seconds) {
    if (washer_ && washerRotation_ > 0.0) {
        washerRotation_ -= seconds;
        updateWasherRegisters();
    }
}

void SimAmplifier::setWasherError(uint8_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only four bits fit beside the status in register 0.
    washerError_ = error & 0x0F;
    updateWasherRegisters();
}

// Remembers the protocol and its values so that an FPGA reset can replay them. On a reset, values
// is runningValues_ itself, and assigning it to itself leaves it unchanged.
void SimAmplifier::startProtocol(uint16_t protocol, const std::array<std::vector<double>, protocolPoolsNum> &values) {
    runningFastPulses_ = false;
    runningProtocol_ = protocol;
    runningValues_ = values;
    waveform_.build(layout_, protocol, values);
    waveform_.setSamplePeriod(rowPeriod_);
}

void SimAmplifier::updateRate() {
    const DeviceLayout_t &l = layout_;
    // A base rate of 10000 with a ratio of 4 and a divider setting of 1 gives 10000 * 4 / 2 =
    // 20000 rows per second. The settings are used as indices unchecked, so they must lie within
    // the layout's tables.
    rowRate_ = l.samplingRates[settings_.samplingRate] * l.oversamplingRatios[settings_.oversamplingRatio] /
               static_cast<double>(1u << settings_.clockDivider);
    rowPeriod_ = 1.0 / rowRate_;
    // Kept as a double, since the period need not be a whole number of nanoseconds.
    packetPeriodNs_ = static_cast<double>(l.packetSamples) * 1e9 / rowRate_;
    waveform_.setSamplePeriod(rowPeriod_);
}

// Precomputes what appendPacket() needs for its rows. The result depends on settings_ and cells_,
// so it has to run again after either changes, as applySettings() and setCell() do.
void SimAmplifier::updateChannelModels() {
    const DeviceLayout_t &l = layout_;
    if (l.voltageChannels > 0) {
        voltageInverseStep_ = 1.0 / l.voltageRanges[settings_.voltageRange].step;
    }
    for (size_t k = 0; k < channels_.size(); k++) {
        const SimCell_t &cell = cells_[k];
        const double step = l.currentRanges[settings_.currentRanges[k]].step;
        ChannelModel_t &channel = channels_[k];
        // A resistance of 0 or less stands for no ohmic path rather than a division by zero.
        channel.conductance = cell.resistance > 0.0 ? 1.0 / cell.resistance : 0.0;
        channel.capacitance = cell.capacitance;
        // Noise is given in codes and so grows with the selected range, whereas the event
        // amplitude is a current and stays the same when the range changes.
        channel.noise = cell.noiseCodes * step;
        channel.eventAmplitude = cell.eventAmplitude;
        channel.inverseStep = 1.0 / step;
        channel.on = settings_.channelsOn[k];
        channel.cFast = k < settings_.cFast.size() ? settings_.cFast[k] : 0.0;
        channel.stimulus = settings_.stimulusChannels[k];
    }
    for (size_t g = 0; g < gps_.size(); g++) {
        const SimRange_t &range = l.gpRanges[g][settings_.gpRanges[g]];
        gps_[g].minimum = range.min;
        gps_[g].inverseStep = 1.0 / range.step;
    }
}

// ---- Stream -------------------------------------------------------------------

SimAmplifier::TimePoint SimAmplifier::packetStart(uint64_t packet) const {
    // The start is computed from the anchor and rounded once, so errors do not add up. With a
    // period of 333.4 ns packet 5 starts at 1667 ns; adding rounded periods would give 1665.
    return anchor_ + vx4::Clock::Duration(std::llround(static_cast<double>(packet) * packetPeriodNs_));
}

// Counts the packets that are complete by now but not yet sent or skipped. With 3.7 periods
// elapsed and 2 packets done, 1 is due.
uint64_t SimAmplifier::packetsDue(TimePoint now) const {
    if (now <= anchor_) {
        return 0;
    }
    const double elapsed = static_cast<double>((now - anchor_).count());
    const auto total = static_cast<uint64_t>(elapsed / packetPeriodNs_);
    return total > packetsSinceAnchor_ ? total - packetsSinceAnchor_ : 0;
}

// Handles one packet per turn, or several at once when the host leaves no room, until the next
// packet is not yet complete. A command takes effect with the first packet that starts at or after
// its arrival, so one arriving in the middle of a packet waits for the next.
void SimAmplifier::generate(TimePoint now, std::vector<uint8_t> &out, size_t room) {
    if (!streaming_) {
        return;
    }
    const size_t packetBytes = layout_.packetBytes;
    for (;;) {
        TimePoint start = packetStart(packetsSinceAnchor_);
        while (!pending_.empty() && pending_.front().time <= start) {
            applySettings(pending_.front().settings);
            pending_.pop_front();
            // A rate change moves the anchor, so the start is taken again before the next command
            // is compared with it.
            start = packetStart(packetsSinceAnchor_);
        }
        // A packet is released only once its last row has been sampled, which is when the
        // following packet starts.
        if (packetStart(packetsSinceAnchor_ + 1) > now) {
            return;
        }
        // While commands wait, packets are dropped one at a time, so that each command still lands
        // on its own packet. The minimum of 1 guarantees progress: packetsDue() divides by the
        // unrounded period and can give 0 although the rounded start above says a packet is
        // complete, and the loop would then not end.
        if (room < packetBytes) {
            // No room: everything due is lost, up to the next command.
            const uint64_t due = std::max<uint64_t>(pending_.empty() ? packetsDue(now) : 1, 1);
            // Both notes read the row number and packet index of the first lost packet, so they
            // must come before skipPackets() moves them on.
            noteOverrun(due);
            noteStalled(due);
            skipPackets(due);
            continue;
        }
        if (start >= stallFrom_ && start < stallUntil_) {
            noteStalled(1);
            skipPackets(1);
            continue;
        }
        const size_t at = out.size();
        appendPacket(out);
        applyStreamFaults(out, at);
        // Room is charged with the bytes left after the faults, which may have removed some.
        room -= std::min(room, out.size() - at);
        packetsSinceAnchor_++;
        packetsSent_++;
    }
}

void SimAmplifier::skipPackets(uint64_t packets) {
    packetsSinceAnchor_ += packets;
    packetsLost_ += packets;
    runUnheard(packets);
}

void SimAmplifier::noteOverrun(uint64_t packets) {
    const uint64_t rows = packets * layout_.packetSamples;
    // A loss that begins where the last span ends extends it: a span of 64 rows from row 100 grows
    // when the row number is 164. Once the list is full, new spans are not recorded.
    if (!overruns_.empty() && overruns_.back().first + overruns_.back().rows == rowNumber_) {
        overruns_.back().rows += rows;
    } else if (overruns_.size() < SimAmplifierStatus_t::maxOverrunSpans) {
        overruns_.push_back({rowNumber_, rows});
    }
}

// Gives the first packet, from the next one on, that starts at or after time.
uint64_t SimAmplifier::firstPacketFrom(TimePoint time) const {
    uint64_t packet = packetsSinceAnchor_;
    if (packetStart(packet) >= time) {
        return packet;
    }
    // Near where the period puts it, then exact against the rounded starts.
    const double periods = std::ceil(static_cast<double>((time - anchor_).count()) / packetPeriodNs_);
    packet = std::max(packet, static_cast<uint64_t>(periods));
    // Rounded starts can put the estimate one too high. With a period of 333.4 ns and a time of
    // 667 ns the estimate is 3, but packet 2 starts at 666.8, rounded to 667, so 2 is right.
    while (packet > packetsSinceAnchor_ && packetStart(packet - 1) >= time) {
        packet--;
    }
    while (packetStart(packet) < time) {
        packet++;
    }
    return packet;
}

// Records the part of the coming loss that falls inside the stall. If 5 packets are lost from
// packet 10 on and the stall covers the starts of packets 12 to 20, the overlap is 12 to 14, which
// makes 3 packets.
void SimAmplifier::noteStalled(uint64_t packets) {
    if (stallUntil_ <= stallFrom_ || packets == 0) {
        return;
    }
    const uint64_t next = packetsSinceAnchor_;
    const uint64_t from = std::max(next, firstPacketFrom(stallFrom_));
    const uint64_t until = std::min(next + packets, firstPacketFrom(stallUntil_));
    if (from >= until) {
        return;
    }
    const uint64_t rows = (until - from) * layout_.packetSamples;
    // Zero rows means that nothing of this stall has been recorded yet. The first row is set once,
    // and later losses only add to the count.
    if (lastStall_.rows == 0) {
        lastStall_.first = rowNumber_ + (from - next) * layout_.packetSamples;
    }
    lastStall_.rows += rows;
}

// Moves the models on as if the packets had been sent, but writes no bytes.
void SimAmplifier::runUnheard(uint64_t packets) {
    if (packets == 0) {
        return;
    }
    const uint64_t rows = packets * layout_.packetSamples;
    const double seconds = static_cast<double>(rows) * rowPeriod_;
    rowNumber_ += rows;
    waveform_.skip(rows);
    gpTime_ += seconds;
    advanceWasher(seconds);
    // A packet carries one info register, so the address moves on by one per packet: with 8
    // registers, address 6 and 5 packets lead to address 3.
    infoAddress_ = static_cast<uint32_t>((infoAddress_ + packets) % layout_.infoRegisters);
    for (size_t k = 0; k < channels_.size(); k++) {
        advanceEvents(k, seconds);
    }
    // The next row then takes its own voltage as the previous one. Otherwise the jump across the
    // gap would show up as a capacitive spike.
    previousValid_ = false;
}

// Runs a channel's switching between closed and open over the given time. A call with 0 seconds
// only carries out switches already due.
void SimAmplifier::advanceEvents(size_t k, double seconds) {
    ChannelModel_t &channel = channels_[k];
    const SimCell_t &cell = cells_[k];
    const double cycle = cell.eventOpenTime + cell.eventClosedTime;
    if (channel.eventAmplitude == 0.0 || !(cycle > 0.0)) {
        return;
    }
    if (seconds > eventMemoryCycles * cycle) {
        // After such a long gap the old state no longer matters, so a new one is drawn by its
        // share of the cycle: 1 ms open and 9 ms closed gives a 10 % chance of open. Exponential
        // dwells have no memory, so a full new dwell is correct here.
        channel.eventOpen = random_.uniform() * cycle <= cell.eventOpenTime;
        channel.eventRemaining = random_.exponential(channel.eventOpen ? cell.eventOpenTime : cell.eventClosedTime);
        return;
    }
    channel.eventRemaining -= seconds;
    while (channel.eventRemaining <= 0.0) {
        channel.eventOpen = !channel.eventOpen;
        // Adding to the negative rest carries the overshoot into the new dwell: -0.2 s plus a
        // dwell of 1.0 s leaves 0.8 s.
        channel.eventRemaining += random_.exponential(channel.eventOpen ? cell.eventOpenTime : cell.eventClosedTime);
    }
}

// Legacy frames carry unsigned words shifted by the layout's zero code, the others two's
// complement. In both, the highest possible code is left out.
inline uint16_t SimAmplifier::voltageWord(double volts) const {
    const double code = volts * voltageInverseStep_;
    if (layout_.legacyFrame) {
        const int32_t zero = layout_.legacyVoltageZero;
        return static_cast<uint16_t>(clampedCode(code + zero, 0, 65534));
    }
    return static_cast<uint16_t>(static_cast<int16_t>(clampedCode(code, -32768, 32766)));
}

// Code -1 becomes 0x7FFF in a legacy frame and 0xFFFF otherwise.
inline uint16_t SimAmplifier::currentWord(double codes) const {
    const int32_t code = clampedCode(codes, -32768, 32766);
    return layout_.legacyFrame ? static_cast<uint16_t>(code + 0x8000)
                               : static_cast<uint16_t>(static_cast<int16_t>(code));
}

// Writes the sync word, one info register unless the frame is legacy, and then the rows, with
// voltage, current and general-purpose words in that order. The pointer is not checked, so
// layout_.packetBytes must match exactly what is written here.
void SimAmplifier::appendPacket(std::vector<uint8_t> &out) {
    const DeviceLayout_t &l = layout_;
    const size_t at = out.size();
    out.resize(at + l.packetBytes);
    uint8_t *p = out.data() + at;

    uint32_t sync = l.syncWord;
    // The good packets asked for are counted down first, then the wrong ones. Flipping the lowest
    // bit makes the word differ from the real one whatever its value.
    if (wrongSyncAfter_ > 0) {
        wrongSyncAfter_--;
    } else if (wrongSyncPackets_ > 0) {
        wrongSyncPackets_--;
        sync ^= 1u;
    }
    putWord(p, static_cast<uint16_t>(sync >> 16));
    putWord(p, static_cast<uint16_t>(sync & 0xFFFF));
    if (!l.legacyFrame) {
        *p++ = static_cast<uint8_t>(infoAddress_);
        *p++ = infoValues_[infoAddress_];
        infoAddress_ = (infoAddress_ + 1) % l.infoRegisters;
    }

    // The slow general-purpose waves are evaluated once per packet.
    for (size_t g = 0; g < gps_.size(); g++) {
        const GpModel_t &gp = gps_[g];
        // The reference channel reads back the voltage set by the host instead of a wave.
        const double value = static_cast<int>(g) == l.referenceGpChannel
                                 ? settings_.voltageReference
                                 : gp.centre + gp.amplitude * std::sin(gp.angularFrequency * gpTime_);
        gpWords_[g] = static_cast<uint16_t>(clampedCode((value - gp.minimum) * gp.inverseStep, 0, 65535));
    }
    // An inactive channel sends the word for zero current in the frame's own coding.
    const uint16_t offWord = l.legacyFrame ? 0x8000 : 0;

    for (uint32_t row = 0; row < l.packetSamples; row++) {
        const double v = waveform_.next();
        const double holding = waveform_.holdingVoltage();
        if (!previousValid_) {
            previousVoltage_ = v;
            previousHolding_ = holding;
            previousValid_ = true;
        }
        // The slope is in volts per second: a step of 10 mV at 10000 rows per second is 100 V/s,
        // which drives 1 nA through 10 pF.
        const double dv = (v - previousVoltage_) * rowRate_;
        const double dHolding = (holding - previousHolding_) * rowRate_;
        previousVoltage_ = v;
        previousHolding_ = holding;

        const uint16_t vWord = voltageWord(v);
        for (uint16_t c = 0; c < l.voltageChannels; c++) {
            putWord(p, vWord);
        }
        for (size_t k = 0; k < channels_.size(); k++) {
            ChannelModel_t &channel = channels_[k];
            if (!channel.on) {
                putWord(p, offWord);
                continue;
            }
            // A channel without the stimulus stays at the holding voltage, so it sees a capacitive
            // current only when that voltage changes.
            const double u = channel.stimulus ? v : holding;
            const double du = channel.stimulus ? dv : dHolding;
            // Sums the ohmic current, the current of the capacitance that cFast leaves
            // uncompensated, and the noise. 100 mV over 200 MOhm adds 0.5 nA.
            double current = u * channel.conductance + (channel.capacitance - channel.cFast) * du +
                             channel.noise * random_.gaussian();
            if (channel.eventAmplitude != 0.0) {
                channel.eventRemaining -= rowPeriod_;
                if (channel.eventRemaining <= 0.0) {
                    // Short dwells can switch several times within one row, so the states before
                    // and after are compared, and a row counts at most one opening.
                    const bool wasOpen = channel.eventOpen;
                    advanceEvents(k, 0.0);
                    channel.eventsOpened += channel.eventOpen && !wasOpen ? 1 : 0;
                }
                if (channel.eventOpen) {
                    current += channel.eventAmplitude;
                }
            }
            putWord(p, currentWord(current * channel.inverseStep));
        }
        // Has to happen here, while p still points just past the current words and rowNumber_ is
        // still this row's number.
        if (rowCounter_) {
            overwriteRowCounter(p, l);
        }
        rowNumber_++;
        for (uint16_t word : gpWords_) {
            putWord(p, word);
        }
    }
    gpTime_ += static_cast<double>(l.packetSamples) * rowPeriod_;
    advanceWasher(static_cast<double>(l.packetSamples) * rowPeriod_);
}

// Fault positions count generated bytes from the start of the stream, including those later
// dropped. A fault may span packets: a drop of 1050 to 1120 takes 50 bytes from a packet holding
// 1000 to 1100 and the other 20 from the next.
void SimAmplifier::applyStreamFaults(std::vector<uint8_t> &out, size_t packetAt) {
    const uint64_t begin = streamBytes_;
    const uint64_t end = begin + (out.size() - packetAt);
    streamBytes_ = end;
    if (faults_.empty()) {
        return;
    }
    // Corruptions first, then drops from the back so that earlier positions hold.
    for (const StreamFault_t &fault : faults_) {
        if (!fault.drop) {
            for (uint64_t i = std::max(fault.begin, begin); i < std::min(fault.end, end); i++) {
                out[packetAt + (i - begin)] ^= 0xFF;
            }
        }
    }
    for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
        const uint64_t from = std::max(it->begin, begin);
        const uint64_t to = std::min(it->end, end);
        if (it->drop && from < to) {
            const auto first = out.begin() + static_cast<std::ptrdiff_t>(packetAt + (from - begin));
            out.erase(first, first + static_cast<std::ptrdiff_t>(to - from));
        }
    }
    // A fault that reaches past this packet stays listed for the ones to come.
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(), [&](const StreamFault_t &f) { return f.end <= end; }),
                  faults_.end());
}

// ---- Tests' handles -------------------------------------------------------------

SimAmplifierStatus_t SimAmplifier::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    SimAmplifierStatus_t status;
    status.settings = settings_;
    status.received = received_;
    status.holdingVoltage = waveform_.holdingVoltage();
    status.protocolShape = waveform_.shape();
    status.streaming = streaming_;
    status.packetsSent = packetsSent_;
    status.packetsLost = packetsLost_;
    status.rowNumber = rowNumber_;
    status.overruns = overruns_;
    status.messagesReceived = messagesReceived_;
    status.messagesTruncated = decoder_.truncatedMessages();
    status.protocolStarts = protocolStarts_;
    status.stalls = stalls_;
    status.stallWatched = stallAskedUntil_ - stallFrom_;
    status.lastStall = lastStall_;
    status.fpgaResets = fpgaResets_;
    status.frontEndResets = frontEndResets_;
    for (const ChannelModel_t &channel : channels_) {
        status.eventsOpened.push_back(channel.eventsOpened);
    }
    return status;
}

SimCell_t SimAmplifier::cell(uint16_t channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channel < cells_.size() ? cells_[channel] : SimCell_t{};
}

void SimAmplifier::setCell(uint16_t channel, const SimCell_t &cell) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channel < cells_.size()) {
        cells_[channel] = cell;
        updateChannelModels();
        // The dwell under way was drawn from the old cell's times, so the channel starts again
        // closed with a new one.
        channels_[channel].eventOpen = false;
        channels_[channel].eventRemaining = random_.exponential(cell.eventClosedTime);
    }
}

void SimAmplifier::setRowCounter(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    rowCounter_ = on;
}

// Spreads the row number over the first two channels, low bits first: with parts of 8 bits, row
// 258 would read 2 and 1. A single-channel device carries the low part only.
void SimAmplifier::overwriteRowCounter(uint8_t *rowEnd, const DeviceLayout_t &l) const {
    // The current words of the row just written end at rowEnd.
    uint8_t *first = rowEnd - 2 * l.currentChannels;
    constexpr uint64_t mask = (uint64_t(1) << rowCounterBits) - 1;
    for (uint32_t k = 0; k < std::min<uint32_t>(2, l.currentChannels); k++) {
        uint8_t *word = first + 2 * k;
        putWord(word, currentWord(static_cast<double>((rowNumber_ >> (k * rowCounterBits)) & mask)));
    }
}

// The value lasts until the simulator writes that register itself, as applySettings() does for the
// offsets.
void SimAmplifier::setInfoRegister(uint32_t address, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (address < infoValues_.size()) {
        infoValues_[address] = value;
    }
}

void SimAmplifier::dropBytes(uint32_t count, uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The offset counts from the next byte to be generated: with 5000 bytes so far, an offset of
    // 10 and a count of 4 remove bytes 5010 to 5013.
    faults_.push_back({streamBytes_ + offset, streamBytes_ + offset + count, true});
}

void SimAmplifier::corruptBytes(uint32_t count, uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({streamBytes_ + offset, streamBytes_ + offset + count, false});
}

void SimAmplifier::sendWrongSyncWords(uint32_t packets, uint32_t afterPackets) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new request replaces what is left of the previous one.
    wrongSyncPackets_ = packets;
    wrongSyncAfter_ = afterPackets;
}

// Opens a window from now on in which packets that start are lost. A second call replaces the
// window and clears the record of the previous stall.
void SimAmplifier::stall(vx4::Clock::Duration duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    stallFrom_ = vx4::activeClock().now();
    stallUntil_ = stallFrom_ + duration;
    stallAskedUntil_ = stallFrom_;
    lastStall_ = {};
    ++stalls_;
}

} // namespace vx4sim
