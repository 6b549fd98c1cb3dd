// Receive path on byte buffers: framing, parsers, filters, flags and the
// output rings, without a driver.
#include "tests/devicelib/prefixedvalues.h"
#include "tests/support/testdevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

using namespace vx4test;

using Rows = std::vector<std::vector<int16_t>>;

constexpr uint32_t rowsPerPacket = 16;

// Row n of the test stream: distinct small codes on every channel.
std::vector<int16_t> streamRow(uint32_t n) {
    std::vector<int16_t> row(TestDevice::channels);
    for (int k = 0; k < TestDevice::channels; k++) {
        row[k] = static_cast<int16_t>(static_cast<int>((n * 37 + k * 1001) % 3000) - 1500);
    }
    return row;
}

Rows streamRows(uint32_t firstPacket, uint32_t endPacket) {
    Rows rows;
    for (uint32_t n = firstPacket * rowsPerPacket; n < endPacket * rowsPerPacket; n++) {
        rows.push_back(streamRow(n));
    }
    return rows;
}

std::vector<uint8_t> streamBytes(uint32_t firstPacket, uint32_t endPacket) {
    std::vector<uint8_t> bytes;
    for (uint32_t p = firstPacket; p < endPacket; p++) {
        const std::vector<uint8_t> packet =
            newFramePacket(streamRows(p, p + 1), static_cast<uint8_t>(p % 4), static_cast<uint8_t>(p));
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

Rows concat(std::initializer_list<Rows> parts) {
    Rows rows;
    for (const Rows &part : parts) {
        rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
}

template <class Device> class Receiver {
public:
    Receiver() : device(std::make_unique<Device>("TEST0001")) { EXPECT_EQ(device->initialize(), Success); }
    ~Receiver() { device->deinitialize(); }

    // Feeds the bytes in chunks (0: all at once), then frames what is pending,
    // as the next read would.
    void feed(const std::vector<uint8_t> &bytes, size_t chunk = 0) {
        chunk = chunk == 0 ? bytes.size() : chunk;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const size_t count = std::min(chunk, bytes.size() - at);
            device->feedReceivedBytes(bytes.data() + at, static_cast<uint32_t>(count));
        }
        device->frameReceivedBytes(false);
    }

    // Every frame waiting: unfiltered codes, and the filtered ones in `filtered`.
    Rows readAll(Rows *filtered = nullptr) {
        Rows rows;
        for (;;) {
            int16_t *a = nullptr;
            int16_t *b = nullptr;
            uint32_t frames = 0;
            device->readData(a, b, 500000, frames);
            if (frames == 0) {
                return rows;
            }
            for (uint32_t f = 0; f < frames; f++) {
                rows.emplace_back(b + f * TestDevice::channels, b + (f + 1) * TestDevice::channels);
                if (filtered != nullptr) {
                    filtered->emplace_back(a + f * TestDevice::channels, a + (f + 1) * TestDevice::channels);
                }
            }
        }
    }

    QueueStatus_t status() {
        QueueStatus_t s;
        device->getQueueStatus(s);
        return s;
    }

    std::unique_ptr<Device> device;
};

TEST(ReceivePath, SameRowsWhateverTheChunking) {
    // The cut end of a packet first: skipped without a lost-data report.
    std::vector<uint8_t> bytes = {0x12, 0x7F, 0xFF, 0x80, 0x01, 0x00, 0x7F};
    const std::vector<uint8_t> stream = streamBytes(0, 40);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    // The last packet waits for the sync word of the one after it.
    const Rows expected = streamRows(0, 39);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{197}, size_t{198}, size_t{199}, size_t{1000}, size_t{0}}) {
        Receiver<TestDevice> receiver;
        receiver.feed(bytes, chunk);
        EXPECT_EQ(receiver.readAll(), expected) << "chunk " << chunk;
        EXPECT_FALSE(receiver.status().lostDataFlag) << "chunk " << chunk;
    }
}

