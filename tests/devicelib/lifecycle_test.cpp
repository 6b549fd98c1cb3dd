// Connection lifecycle on the `sim` back end: connect, the messages it sends,
// every failing step, disconnect, EEPROM access mode, lost connection, factory.
#include "devicelib/devicetyperegistry.h"
#include "tests/support/dispatcherfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;
using ftdi::SimCall_t;
using Message = std::vector<uint8_t>;

class Lifecycle : public DispatcherTest {
protected:
    void TearDown() override {
        if (device) {
            // The result is ignored because a test may have disconnected already, which makes this
            // second call answer an error.
            device->disconnect();
        }
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }
};

TEST_F(Lifecycle, ConnectSendsResetPulseThenSettingsOnceTheDeviceStreams) {
    ASSERT_EQ(connectDevice(), Success);
    const ftdi::SimChannelState_t state = sim.channelState(serial, 'B');
    EXPECT_EQ(state.opens, 1u);
    EXPECT_EQ(state.latencyTimer, 2);
    EXPECT_EQ(state.inTransferSize, 4096u);
    EXPECT_EQ(state.outTransferSize, 4096u);
    EXPECT_EQ(state.purges, std::vector<uint32_t>{3});
    // Bit modes belong to FIFO mode; a plain connect must leave them alone.
    EXPECT_TRUE(state.bitModes.empty());
    EXPECT_TRUE(writes().empty()) << "nothing is sent before the device streams";

    startStreaming();
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 3; }));
    Message pulse = TestDevice::templateMessage();
    // The reset bit is set in the first message only. The unchanged template that follows clears
    // it again and so ends the pulse, and the settings come last.
    pulse[1] |= 0x02; // FPGA reset
    Message settings = TestDevice::templateMessage();
    settings[5] = 0x10; // stimulus filter option 0 (negated), protocol 0
    settings[10] = 100; // Thold 0.1 s in ms
    settings[12] = 20;  // Tpulse
    settings[14] = 5;   // N
    EXPECT_EQ(writes(), (std::vector<Message>{pulse, TestDevice::templateMessage(), settings}));
    // The message kept by the device must match the last one sent, since later changes start from
    // it.
    EXPECT_EQ(device->getTxMessage(), settings);
}

TEST_F(Lifecycle, FifoModeConfiguration) {
    device = std::make_unique<TestDevice>(serial);
    // Chosen before initialize() and connect(), because connect applies the bit modes, transfer
    // sizes and flow control that depend on it.
    device->setFifoMode(true);
    ASSERT_EQ(device->initialize(), Success);
    ASSERT_EQ(device->connect(nullptr), Success);
    const ftdi::SimChannelState_t state = sim.channelState(serial, 'B');
    // The order counts: mode 0x00 is set first, then 0x40.
    EXPECT_EQ(state.bitModes, (std::vector<uint8_t>{0x00, 0x40}));
    EXPECT_EQ(state.inTransferSize, 65536u);
    EXPECT_EQ(state.outTransferSize, 65536u);
    EXPECT_EQ(state.flowControl, 0x0100);
}

// Each row breaks one step of connect and expects that step's code with no handle left open. The
// SetBitMode row needs FIFO mode, since a plain connect sets no bit mode and would never meet the
// fault.
TEST_F(Lifecycle, EveryFailingStepReleasesWhatItTookAndAnswersItsCode) {
    const struct {
        SimCall_t call;
        bool fifo;
        ErrorCodes_t code;
    } cases[] = {
        {SimCall_t::Open, false, ErrorDeviceConnectionFailed},
        {SimCall_t::SetLatencyTimer, false, ErrorFtdiConfigurationFailed},
        {SimCall_t::SetUsbParameters, false, ErrorFtdiConfigurationFailed},
        {SimCall_t::Purge, false, ErrorFtdiConfigurationFailed},
        {SimCall_t::SetBitMode, true, ErrorFtdiConfigurationFailed},
        {SimCall_t::SetFlowControl, true, ErrorFtdiConfigurationFailed},
    };
    for (const auto &c : cases) {
        device = std::make_unique<TestDevice>(serial);
        device->setFifoMode(c.fifo);
        ASSERT_EQ(device->initialize(), Success);
        // The fault is aimed at channel B by serial number plus letter and strikes once.
        sim.injectFault({c.call, ftdi::StatusIoError, std::string(serial) + "B", 0, 1, 0});
        EXPECT_EQ(device->connect(nullptr), c.code) << static_cast<int>(c.call);
        EXPECT_EQ(sim.openHandleCount(), 0u) << static_cast<int>(c.call);
        // What the factory does next.
        EXPECT_EQ(device->disconnect(), Success);
        device.reset();
        // Drops a fault that was not used up, so it cannot strike in the next row.
        sim.clearFaults();
    }
}