TEST(ReceivePath, InfoRegistersTakeTheLastValueAndIgnoreForeignAddresses) {
    Receiver<TestDevice> receiver;
    std::vector<uint8_t> bytes;
    for (const auto &[address, value] : std::vector<std::pair<uint8_t, uint8_t>>{{2, 7}, {200, 9}, {2, 8}, {0, 1}}) {
        const std::vector<uint8_t> packet = newFramePacket(streamRows(0, 1), address, value);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    receiver.feed(bytes);
    EXPECT_EQ(receiver.device->infoRegister(2), 8);
    EXPECT_EQ(receiver.device->infoRegister(1), 0);
    EXPECT_EQ(receiver.device->infoRegister(3), 0);
}

// The test device has 4 info registers: the last address is taken, the first
// one beyond the count is not stored anywhere.
TEST(ReceivePath, InfoRegisterAddressIsBoundedByTheCountExactly) {
    struct Case_t {
        uint8_t address;
        bool stored;
    };
    for (const Case_t &c : {Case_t{3, true}, Case_t{4, false}}) {
        SCOPED_TRACE(int(c.address));
        Receiver<TestDevice> receiver;
        const std::vector<uint8_t> packet = newFramePacket(streamRows(0, 1), c.address, 0x5A);
        std::vector<uint8_t> bytes = packet;
        // A second packet, so that the first is parsed.
        const std::vector<uint8_t> next = newFramePacket(streamRows(1, 1), 0, 0);
        bytes.insert(bytes.end(), next.begin(), next.end());
        receiver.feed(bytes);
        EXPECT_EQ(receiver.device->infoRegister(c.address), c.stored ? 0x5A : 0);
    }
}

TEST(ReceivePath, PacketsAcrossTheEndOfTheByteRing) {
    // 5400 packets are more than the 1 MiB ring holds, and 198 does not
    // divide it: packets straddle its end on the way.
    Receiver<TestDevice> receiver;
    const uint32_t packets = 5400;
    Rows rows;
    for (uint32_t first = 0; first < packets; first += 600) {
        receiver.feed(streamBytes(first, first + 600), 4096);
        const Rows part = receiver.readAll();
        rows.insert(rows.end(), part.begin(), part.end());
    }
    EXPECT_EQ(rows, streamRows(0, packets - 1));
    EXPECT_FALSE(receiver.status().lostDataFlag);
}

TEST(ReceivePath, DamagedStretchesLoseOnlyWhatTheyHitAndResynchronise) {
    const uint32_t packetBytes = TestDevice::packetBytes;
    const struct {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
        Rows expected;
    } cases[] = {
        {"sync word of packet 5 damaged", [&](std::vector<uint8_t> &b) { b[5 * packetBytes + 1] = 0x00; },
         concat({streamRows(0, 5), streamRows(6, 19)})},
        {"byte dropped inside packet 5", [&](std::vector<uint8_t> &b) { b.erase(b.begin() + 5 * packetBytes + 50); },
         concat({streamRows(0, 5), streamRows(6, 19)})},
        {"packet 5 cut after its sync word",
         [&](std::vector<uint8_t> &b) { b.erase(b.begin() + 5 * packetBytes + 4, b.begin() + 6 * packetBytes); },
         concat({streamRows(0, 5), streamRows(6, 19)})},
        {"garbage between packets 7 and 8",
         [&](std::vector<uint8_t> &b) { b.insert(b.begin() + 8 * packetBytes, 333, uint8_t{0x7F}); },
         concat({streamRows(0, 7), streamRows(8, 19)})},
    };
    for (const auto &c : cases) {
        for (size_t chunk : {size_t{0}, size_t{61}}) {
            Receiver<TestDevice> receiver;
            std::vector<uint8_t> bytes = streamBytes(0, 20);
            c.damage(bytes);
            receiver.feed(bytes, chunk);
            EXPECT_EQ(receiver.readAll(), c.expected) << c.name << ", chunk " << chunk;
            EXPECT_TRUE(receiver.status().lostDataFlag) << c.name;
            EXPECT_FALSE(receiver.status().lostDataFlag) << c.name << ": the flag is cleared once reported";
        }
    }
}

TEST(ReceivePath, StoppedStreamGivesItsLastWholePacket) {
    Receiver<TestDevice> receiver;
    receiver.feed(streamBytes(0, 10));
    EXPECT_EQ(receiver.readAll(), streamRows(0, 9));
    // Once the stream has stopped, the last packet is taken without the next sync word.
    receiver.device->frameReceivedBytes(true);
    EXPECT_EQ(receiver.readAll(), streamRows(9, 10));
    // A cut packet is not.
    std::vector<uint8_t> cut = streamBytes(10, 11);
    cut.resize(30);
    receiver.feed(cut);
    receiver.device->frameReceivedBytes(true);
    EXPECT_TRUE(receiver.readAll().empty());
    EXPECT_EQ(receiver.device->rxPending(), 30u);
}

TEST(ReceivePath, LegacyFrames) {
    Receiver<TestLegacyDevice> receiver;
    receiver.device->setVoltageScaling(2, 100);
    std::vector<std::vector<uint16_t>> codes(rowsPerPacket, std::vector<uint16_t>(TestDevice::channels));
    Rows expected(rowsPerPacket, std::vector<int16_t>(TestDevice::channels));
    for (uint32_t r = 0; r < rowsPerPacket; r++) {
        // Voltage zero at 0x2000, divided by 2, plus 100 units of reference.
        codes[r][0] = static_cast<uint16_t>(TestLegacyDevice::legacyZero + 10 * r - 75);
        expected[r][0] = static_cast<int16_t>((static_cast<int>(10 * r) - 75) / 2 + 100);
        for (int k = 1; k < TestDevice::channels; k++) {
            codes[r][k] = static_cast<uint16_t>(0x8000 + 100 * k - 250 + r);
            expected[r][k] = static_cast<int16_t>(100 * k - 250 + r);
        }
    }
    std::vector<uint8_t> bytes;
    for (int p = 0; p < 3; p++) {
        const std::vector<uint8_t> packet = legacyFramePacket(codes);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    receiver.feed(bytes, 37);
    EXPECT_EQ(receiver.readAll(), concat({expected, expected}));
    EXPECT_FALSE(receiver.status().lostDataFlag);
}

TEST(ReceivePath, VoltageDividerAndReferenceOffsetInSixteenBits) {
    Receiver<TestDevice> receiver;
    receiver.device->setVoltageScaling(3, 30000);
    Rows rows(rowsPerPacket, std::vector<int16_t>(TestDevice::channels, 0));
    rows[0][0] = -7;    // -7 / 3 truncates to -2
    rows[1][0] = 32767; // 10922 + 30000 wraps in 16 bits
    std::vector<uint8_t> bytes = newFramePacket(rows);
    const std::vector<uint8_t> next = newFramePacket(rows);
    bytes.insert(bytes.end(), next.begin(), next.end());
    receiver.feed(bytes);
    const Rows read = receiver.readAll();
    ASSERT_EQ(read.size(), rowsPerPacket);
    EXPECT_EQ(read[0][0], 29998);
    EXPECT_EQ(read[1][0], static_cast<int16_t>(static_cast<uint16_t>(40922)));
}

TEST(ReceivePath, RangeWatchFlags) {
    // Codes of the four current channels, the same in every frame of a packet,
    // except where `lastFrame` differs.
    struct Case_t {
        const char *name;
        std::vector<int16_t> currents;
        std::vector<int16_t> lastFrame;
        bool saturation, increase, decrease;
    };
    const Case_t cases[] = {
        {"all small", {2048, -2048, 0, 17}, {}, false, false, true},
        {"one code beyond small", {2049, 0, 0, 0}, {}, false, false, false},
        {"near full scale in every frame", {30721, 0, 0, 0}, {}, false, true, false},
        {"negative near full scale", {0, -30721, 0, 0}, {}, false, true, false},
        {"one frame without", {30721, 0, 0, 0}, {30720, 0, 0, 0}, false, false, false},
        {"positive saturation", {32766, 0, 0, 0}, {}, true, true, false},
        {"full scale is not saturation", {32767, 0, 0, 0}, {}, false, true, false},
        {"negative saturation", {-32768, 0, 0, 0}, {}, true, true, false},
        {"saturated everywhere wants no decrease", {32766, 32766, -32768, -32768}, {}, true, true, false},
    };
    for (const Case_t &c : cases) {
        Receiver<TestDevice> receiver;
        receiver.device->setSelectedCurrentRange(1);
        Rows rows(rowsPerPacket, std::vector<int16_t>(TestDevice::channels, 0));
        for (uint32_t r = 0; r < rowsPerPacket; r++) {
            const std::vector<int16_t> &currents =
                (r + 1 == rowsPerPacket && !c.lastFrame.empty()) ? c.lastFrame : c.currents;
            std::copy(currents.begin(), currents.end(), rows[r].begin() + 1);
            rows[r][0] = 32767; // voltage and general-purpose codes never count
            rows[r][5] = -32768;
        }
        std::vector<uint8_t> bytes = newFramePacket(rows);
        const std::vector<uint8_t> quiet = newFramePacket(Rows(rowsPerPacket, std::vector<int16_t>(6, 0)));
        bytes.insert(bytes.end(), quiet.begin(), quiet.end());
        receiver.feed(bytes);
        const QueueStatus_t status = receiver.status();
        EXPECT_EQ(status.availableDataPackets, rowsPerPacket) << c.name;
        EXPECT_EQ(status.saturationFlag, c.saturation) << c.name;
        EXPECT_EQ(status.currentRangeIncreaseFlag, c.increase) << c.name;
        EXPECT_EQ(status.currentRangeDecreaseFlag, c.decrease) << c.name;
        EXPECT_FALSE(status.spareFlag);
    }
}

TEST(ReceivePath, RangeWishesBeyondTheTableAreNotReported) {
    for (uint16_t selected : {uint16_t{0}, uint16_t{2}}) {
        Receiver<TestDevice> receiver;
        receiver.device->setSelectedCurrentRange(selected);
        // A quiet packet parsed alone, then a loud one: both wishes are raised.
        const Rows loud(rowsPerPacket, {0, 31000, 31000, 31000, 31000, 0});
        for (const Rows &rows : {Rows(rowsPerPacket, std::vector<int16_t>(6, 0)), loud, loud}) {
            receiver.feed(newFramePacket(rows));
        }
        const QueueStatus_t status = receiver.status();
        EXPECT_EQ(status.availableDataPackets, 2 * rowsPerPacket);
        EXPECT_EQ(status.currentRangeDecreaseFlag, selected > 0);
        EXPECT_EQ(status.currentRangeIncreaseFlag, selected < 2);
    }
}

TEST(ReceivePath, OverflowKeepsTheNewestRows) {
    Receiver<TestDevice> receiver;
    const uint32_t ringFrames = 0x400000;
    receiver.device->fillOutputRing(ringFrames - 16);
    receiver.feed(streamBytes(0, 4));
    EXPECT_TRUE(receiver.status().bufferOverflowFlag);
    EXPECT_FALSE(receiver.status().bufferOverflowFlag);
    // The reader gets a whole ring, the fed rows last.
    uint32_t total = 0;
    std::vector<int16_t> last;
    for (;;) {
        int16_t *a = nullptr;
        int16_t *b = nullptr;
        uint32_t frames = 0;
        receiver.device->readData(a, b, 500000, frames);
        if (frames == 0) {
            break;
        }
        total += frames;
        last.assign(b, b + static_cast<size_t>(frames) * TestDevice::channels);
    }
    EXPECT_EQ(total, ringFrames);
    ASSERT_GE(last.size(), 48u * TestDevice::channels);
    Rows tail;
    for (size_t r = last.size() / TestDevice::channels - 48; r < last.size() / TestDevice::channels; r++) {
        tail.emplace_back(last.begin() + r * TestDevice::channels, last.begin() + (r + 1) * TestDevice::channels);
    }
    EXPECT_EQ(tail, streamRows(0, 3));
}

TEST(ReceivePath, ReadDataAndQueueStatusCounts) {
    Receiver<TestDevice> receiver;
    QueueStatus_t status;
    EXPECT_EQ(receiver.device->getQueueStatus(status), WarningNoDataAvailable);
    receiver.feed(streamBytes(0, 3));
    EXPECT_EQ(receiver.device->getQueueStatus(status), Success);
    EXPECT_EQ(status.availableDataPackets, 32u);

    int16_t *a = nullptr;
    int16_t *b = nullptr;
    uint32_t frames = 0;
    EXPECT_EQ(receiver.device->readData(a, b, 20, frames), Success);
    EXPECT_EQ(frames, 20u);
    EXPECT_EQ(receiver.device->readData(a, b, 20, frames), WarningNotEnoughAvailableData);
    EXPECT_EQ(frames, 12u);
    EXPECT_EQ(std::vector<int16_t>(b, b + 6), streamRow(20));
    // With the filter off, the filtered rows equal the unfiltered ones.
    EXPECT_EQ(std::vector<int16_t>(a, a + 12 * 6), std::vector<int16_t>(b, b + 12 * 6));

    receiver.feed(streamBytes(3, 5));
    EXPECT_EQ(receiver.device->purgeData(false), Success);
    EXPECT_EQ(receiver.device->getQueueStatus(status), WarningNoDataAvailable);
}

// The queue status counts every frame held, also beyond what one read may
// take: frames over the read cap are waiting, not missing.
TEST(ReceivePath, QueueStatusCountsFramesBeyondTheReadCap) {
    Receiver<TestDevice> receiver;
    receiver.device->setMaxReadFrames(20);
    receiver.feed(streamBytes(0, 3));
    QueueStatus_t status;
    EXPECT_EQ(receiver.device->getQueueStatus(status), Success);
    EXPECT_EQ(status.availableDataPackets, 32u);

    int16_t *a = nullptr;
    int16_t *b = nullptr;
    uint32_t frames = 0;
    EXPECT_EQ(receiver.device->readData(a, b, 32, frames), WarningNotEnoughAvailableData);
    EXPECT_EQ(frames, 20u) << "one read stays within the cap";
    EXPECT_EQ(receiver.device->getQueueStatus(status), Success);
    EXPECT_EQ(status.availableDataPackets, 12u);
}

// After a purge the rows read are one unbroken stretch of the stream. The
// receive thread holds back the last packet it read (it waits for the next
// sync word), and may hold bytes it read but has not framed yet; a purge of
// the USB buffer drops the packets after them, so they must go too, or the
// first rows after the purge would be followed by a jump. Without purging
// the USB buffer, the stream goes on where it was.
TEST(ReceivePath, PurgeLeavesAnUnbrokenStream) {
    struct Case_t {
        const char *name;
        bool purgeRx;
        bool framedBeforePurge; // else read from the driver but not framed yet
        Rows expected;          // rows read after the purge
    };
    // Packets 0 to 4 come before the purge; with the USB buffer purged the
    // device's next bytes start at packet 9, else at packet 5.
    const Case_t cases[] = {
        {"USB buffer purged", true, true, streamRows(9, 11)},
        {"USB buffer purged, bytes not framed yet", true, false, streamRows(9, 11)},
        {"USB buffer kept", false, true, streamRows(4, 7)},
        {"USB buffer kept, bytes not framed yet", false, false, streamRows(0, 7)},
    };
    for (const Case_t &c : cases) {
        Receiver<TestDevice> receiver;
        const std::vector<uint8_t> before = streamBytes(0, 5);
        if (c.framedBeforePurge) {
            receiver.feed(before);
            EXPECT_EQ(receiver.readAll(), streamRows(0, 4)) << c.name;
        } else {
            // At the top rate a run is many packets long: these few wait
            // unframed in the receive buffer.
            receiver.device->setRate({200.0, kilo, "Hz"}, {5.0, micro, "s"});
            receiver.device->updateRxPollingParameters();
            receiver.device->feedReceivedBytes(before.data(), static_cast<uint32_t>(before.size()));
        }
        EXPECT_EQ(receiver.device->purgeData(c.purgeRx), Success) << c.name;
        const uint32_t resume = c.purgeRx ? 9 : 5;
        receiver.feed(streamBytes(resume, resume + 3));
        EXPECT_EQ(receiver.readAll(), c.expected) << c.name;
        // Bytes dropped on request are no loss of the device's.
        EXPECT_FALSE(receiver.status().lostDataFlag) << c.name;
    }
}

// An independent biquad: the low-pass and high-pass sections of the audio-EQ
// cookbook with Q = 1/sqrt(2), in transposed direct form II.
struct CookbookBiquad {
    CookbookBiquad(double cutoff, double rate, bool lowPass) {
        const double w0 = 2.0 * M_PI * cutoff / rate;
        const double alpha = std::sin(w0) / (2.0 / std::sqrt(2.0));
        const double c = std::cos(w0);
        const double a0 = 1.0 + alpha;
        b0 = (lowPass ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0) / a0;
        b1 = (lowPass ? 1.0 - c : -(1.0 + c)) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
};

TEST(ReceivePath, DigitalFilterMatchesAnIndependentBiquad) {
    for (bool lowPass : {true, false}) {
        Receiver<TestDevice> receiver;
        receiver.device->setRate({5.0, kilo, "Hz"}, {200.0, micro, "s"});
        ASSERT_EQ(receiver.device->setDigitalFilter({400.0, noPrefixIndex, "Hz"}, lowPass, true), Success);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> codes(-20000, 20000);
        const uint32_t packets = 21;
        std::vector<uint8_t> bytes;
        Rows sent;
        for (uint32_t p = 0; p < packets; p++) {
            Rows rows(rowsPerPacket, std::vector<int16_t>(TestDevice::channels));
            for (auto &row : rows) {
                for (auto &code : row) {
                    code = static_cast<int16_t>(codes(random));
                }
            }
            if (p + 1 < packets) {
                sent.insert(sent.end(), rows.begin(), rows.end());
            }
            const std::vector<uint8_t> packet = newFramePacket(rows);
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        receiver.feed(bytes, 500);
        Rows filtered;
        const Rows unfiltered = receiver.readAll(&filtered);
        ASSERT_EQ(unfiltered, sent);
        for (int k = 0; k < TestDevice::channels; k++) {
            CookbookBiquad biquad(400.0, 5000.0, lowPass);
            for (size_t r = 0; r < sent.size(); r++) {
                const bool current = k >= 1 && k <= 4;
                const double y = current ? biquad.step(sent[r][k]) : sent[r][k];
                const double expected = std::max(-32768.0, std::min(32767.0, std::round(y)));
                ASSERT_NEAR(filtered[r][k], expected, 1.0) << "channel " << k << " row " << r;
            }
        }
    }
}

TEST(ReceivePath, DigitalFilterRefusesCutoffsItCannotApply) {
    Receiver<TestDevice> receiver;
    receiver.device->setRate({5.0, kilo, "Hz"}, {200.0, micro, "s"});
    const struct {
        Measurement_t cutoff;
        bool active;
        ErrorCodes_t code;
    } cases[] = {
        {{2.5, kilo, "Hz"}, true, ErrorValueOutOfRange},           {{2.49, kilo, "Hz"}, true, Success},
        {{0.0, kilo, "Hz"}, true, ErrorValueOutOfRange},           {{1.0, kilo, "V"}, true, ErrorValueOutOfRange},
        {{std::nan(""), kilo, "Hz"}, false, ErrorValueOutOfRange}, {{90.0, kilo, "Hz"}, false, Success},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(receiver.device->setDigitalFilter(c.cutoff, true, c.active), c.code) << c.cutoff.value;
    }
}

TEST(ReceivePath, DenoiserRemovesAPatternOfItsOwnPeriod) {
    Receiver<TestDevice> receiver;
    receiver.device->enableDenoiser(16);
    receiver.device->initializeRawDataFilterBuffers();
    receiver.device->configureRawDataFilter(8, 0.25, false);
    const int pattern[8] = {0, 900, -300, 40, 0, -700, 250, 60};
    const int level = 1200;
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    for (uint32_t p = 0; p < 40; p++) {
        Rows rows(rowsPerPacket, std::vector<int16_t>(TestDevice::channels, 0));
        for (auto &row : rows) {
            row[2] = static_cast<int16_t>(level + pattern[n++ % 8]);
        }
        const std::vector<uint8_t> packet = newFramePacket(rows);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    receiver.feed(bytes);
    const Rows rows = receiver.readAll();
    ASSERT_EQ(rows.size(), 39u * rowsPerPacket);
    // Once settled, what is left is the level plus the pattern's mean (31.25).
    for (size_t r = rows.size() - 64; r < rows.size(); r++) {
        EXPECT_NEAR(rows[r][2], level + 31.25, 1.5) << "row " << r;
    }
    // Early rows still carry the pattern, so the test can see it going.
    EXPECT_GT(std::abs(rows[1][2] - (level + 31)), 100);
}

// The parser's rows as the receive path describes them, one value at a time:
// the voltage divided and offset in 16 bits, each current channel through
// the denoiser step and a direct-form-I biquad with its own three-entry
// histories, general-purpose words as they are.
class PerValueParser {
public:
    struct Setup_t {
        int voltages, currents, gps;
        bool legacy;
        uint16_t voltageZero;
        int divider, offset;
        double b0, b1, b2, a1, a2;
        bool denoise;
        uint32_t window;
        double alpha;
    };

    explicit PerValueParser(const Setup_t &s)
        : s(s), inputs(s.currents), outputs(s.currents), templates(s.currents, std::vector<double>(s.window)),
          means(s.currents, 0.0) {}

    // The filtered and the unfiltered row of one frame of received words.
    void row(const std::vector<uint16_t> &words, std::vector<int16_t> &filtered, std::vector<int16_t> &unfiltered) {
        const int total = s.voltages + s.currents + s.gps;
        filtered.assign(total, 0);
        unfiltered.assign(total, 0);
        const int h0 = history;
        const int h1 = (h0 + 1) % 3;
        const int h2 = (h0 + 2) % 3;
        for (int k = 0; k < total; k++) {
            int16_t f = 0;
            int16_t u = 0;
            if (k < s.voltages) {
                const auto code = static_cast<int16_t>(static_cast<uint16_t>(words[k] - s.voltageZero));
                f = u = static_cast<int16_t>(code / s.divider + s.offset);
            } else if (k < s.voltages + s.currents) {
                const int c = k - s.voltages;
                double x = static_cast<int16_t>(static_cast<uint16_t>(words[k] - (s.legacy ? 0x8000 : 0)));
                if (s.denoise) {
                    double &t = templates[c][phase];
                    const double q = t;
                    t = t + s.alpha * (x - t);
                    means[c] = means[c] + (t - q) * (1.0 / s.window);
                    x = x - t + means[c];
                }
                const double y = s.b0 * x + s.b1 * inputs[c][h1] + s.b2 * inputs[c][h2] - s.a1 * outputs[c][h1] -
                                 s.a2 * outputs[c][h2];
                inputs[c][h0] = x;
                outputs[c][h0] = y;
                f = static_cast<int16_t>(std::round(std::max(-32768.0, std::min(32767.0, y))));
                u = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, x)));
            } else {
                f = u = static_cast<int16_t>(words[k]);
            }
            filtered[k] = f;
            unfiltered[k] = u;
        }
        history = h0 == 0 ? 2 : h0 - 1;
        phase = (phase + 1) % (s.denoise ? s.window : 1);
    }

private:
    Setup_t s;
    std::vector<std::array<double, 3>> inputs;
    std::vector<std::array<double, 3>> outputs;
    std::vector<std::vector<double>> templates;
    std::vector<double> means;
    int history = 2;
    uint32_t phase = 0;
};

Rows rowsAsCodes(const std::vector<std::vector<uint16_t>> &words) {
    Rows rows;
    for (const auto &row : words) {
        rows.emplace_back(row.begin(), row.end());
    }
    return rows;
}

TEST(ReceivePath, ParsedRowsEqualAPerValueReference) {
    struct Case_t {
        const char *name;
        uint16_t currents, gps;
        bool legacy;
        int divider, offset;
        bool filter, lowPass;
        uint32_t maxWindow, window; // 0: no denoiser
        double alpha;
    };
    const Case_t cases[] = {
        {"five values, low-pass and denoiser", 4, 1, false, 3, -7, true, true, 8, 5, 0.3},
        {"34 values, high-pass and a full window", 32, 1, false, 1, 0, true, false, 64, 64, 0.05},
        {"34 values, low-pass, no denoiser", 32, 1, false, 2, 11, true, true, 0, 0, 0.0},
        {"34 values, denoiser only", 32, 1, false, 1, 0, false, true, 16, 3, 0.5},
        {"one current, long window", 1, 0, false, 1, 0, true, true, 2048, 2000, 0.01},
        {"legacy frame, low-pass and denoiser", 5, 0, true, 2, 100, true, true, 4, 4, 0.25},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDefinition_t definition = layoutDefinition("TEST0001", c.currents, c.gps, c.legacy);
        definition.legacyVoltageZeroCode = c.legacy ? 0x2000 : 0;
        setSamplingRates(definition, {5.0});
        TestDevice device(std::move(definition));
        ASSERT_EQ(device.initialize(), Success);
        device.setRate({5.0, kilo, "Hz"}, {200.0, micro, "s"});
        device.setVoltageScaling(static_cast<uint16_t>(c.divider), static_cast<int16_t>(c.offset));
        const uint16_t voltageZero = c.legacy ? device.definition().legacyVoltageZeroCode : 0;
        ASSERT_EQ(device.setDigitalFilter({c.lowPass ? 300.0 : 40.0, noPrefixIndex, "Hz"}, c.lowPass, c.filter),
                  Success);
        if (c.window > 0) {
            device.enableDenoiser(c.maxWindow);
            device.initializeRawDataFilterBuffers();
            device.configureRawDataFilter(c.window, c.alpha, false);
        }

        // The section's coefficients as the filter setter defines them.
        const double k = std::tan(M_PI * (c.lowPass ? 300.0 : 40.0) * 200.0e-6);
        const double d = 1.0 + std::sqrt(2.0) * k + k * k;
        PerValueParser::Setup_t setup{1,   c.currents, c.gps, c.legacy, voltageZero,  c.divider, c.offset, 1.0,
                                      0.0, 0.0,        0.0,   0.0,      c.window > 0, c.window,  c.alpha};
        if (c.filter) {
            setup.a1 = 2.0 * (k * k - 1.0) / d;
            setup.a2 = (1.0 - std::sqrt(2.0) * k + k * k) / d;
            setup.b0 = c.lowPass ? k * k / d : 1.0 / d;
            setup.b1 = c.lowPass ? 2.0 * setup.b0 : -2.0 * setup.b0;
            setup.b2 = setup.b0;
        }
        PerValueParser reference(setup);

        // Packets of noise around a level, with full-scale codes now and then
        // so the clamps and the 16-bit voltage arithmetic are reached; enough
        // packets to wrap the byte ring.
        const int total = 1 + c.currents + c.gps;
        std::mt19937 random(7);
        std::normal_distribution<double> noise(1500.0, 9000.0);
        std::uniform_int_distribution<int> rare(0, 200);
        const uint32_t packetBytes = device.definition().rxPacketBytes;
        const uint32_t packets = (0x100000 + 20000) / packetBytes + 2;
        std::vector<uint8_t> bytes;
        Rows expectedFiltered;
        Rows expectedUnfiltered;
        std::vector<int16_t> f;
        std::vector<int16_t> u;
        for (uint32_t p = 0; p < packets; p++) {
            std::vector<std::vector<uint16_t>> words(rowsPerPacket, std::vector<uint16_t>(total));
            for (auto &row : words) {
                for (auto &word : row) {
                    const int r = rare(random);
                    const double v = r == 0 ? 32767.0 : r == 1 ? -32768.0 : noise(random);
                    const auto code = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
                    word = static_cast<uint16_t>(code + (c.legacy ? 0x8000 : 0));
                }
                if (p + 1 < packets) {
                    reference.row(row, f, u);
                    expectedFiltered.push_back(f);
                    expectedUnfiltered.push_back(u);
                }
            }
            const std::vector<uint8_t> packet =
                c.legacy ? legacyFramePacket(words) : newFramePacket(rowsAsCodes(words), static_cast<uint8_t>(p));
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            device.feedReceivedBytes(bytes.data() + at,
                                     static_cast<uint32_t>(std::min<size_t>(65536, bytes.size() - at)));
        }
        device.frameReceivedBytes(false);

        Rows filtered;
        Rows unfiltered;
        for (;;) {
            int16_t *a = nullptr;
            int16_t *b = nullptr;
            uint32_t frames = 0;
            device.readData(a, b, 500000, frames);
            if (frames == 0) {
                break;
            }
            for (uint32_t r = 0; r < frames; r++) {
                filtered.emplace_back(a + r * total, a + (r + 1) * total);
                unfiltered.emplace_back(b + r * total, b + (r + 1) * total);
            }
        }
        ASSERT_EQ(unfiltered.size(), expectedUnfiltered.size());
        for (size_t r = 0; r < unfiltered.size(); r++) {
            ASSERT_EQ(unfiltered[r], expectedUnfiltered[r]) << "unfiltered row " << r;
            ASSERT_EQ(filtered[r], expectedFiltered[r]) << "filtered row " << r;
        }
        device.deinitialize();
    }
}

TEST(ReceivePath, LongReadsAreParsedInRunsOfAtMostTenMillisecondsOrTheNearestReadersWait) {
    // 198-byte packets of 16 rows: 10 ms of them, or 64 KiB (330 packets) if
    // fewer; where the nearest reader waits for more rows, the packets that
    // bring them, at most 40 ms of them.
    const struct {
        double rateKhz;
        uint32_t readerWaitRows;
        uint32_t packets;
        std::vector<uint32_t> runs; // rows each parse run hands to the readers
    } cases[] = {
        {50.0, 0, 100, {32 * 16, 32 * 16, 32 * 16, 3 * 16}},
        {1000.0, 0, 700, {330 * 16, 330 * 16, 39 * 16}},
        {1.25, 0, 3, {16, 16}},
        // A reader that waits for fewer rows than 10 ms bring changes nothing.
        {50.0, 100, 100, {32 * 16, 32 * 16, 32 * 16, 3 * 16}},
        {1.25, 16, 3, {16, 16}},
        // A live view waiting for 25 ms of rows (31 or 32 of them) at 1.25 kHz:
        // two packets a run.
        {1.25, 32, 5, {32, 32}},
        {1.25, 31, 5, {32, 32}},
        // 40 ms of rows at most (three packets at 1.25 kHz), and no more than
        // one 16 KiB read (83 packets, 26.6 ms at 50 kHz).
        {1.25, 100000, 5, {48, 16}},
        {50.0, 100000, 300, {83 * 16, 83 * 16, 83 * 16, 50 * 16}},
        // Runs never hold more than 64 KiB.
        {1000.0, 100000, 700, {330 * 16, 330 * 16, 39 * 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rateKhz << " kHz, a reader waiting for " << c.readerWaitRows << " rows");
        Receiver<TestDevice> receiver;
        receiver.device->setRate({c.rateKhz, kilo, "Hz"}, {1000.0 / c.rateKhz, micro, "s"});
        receiver.device->updateRxPollingParameters();
        receiver.device->setReaderWait(c.readerWaitRows);
        std::vector<uint32_t> runs;
        receiver.device->setRowsParsedListener([&] {
            int16_t *a = nullptr;
            int16_t *b = nullptr;
            uint32_t frames = 0;
            receiver.device->readData(a, b, 1000000, frames);
            runs.push_back(frames);
        });
        // One read brings every packet; the last one waits for its successor.
        receiver.feed(streamBytes(0, c.packets));
        EXPECT_EQ(runs, c.runs) << c.rateKhz;
        receiver.device->setRowsParsedListener({});
    }
}

TEST(ReceivePath, ReadsAreFramedOnceTheNextWouldTakeThemPastARun) {
    // 198-byte packets of 16 rows; each case is one read's worth of bytes.
    const struct {
        double rateKhz;
        uint32_t packets;
        size_t rowsParsed;
    } cases[] = {
        // Reads of 83 packets (16 KiB), runs of 125 (10 ms): a read of 7 ms
        // waits for no second one.
        {200.0, 84, 83 * 16},
        // Fewer packets than 10 ms less a read: they wait for the next read.
        {200.0, 40, 0},
        // One packet a read and a run: every read is framed.
        {1.25, 2, 16},
    };
    for (const auto &c : cases) {
        Receiver<TestDevice> receiver;
        receiver.device->setRate({c.rateKhz, kilo, "Hz"}, {1000.0 / c.rateKhz, micro, "s"});
        receiver.device->updateRxPollingParameters();
        const std::vector<uint8_t> bytes = streamBytes(0, c.packets);
        receiver.device->feedReceivedBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(receiver.readAll().size(), c.rowsParsed) << c.rateKhz << " kHz, " << c.packets << " packets";
    }
}

TEST(ReceivePath, PollingParameters) {
    const struct {
        double rateKhz;
        uint32_t readerWaitRows;
        TestDevice::PollingParameters_t expected;
    } cases[] = {
        // Reads of 16 KiB (99 packets) or 10 ms of packets, whichever is less:
        // at 200 kHz the 16 KiB, below about 160 kHz the 10 ms.
        {200.0, 0, {125, 99, 3, 7920}},
        {50.0, 0, {32, 32, 3, 10240}},
        {5.0, 0, {4, 4, 3, 12800}},
        {1.25, 0, {1, 1, 3, 12800}},
        // The nearest reader waits for 25 ms of rows: at 1.25 kHz a read, a
        // run and a poll every two packets; at 5 kHz every eight.
        {1.25, 32, {2, 2, 3, 25600}},
        {5.0, 125, {8, 8, 3, 25600}},
        // Never more than 40 ms of rows.
        {1.25, 5000, {3, 3, 3, 38400}},
        // At 200 kHz a read of 16 KiB takes less than 10 ms of packets: the
        // reader's wait changes nothing.
        {200.0, 5000, {125, 99, 3, 7920}},
        // At 50 kHz the runs grow to one read of 16 KiB at most.
        {50.0, 5000, {99, 99, 3, 31680}},
    };
    for (const auto &c : cases) {
        // The test definition without its general-purpose channel: 166-byte packets of 16 rows.
        DeviceDefinition_t definition = testDeviceDefinition("TEST0001");
        definition.gpChannelsNum = 0;
        definition.deriveFraming();
        ASSERT_EQ(definition.rxPacketBytes, 166u);
        ASSERT_EQ(definition.packetSamplesNum, 16u);
        TestDevice device(std::move(definition));
        device.setRate({c.rateKhz, kilo, "Hz"}, {1000.0 / c.rateKhz, micro, "s"});
        device.updateRxPollingParameters();
        device.setReaderWait(c.readerWaitRows);
        const TestDevice::PollingParameters_t p = device.pollingParameters();
        SCOPED_TRACE(testing::Message() << "reader waits for " << c.readerWaitRows << " rows");
        EXPECT_EQ(p.packetsPerRun, c.expected.packetsPerRun) << c.rateKhz;
        EXPECT_EQ(p.minPacketsPerRead, c.expected.minPacketsPerRead) << c.rateKhz;
        EXPECT_EQ(p.maxEmptyPolls, c.expected.maxEmptyPolls) << c.rateKhz;
        EXPECT_EQ(p.pollSleepUs, c.expected.pollSleepUs) << c.rateKhz;
    }
}

} // namespace