TEST_F(Lifecycle, SeparateTransmitChannelGetsItsOwnHandle) {
    device = std::make_unique<TestDevice>(serial);
    // The first letter is the receive channel and the second the transmit channel. With two
    // different letters connect opens two handles, and the commands must appear on A alone.
    device->setChannels('B', 'A');
    ASSERT_EQ(device->initialize(), Success);
    ASSERT_EQ(device->connect(nullptr), Success);
    EXPECT_EQ(sim.openHandleCount(), 2u);
    startStreaming();
    ASSERT_TRUE(waitFor([&] { return writes('A').size() >= 3; }));
    EXPECT_TRUE(writes('B').empty());
    EXPECT_EQ(device->disconnect(), Success);
    EXPECT_EQ(sim.openHandleCount(), 0u);

    // A failing transmit channel does not leave the receive channel open.
    device = std::make_unique<TestDevice>(serial);
    // The fault below hits the transmit channel A, so cleaning up means closing a receive channel
    // that may already be open.
    device->setChannels('B', 'A');
    ASSERT_EQ(device->initialize(), Success);
    sim.injectFault({SimCall_t::Open, ftdi::StatusIoError, std::string(serial) + "A", 0, 1, 0});
    EXPECT_EQ(device->connect(nullptr), ErrorDeviceConnectionFailed);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(Lifecycle, ConnectAndDisconnectOnlyOnce) {
    ASSERT_EQ(connectDevice(), Success);
    EXPECT_EQ(device->connect(nullptr), ErrorDeviceAlreadyConnected);
    EXPECT_EQ(device->disconnect(), Success);
    EXPECT_EQ(sim.channelState(serial, 'B').open, false);
    EXPECT_EQ(device->disconnect(), ErrorDeviceNotConnected);
    // Once disconnected, a message is refused at once and not queued for a later connection.
    EXPECT_EQ(device->stackOutgoingMessage(device->getTxMessage()), ErrorSendMessageFailed);
}

TEST_F(Lifecycle, EepromAccessModeRoundTrip) {
    // The clock stands still here: the chip must not stay busy after a write.
    sim.setSpiEepromWriteCycleTime(serial, vx4::Clock::Duration::zero());
    ASSERT_EQ(connectDevice(), Success);
    std::vector<uint32_t> values;
    // Connected is not enough: the EEPROM can be reached only while access mode is on.
    EXPECT_EQ(device->readEeprom(values, {0}, {1}), ErrorEepromNotConnected);

    // An SPI channel that does not open gives the device its data channel back.
    sim.injectFault({SimCall_t::SpiOpen, ftdi::StatusIoError, "", 0, -1, 0});
    // A count of -1 makes each SPI open fail until the faults are cleared, so trying again cannot
    // hide the failure.
    EXPECT_EQ(device->setEepromAccessMode(true), ErrorEepromNotConnected);
    EXPECT_TRUE(sim.channelState(serial, 'B').open);
    sim.clearFaults();

    ASSERT_EQ(device->setEepromAccessMode(true), Success);
    // The data channel and the SPI channel are not held together: switching the mode on closes B
    // before the EEPROM is used through A.
    EXPECT_FALSE(sim.channelState(serial, 'B').open);
    EXPECT_TRUE(sim.spiState(serial, 'A').open);
    EXPECT_EQ(device->setEepromAccessMode(true), Success) << "already on";

    // The three lists run in parallel: value, address, size in bytes. Values are stored with the
    // high byte first, so 0x123456 in three bytes at address 10 becomes 12 34 56. The last entry
    // fills bytes 2044 to 2047.
    ASSERT_EQ(device->writeEeprom({0x123456, 0xAB, 0xDEADBEEF}, {10, 100, 2044}, {3, 1, 4}), Success);
    const std::vector<uint8_t> chip = sim.spiEepromContents(serial);
    EXPECT_EQ(std::vector<uint8_t>(chip.begin() + 10, chip.begin() + 13), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(chip[100], 0xAB);
    // Reads need not follow the layout of the writes: two bytes from address 11 start inside the
    // first value and give 0x3456.
    ASSERT_EQ(device->readEeprom(values, {10, 100, 2044, 11}, {3, 1, 4, 2}), Success);
    EXPECT_EQ(values, (std::vector<uint32_t>{0x123456, 0xAB, 0xDEADBEEF, 0x3456}));

    // Values already there are only read.
    const size_t cycles = sim.spiEepromWriteCycles(serial);
    ASSERT_EQ(device->writeEeprom({0x123456, 0xAB}, {10, 100}, {3, 1}), Success);
    EXPECT_EQ(sim.spiEepromWriteCycles(serial), cycles);

    // Layouts that do not fit are refused before anything is read or written.
    for (const auto &[addresses, sizes] : std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>{
             {{0}, {5}}, {{0}, {0}}, {{2046}, {4}}, {{0, 1}, {1}}, {{4000}, {1}}}) {
        // In order: a size over four bytes, a size of zero, a value running from 2046 to 2050 and
        // so past the end at 2048, two addresses with one size, and an address far outside.
        EXPECT_EQ(device->readEeprom(values, addresses, sizes), ErrorValueOutOfRange);
    }
    // Two values with a single address and size: the lists must have equal lengths for writes too.
    EXPECT_EQ(device->writeEeprom({1, 2}, {0}, {1}), ErrorValueOutOfRange);

    sim.injectFault({SimCall_t::SpiRead, ftdi::StatusIoError, "", 0, 1, 0});
    // A failed transfer is reported but does not end access mode, which is switched off in the
    // next step.
    EXPECT_EQ(device->readEeprom(values, {10}, {1}), ErrorEepromReadFailed);

    ASSERT_EQ(device->setEepromAccessMode(false), Success);
    EXPECT_FALSE(sim.spiState(serial, 'A').open);
    EXPECT_TRUE(sim.channelState(serial, 'B').open);
    // Three opens of channel B: the connect, the return after the refused SPI open, and the return
    // when the mode is switched off.
    EXPECT_EQ(sim.channelState(serial, 'B').opens, 3u);
}

TEST_F(Lifecycle, DisconnectFromEepromAccessMode) {
    ASSERT_EQ(connectDevice(), Success);
    ASSERT_EQ(device->setEepromAccessMode(true), Success);
    // No switch back to the data channel comes first, so disconnect itself has to close the SPI
    // channel.
    EXPECT_EQ(device->disconnect(), Success);
    EXPECT_FALSE(sim.spiState(serial, 'A').open);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(Lifecycle, UnpluggedDeviceIsReportedUntilTheDriverAnswersAgain) {
    ASSERT_EQ(connectDevice(), Success);
    QueueStatus_t status;
    // A connected device that has not streamed yet gives a warning, which callers must tell apart
    // from a lost connection.
    EXPECT_EQ(device->getQueueStatus(status), WarningNoDataAvailable);
    sim.unplug(serial);
    // Polled, because the loss need not be visible at the first query after the unplugging.
    EXPECT_TRUE(waitFor([&] { return device->getQueueStatus(status) == ErrorDeviceCommunicationFailed; }));
}

TEST_F(Lifecycle, StreamedPacketsArriveWholeAndTheLastOneAfterTheStreamStops) {
    ASSERT_EQ(connectDevice(), Success);
    std::vector<uint8_t> bytes;
    std::vector<std::vector<int16_t>> sent;
    for (int p = 0; p < 40; p++) {
        std::vector<std::vector<int16_t>> rows(16, std::vector<int16_t>(TestDevice::channels));
        for (size_t r = 0; r < rows.size(); r++) {
            for (int k = 0; k < TestDevice::channels; k++) {
                // The value encodes its place, so a lost or shifted row shows. Packet 2, row 3,
                // channel 1 holds 200 + 18 + 1 = 219.
                rows[r][k] = static_cast<int16_t>(p * 100 + static_cast<int>(r) * 6 + k);
            }
        }
        sent.insert(sent.end(), rows.begin(), rows.end());
        const std::vector<uint8_t> packet = newFramePacket(rows);
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    // All at once: with the test clock a pause between pieces would look like a stopped stream.
    sim.queueReceiveBytes(serial, 'B', bytes);
    std::vector<std::vector<int16_t>> received;
    ASSERT_TRUE(waitFor([&] {
        int16_t *a = nullptr;
        int16_t *b = nullptr;
        uint32_t frames = 0;
        // The result is not checked, since a poll may find nothing; `frames` starts at zero, and
        // then the loop below copies no rows.
        device->readData(a, b, 1000, frames);
        for (uint32_t f = 0; f < frames; f++) {
            // The samples behind `b` lie row after row, so row f runs from f * channels up to, but
            // not including, (f + 1) * channels. It is copied before the next readData call.
            received.emplace_back(b + f * TestDevice::channels, b + (f + 1) * TestDevice::channels);
        }
        // Reaching the full count requires the 40th packet as well: 40 packets of 16 rows make
        // 640, with no later data to push the last ones out.
        return received.size() >= sent.size();
    }));
    EXPECT_EQ(received, sent);
    QueueStatus_t status;
    device->getQueueStatus(status);
    EXPECT_FALSE(status.lostDataFlag);
}

// A device that sends a scripted stream a few bytes per driver call, then stops.
class TricklingModel : public ftdi::SimDeviceModel {
public:
    TricklingModel(std::vector<uint8_t> bytes, size_t perCall) : bytes(std::move(bytes)), perCall(perCall) {}
    void onWrite(char, const uint8_t *, size_t) override {}
    void produce(char letter, std::vector<uint8_t> &out, size_t room) override {
        if (letter != 'B') {
            return;
        }
        // Bounded by the script's step, the caller's room and what is left. As `sent` never passes
        // the size, the subtraction cannot wrap; once it reaches zero the stream has stopped.
        const size_t count = std::min({perCall, room, bytes.size() - sent});
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                   bytes.begin() + static_cast<std::ptrdiff_t>(sent + count));
        sent += count;
    }

private:
    std::vector<uint8_t> bytes;
    size_t perCall;
    size_t sent = 0;
};

TEST_F(Lifecycle, SlowStreamIsReadAndOnlyAStoppedOneLosesItsCutPacket) {
    // The first pass sends 31 whole packets, the second stops 100 bytes into the last one.
    for (size_t cut : {size_t{0}, size_t{100}}) {
        std::vector<uint8_t> bytes;
        std::vector<std::vector<int16_t>> sent;
        for (int p = 0; p < 31; p++) {
            const std::vector<std::vector<int16_t>> rows(
                16, std::vector<int16_t>(TestDevice::channels, static_cast<int16_t>(p)));
            // The rows of the cut packet are not expected back: 31 * 16 = 496 rows in the first
            // pass, 30 * 16 = 480 in the second.
            if (p < 30 || cut == 0) {
                sent.insert(sent.end(), rows.begin(), rows.end());
            }
            const std::vector<uint8_t> packet = newFramePacket(rows);
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        if (cut != 0) {
            // Takes away the last packet and puts back its first `cut` bytes. This needs `cut` to
            // be smaller than a packet.
            bytes.resize(bytes.size() - TestDevice::packetBytes + cut);
        }
        // Far fewer bytes per poll than a read waits for.
        sim.attachModel(serial, std::make_shared<TricklingModel>(bytes, 50));
        ASSERT_EQ(connectDevice(), Success);
        std::vector<std::vector<int16_t>> received;
        bool lost = false;
        ASSERT_TRUE(waitFor([&] {
            int16_t *a = nullptr;
            int16_t *b = nullptr;
            uint32_t frames = 0;
            QueueStatus_t status;
            device->getQueueStatus(status);
            // Collected over all polls, so a flag seen once counts even if a later status no
            // longer shows it.
            lost |= status.lostDataFlag;
            device->readData(a, b, 1000, frames);
            for (uint32_t f = 0; f < frames; f++) {
                received.emplace_back(b + f * TestDevice::channels, b + (f + 1) * TestDevice::channels);
            }
            // In the cut pass the loss may be reported after the last whole packet was delivered,
            // so the wait goes on until both have happened.
            return received.size() >= sent.size() && (cut == 0 || lost);
        })) << "cut "
            << cut << ", rows " << received.size();
        EXPECT_EQ(received, sent) << "cut " << cut;
        EXPECT_EQ(lost, cut != 0);
        // The channel has to be closed before the next pass attaches a new model and connects to
        // the same serial number.
        device->disconnect();
        device.reset();
    }
}

// The size of the receive thread's byte ring.
struct ByteRing : TestDevice {
    static constexpr uint32_t bytes = rxRawBufferSize;
};

// A stream that stops while the packets still waiting reach past the end of
// the receive thread's byte ring: they are read in two pieces, and the first
// piece, cut at the ring's end, is not taken for the cut packet of a stopped
// stream. No packet is lost.
TEST_F(Lifecycle, AStreamThatStopsAtTheEndOfTheByteRingLosesNothing) {
    ASSERT_EQ(connectDevice(), Success);
    // Packets that bring the ring's write position within a packet of its
    // end, then two more.
    const uint32_t filling = ByteRing::bytes / TestDevice::packetBytes;
    // The division rounds down, so the space left at the ring's end is shorter than a packet. With
    // a ring of 1000 bytes and packets of 300, three packets would fill 900, and a fourth would
    // have to continue at the start.
    ASSERT_LT(ByteRing::bytes - filling * TestDevice::packetBytes, TestDevice::packetBytes);
    std::vector<std::vector<int16_t>> sent;
    std::vector<uint8_t> first;
    std::vector<uint8_t> last;
    for (uint32_t p = 0; p < filling + 2; p++) {
        std::vector<std::vector<int16_t>> rows(16, std::vector<int16_t>(TestDevice::channels));
        for (size_t r = 0; r < rows.size(); r++) {
            // The remainder keeps the packet number within int16_t. Together with the row number
            // in the next channel it shows which packet or row went missing.
            rows[r][0] = static_cast<int16_t>(p % 30000);
            rows[r][1] = static_cast<int16_t>(r);
        }
        sent.insert(sent.end(), rows.begin(), rows.end());
        const std::vector<uint8_t> packet = newFramePacket(rows);
        std::vector<uint8_t> &to = p < filling ? first : last;
        to.insert(to.end(), packet.begin(), packet.end());
    }
    std::vector<std::vector<int16_t>> received;
    bool lost = false;
    // Reads until `received` holds that many rows in total, counted over both calls. It also ends
    // on a loss, so a failing run reports the flag instead of waiting for rows that will not come.
    const auto readAll = [&](size_t rows) {
        return waitFor([&] {
            int16_t *a = nullptr;
            int16_t *b = nullptr;
            uint32_t frames = 0;
            QueueStatus_t status;
            device->getQueueStatus(status);
            lost |= status.lostDataFlag;
            device->readData(a, b, 4096, frames);
            for (uint32_t f = 0; f < frames; f++) {
                received.emplace_back(b + f * TestDevice::channels, b + (f + 1) * TestDevice::channels);
            }
            return received.size() >= rows || lost;
        });
    };
    sim.queueReceiveBytes(serial, 'B', first);
    // The first batch must be read completely before the rest is queued; only then do the last two
    // packets meet a ring whose position is near its end.
    ASSERT_TRUE(readAll(size_t(filling) * 16));
    sim.queueReceiveBytes(serial, 'B', last);
    ASSERT_TRUE(readAll(sent.size()));
    EXPECT_FALSE(lost);
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

class Factory : public Lifecycle {
protected:
    void SetUp() override {
        Lifecycle::SetUp();
        // The creator hands out a raw pointer. A successful MessageDispatcher::connectDevice
        // passes it on to the test, which disconnects and deletes it.
        registerDeviceType(56, [](std::string id) { return new TestDevice(std::move(id)); });
    }
    // Replaces the inherited TearDown instead of calling it, since these tests hold their device
    // through a dispatcher pointer and not in `device`.
    void TearDown() override {
        unregisterDeviceType(56);
        EXPECT_EQ(sim.openHandleCount(), 0u);
    }
};

TEST_F(Factory, IdentityGivesTheRegisteredClass) {
    MessageDispatcher *dispatcher = nullptr;
    ASSERT_EQ(MessageDispatcher::connectDevice(serial, dispatcher), Success);
    ASSERT_NE(dispatcher, nullptr);
    // The cast succeeds only if the object came from the creator registered in SetUp.
    EXPECT_NE(dynamic_cast<TestDevice *>(dispatcher), nullptr);
    EXPECT_EQ(dispatcher->getDeviceId(), serial);
    EXPECT_TRUE(sim.channelState(serial, 'B').open);
    EXPECT_EQ(dispatcher->disconnect(), Success);
    delete dispatcher;
}

TEST_F(Factory, UnknownOrUnbuiltIdentityIsNotRecognized) {
    const struct {
        const char *serial;
        uint8_t version, subversion;
        uint16_t firmware;
    } cases[] = {
        {"SIM00002", 253, 1, 129}, // no row
        {"SIM00003", 8, 2, 129},   // a row whose class was dropped
    };
    // Type 27 stands behind the second case's row. Without its class the identity is still found
    // in the table, but nothing can be built from it.
    unregisterDeviceType(27);
    for (const auto &c : cases) {
        ftdi::SimDeviceConfig_t config;
        config.serial = c.serial;
        config.version = c.version;
        config.subversion = c.subversion;
        config.fwVersion = c.firmware;
        sim.addDevice(config);
        MessageDispatcher *dispatcher = nullptr;
        EXPECT_EQ(MessageDispatcher::connectDevice(c.serial, dispatcher), ErrorDeviceTypeNotRecognized) << c.serial;
        EXPECT_EQ(dispatcher, nullptr);
    }
    // Puts the dropped type back, as the registrations outlast this test.
    registerDeviceFamilies();
    MessageDispatcher *dispatcher = nullptr;
    // A device that cannot be opened has no identity to recognise.
    EXPECT_EQ(MessageDispatcher::connectDevice("NOSUCH01", dispatcher), ErrorEepromReadFailed);
    EXPECT_EQ(dispatcher, nullptr);
}

TEST_F(Factory, SimulatedDeviceWithoutASimulatorIsRefusedAndSaysSo) {
    // A bus that needs its devices simulated, and nothing simulates this one.
    sim.requireModels(true);
    MessageDispatcher *dispatcher = nullptr;
    EXPECT_EQ(MessageDispatcher::connectDevice(serial, dispatcher), ErrorSimulatorNotInstalled);
    EXPECT_EQ(dispatcher, nullptr);
    EXPECT_EQ(sim.openHandleCount(), 0u);
    EXPECT_FALSE(sim.channelState(serial, 'B').open);

    // Doing nothing is enough here: the bus asks for a model to be attached, not for one that
    // answers or streams.
    struct Silent : ftdi::SimDeviceModel {
        void onWrite(char, const uint8_t *, size_t) override {}
        void produce(char, std::vector<uint8_t> &, size_t) override {}
    };
    sim.attachModel(serial, std::make_shared<Silent>());
    ASSERT_EQ(MessageDispatcher::connectDevice(serial, dispatcher), Success) << "simulated now";
    EXPECT_EQ(dispatcher->disconnect(), Success);
    delete dispatcher;
}

TEST_F(Factory, ConnectFailureLeavesNothingBehind) {
    for (SimCall_t call : {SimCall_t::Open, SimCall_t::SetLatencyTimer}) {
        // The Open fault gives the connection code and not ErrorEepromReadFailed, so it strikes
        // when the device connects, after its identity was read.
        sim.injectFault({call, ftdi::StatusIoError, std::string(serial) + "B", 0, 1, 0});
        MessageDispatcher *dispatcher = nullptr;
        const ErrorCodes_t code = MessageDispatcher::connectDevice(serial, dispatcher);
        EXPECT_EQ(code, call == SimCall_t::Open ? ErrorDeviceConnectionFailed : ErrorFtdiConfigurationFailed);
        EXPECT_EQ(dispatcher, nullptr);
        EXPECT_EQ(sim.openHandleCount(), 0u);
        sim.clearFaults();
    }
}

TEST_F(Factory, ConnectFailsWhenItsMessagesCannotBeWritten) {
    // A device that takes commands before it streams: connect sees its messages written.
    unregisterDeviceType(56);
    registerDeviceType(56, [](std::string id) {
        auto *device = new TestDevice(std::move(id));
        // Otherwise the messages would wait for the device to stream, and connect could not learn
        // whether they were written.
        device->setTxWithoutRxData(true);
        return device;
    });
    const struct {
        int32_t failures;               // -1: every write fails
        std::chrono::milliseconds step; // how far the time moves while connect runs
        ErrorCodes_t code;
    } cases[] = {
        {5, 0ms, Success},
        {-1, 50ms, ErrorSendMessageFailed},
    };
    for (const auto &c : cases) {
        // The record of writes grows over the cases, so the check below compares the difference:
        // three messages, with the failed attempts not counted.
        const size_t writesBefore = writes().size();
        sim.injectFault({SimCall_t::Write, ftdi::StatusIoError, std::string(serial) + "B", 0, c.failures, 0});
        MessageDispatcher *dispatcher = nullptr;
        // Connect blocks until its messages are written or given up, so it runs on its own thread
        // while this one moves the clock.
        std::future<ErrorCodes_t> connecting =
            std::async(std::launch::async, [&] { return MessageDispatcher::connectDevice(serial, dispatcher); });
        // The time moves on until connect answers: failing writes run out of it.
        ASSERT_TRUE(waitFor([&] {
            clock.advance(c.step);
            // A wait of zero only asks whether connect has answered, so the clock can advance
            // again at the next poll.
            return connecting.wait_for(0s) == std::future_status::ready;
        })) << c.failures;
        // The other thread writes `dispatcher`, so the pointer is looked at only after get() has
        // returned.
        EXPECT_EQ(connecting.get(), c.code) << c.failures;
        if (c.code == Success) {
            EXPECT_EQ(writes().size(), writesBefore + 3) << "the connect messages are written before connect answers";
            ASSERT_NE(dispatcher, nullptr);
            EXPECT_EQ(dispatcher->disconnect(), Success);
            delete dispatcher;
        } else {
            EXPECT_EQ(dispatcher, nullptr);
        }
        EXPECT_EQ(sim.openHandleCount(), 0u) << c.failures;
        sim.clearFaults();
    }
}

} // namespace
