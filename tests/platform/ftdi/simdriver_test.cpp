/*
 * Exercises the simulated driver from device list to open channel. Configurations become devices
 * with two channels, A and B; openEx turns a serial plus letter into a handle, and calls on that
 * handle act on queues and records that the tests reach by serial and letter. Received bytes come
 * from a script or from an attached model, and injected faults change the result of chosen calls.
 * The SimDefaults tests also touch process-wide state, the environment variable and the default
 * device registry, so what one of them registers stays for later tests in the same process.
 */
#include "platform/ftdi/simdriver.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

using namespace ftdi;

namespace {

// One list text, the serials expected from it in list order, and how many entries are reported as
// errors.
struct ParseCase_t {
    const char *text;
    std::vector<std::string> serials;
    size_t errors;
};

TEST(SimDeviceList, ParsesEntriesAndSkipsMalformedOnes) {
    // A bad entry is dropped whole and costs one error, while its neighbours are kept. The rows
    // cover the limits: version 254 passes and 256 fails, and 65536 is too large for both the
    // firmware version and the calibration. Of two entries with the same serial the first wins,
    // and a gap between two commas counts as an error.
    const ParseCase_t cases[] = {
        {"", {}, 0},
        {"SIM00001:8/2/129,SIM00002:3/5/135", {"SIM00001", "SIM00002"}, 0},
        {" SIM1:8/2/129 , SIM2:254/21/129:-12 ", {"SIM1", "SIM2"}, 0},
        {"SIM1:8/2", {}, 1},
        {"SIM1:256/2/129,SIM2:8/2/65536,SIM3:8/2/129:65536", {}, 3},
        {"SIM1:8/x/129,:8/2/129,SIM2:8/2/129:1:2", {}, 3},
        {"SIM1:8/2/129,SIM1:3/5/135", {"SIM1"}, 1},
        {"SIM1:8/2/129,,SIM2:3/5/135", {"SIM1", "SIM2"}, 1},
    };
    for (const ParseCase_t &c : cases) {
        std::vector<std::string> errors;
        std::vector<std::string> serials;
        for (const SimDeviceConfig_t &config : parseSimDevices(c.text, errors)) {
            serials.push_back(config.serial);
        }
        EXPECT_EQ(serials, c.serials) << c.text;
        EXPECT_EQ(errors.size(), c.errors) << c.text;
    }
    std::vector<std::string> errors;
    const auto devices = parseSimDevices("AB:254/21/129:-12", errors);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].version, 254);
    EXPECT_EQ(devices[0].subversion, 21);
    EXPECT_EQ(devices[0].fwVersion, 129);
    // A negative calibration is kept as its 16-bit two's complement: 65536 - 12 = 65524 = 0xFFF4.
    EXPECT_EQ(devices[0].calibration, 0xFFF4);
}

class SimTransport : public vx4test::SimDriverTest {
protected:
    // Two devices give four channels, listed in the order the devices were added. Tests rely on
    // this: index 2 is SIM00002A, and unplugging one device leaves a count of 2.
    void SetUp() override {
        ASSERT_TRUE(sim.addDevice(device("SIM00001", 8, 2, 129)));
        ASSERT_TRUE(sim.addDevice(device("SIM00002", 3, 5, 135)));
    }

    // The text needs the channel letter, as in SIM00001A. A failed open is recorded without
    // stopping the test, so the caller may go on with a null handle.
    Handle open(const std::string &text) {
        Handle handle = nullptr;
        EXPECT_EQ(sim.openEx(text, OpenBySerialNumber, handle), StatusOk) << text;
        return handle;
    }
};

TEST_F(SimTransport, ListsEveryChannelAsSerialAndLetter) {
    uint32_t count = 0;
    ASSERT_EQ(sim.listCount(count), StatusOk);
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < count; ++i) {
        std::string serial;
        ASSERT_EQ(sim.listSerial(i, serial), StatusOk);
        listed.push_back(serial);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"SIM00001A", "SIM00001B", "SIM00002A", "SIM00002B"}));
    // Valid indices end at count - 1, so count itself must fail, and the preset text shows that
    // the failure leaves the output argument alone.
    std::string serial = "unchanged";
    EXPECT_NE(sim.listSerial(count, serial), StatusOk);
    EXPECT_EQ(serial, "unchanged");
    EXPECT_FALSE(sim.addDevice(device("SIM00001"))) << "duplicate serial";
}

TEST_F(SimTransport, AnswersIdentityAndCalibrationWords) {
    SimDeviceConfig_t config = device("CAL1", 254, 21, 129);
    config.calibration = 1650;
    sim.addDevice(config);
    Handle handle = open("CAL1A");
    uint16_t word = 0;
    ASSERT_EQ(sim.readEepromWord(handle, 116, word), StatusOk);
    // Word 116 packs the version into the high byte and the subversion into the low byte: 254 is
    // 0xFE and 21 is 0x15.
    EXPECT_EQ(word, 0xFE15);
    ASSERT_EQ(sim.readEepromWord(handle, 117, word), StatusOk);
    EXPECT_EQ(word, 129);
    ASSERT_EQ(sim.readEepromWord(handle, 123, word), StatusOk);
    EXPECT_EQ(word, 1650);
    // eepromWords is the number of words, hence the first index out of range.
    EXPECT_EQ(sim.readEepromWord(handle, SimDriver::eepromWords, word), StatusInvalidParameter);
    EXPECT_EQ(sim.close(handle), StatusOk);
}

TEST_F(SimTransport, OpensEachChannelOnceAndRecyclesHandleValues) {
    Handle handle = nullptr;
    EXPECT_EQ(sim.openEx("NOPE0001A", OpenBySerialNumber, handle), StatusDeviceNotFound);
    EXPECT_EQ(sim.openEx("SIM00001", OpenBySerialNumber, handle), StatusDeviceNotFound) << "letter required";
    // The channel exists and is free, so it is the unsupported open flag that gets refused.
    EXPECT_EQ(sim.openEx("SIM00001A", 2, handle), StatusInvalidParameter);

    Handle a = open("SIM00001A");
    Handle b = open("SIM00001B");
    EXPECT_NE(a, b);
    // A busy channel answers differently from an unknown one, which lets a caller tell "in use"
    // from "not there".
    EXPECT_EQ(sim.openEx("SIM00001A", OpenBySerialNumber, handle), StatusDeviceNotOpened) << "already open";
    EXPECT_EQ(sim.openHandleCount(), 2u);

    ASSERT_EQ(sim.close(a), StatusOk);
    EXPECT_EQ(sim.close(a), StatusInvalidHandle);
    uint32_t queued = 0;
    // A closed handle is refused by other calls too, not just by a second close.
    EXPECT_EQ(sim.queueStatus(a, queued), StatusInvalidHandle);
    // Because the value is reused, an old copy of a closed handle becomes valid again with the
    // next open. Code that keeps such a copy would then act on the new session, so it has to drop
    // the handle on close.
    EXPECT_EQ(open("SIM00001A"), a) << "the freed value comes back";
    // The open counter belongs to the channel, not to the handle, so it survives the close.
    EXPECT_EQ(sim.channelState("SIM00001", 'A').opens, 2u);
}

TEST_F(SimTransport, QueuesScriptedBytesAndCapturesWrites) {
    Handle handle = open("SIM00002B");
    // Scripting calls take serial and letter apart, whereas openEx takes them joined.
    sim.queueReceiveBytes("SIM00002", 'B', {1, 2, 3, 4, 5});
    uint32_t queued = 0;
    ASSERT_EQ(sim.queueStatus(handle, queued), StatusOk);
    EXPECT_EQ(queued, 5u);

    uint8_t buffer[8] = {};
    uint32_t read = 0;
    ASSERT_EQ(sim.read(handle, buffer, 3, read), StatusOk);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Asks for 8 bytes with 2 left: a short read is a success, so callers must look at the
    // returned count and not at the status alone.
    ASSERT_EQ(sim.read(handle, buffer, 8, read), StatusOk);
    EXPECT_EQ(read, 2u) << "a read returns what is there";
    EXPECT_EQ(buffer[0], 4);

    const uint8_t message[] = {0x80, 0x20, 0x03};
    uint32_t written = 0;
    ASSERT_EQ(sim.write(handle, message, 3, written), StatusOk);
    EXPECT_EQ(written, 3u);
    ASSERT_EQ(sim.write(handle, message, 1, written), StatusOk);
    EXPECT_EQ(sim.writtenBytes("SIM00002", 'B'), (std::vector<uint8_t>{0x80, 0x20, 0x03, 0x80}));
    // The record keeps one entry per write call, while writtenBytes joins them: calls of 3 and 1
    // bytes give two entries but four bytes.
    EXPECT_EQ(sim.channelState("SIM00002", 'B').writes.size(), 2u);
    EXPECT_TRUE(sim.writtenBytes("SIM00002", 'A').empty());

    // Refills the queue, which the reads above emptied; otherwise the transmit purge would have
    // nothing to spare and the check would prove nothing.
    sim.queueReceiveBytes("SIM00002", 'B', {9, 9});
    ASSERT_EQ(sim.purge(handle, PurgeTransmit), StatusOk);
    ASSERT_EQ(sim.queueStatus(handle, queued), StatusOk);
    EXPECT_EQ(queued, 2u) << "a transmit purge keeps received bytes";
    ASSERT_EQ(sim.purge(handle, PurgeReceive | PurgeTransmit), StatusOk);
    ASSERT_EQ(sim.queueStatus(handle, queued), StatusOk);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(sim.purge(handle, 4), StatusInvalidParameter);
    // Holds the accepted masks in call order, 2 for transmit and 3 for both; the refused mask 4
    // leaves no trace.
    EXPECT_EQ(sim.channelState("SIM00002", 'B').purges, (std::vector<uint32_t>{2, 3}));
}

TEST_F(SimTransport, RecordsChannelConfiguration) {
    Handle handle = open("SIM00001B");
    ASSERT_EQ(sim.setBitMode(handle, 0, BitModeReset), StatusOk);
    ASSERT_EQ(sim.setBitMode(handle, 0, BitModeSyncFifo), StatusOk);
    ASSERT_EQ(sim.setLatencyTimer(handle, 2), StatusOk);
    ASSERT_EQ(sim.setUsbParameters(handle, 65536, 65536), StatusOk);
    ASSERT_EQ(sim.setFlowControl(handle, FlowRtsCts, 0, 0), StatusOk);
    // Zero is out of range. The timer must still read 2 below, so a refused value does not
    // overwrite the earlier one.
    EXPECT_EQ(sim.setLatencyTimer(handle, 0), StatusInvalidParameter);

    const SimChannelState_t state = sim.channelState("SIM00001", 'B');
    EXPECT_TRUE(state.open);
    // Modes are kept as a history and not just as the latest value, so a test can prove that the
    // reset came before the FIFO mode.
    EXPECT_EQ(state.bitModes, (std::vector<uint8_t>{BitModeReset, BitModeSyncFifo}));
    EXPECT_EQ(state.latencyTimer, 2);
    EXPECT_EQ(state.inTransferSize, 65536u);
    EXPECT_EQ(state.outTransferSize, 65536u);
    EXPECT_EQ(state.flowControl, FlowRtsCts);
}

// A device model that answers every write with the bytes reversed and counts
// what happens to it.
class EchoModel : public SimDeviceModel {
public:
    // Adds one on open and takes one off on close, so opens is the number of channels open now and
    // not a running total.
    void onChannelOpen(char, bool open) override { opens += open ? 1 : -1; }
    // Reverses each write on its own and queues it behind older answers: {1, 2, 3, 4} is stored as
    // 4, 3, 2, 1. Writes on channels other than B are dropped.
    void onWrite(char letter, const uint8_t *data, size_t size) override {
        if (letter == 'B') {
            pending.insert(pending.end(), std::make_reverse_iterator(data + size), std::make_reverse_iterator(data));
        }
    }
    // Hands over at most room bytes from the front of pending and appends them to out. The rest
    // waits for the next call: with room for 3, the answer 4, 3, 2, 1 gives 4, 3, 2 and keeps 1.
    void produce(char letter, std::vector<uint8_t> &out, size_t room) override {
        if (letter == 'B') {
            const size_t n = std::min(room, pending.size());
            out.insert(out.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    void onUnplug() override { ++unplugs; }

    std::vector<uint8_t> pending;
    int opens = 0;
    int unplugs = 0;
};

TEST_F(SimTransport, AttachedModelSeesWritesAndFeedsTheReceiveQueue) {
    auto model = std::make_shared<EchoModel>();
    // Attached before the open, so that the model is told about the channel being opened.
    sim.attachModel("SIM00001", model);
    // One byte less than the answer to the write below, which forces the model to deliver it in
    // two portions.
    sim.setReceiveCapacity(3);
    Handle handle = open("SIM00001B");
    EXPECT_EQ(model->opens, 1);

    const uint8_t bytes[] = {1, 2, 3, 4};
    uint32_t written = 0;
    ASSERT_EQ(sim.write(handle, bytes, 4, written), StatusOk);
    uint32_t queued = 0;
    ASSERT_EQ(sim.queueStatus(handle, queued), StatusOk);
    EXPECT_EQ(queued, 3u) << "the model fills the queue up to its capacity";
    uint8_t out[4] = {};
    uint32_t read = 0;
    ASSERT_EQ(sim.read(handle, out, 4, read), StatusOk);
    EXPECT_EQ(std::vector<uint8_t>(out, out + read), (std::vector<uint8_t>{4, 3, 2}));
    // The last byte was still held by the model. It arrives because the driver asks the model
    // again once the read has made room in the queue.
    ASSERT_EQ(sim.read(handle, out, 4, read), StatusOk);
    EXPECT_EQ(std::vector<uint8_t>(out, out + read), (std::vector<uint8_t>{1}));

    sim.unplug("SIM00001");
    EXPECT_EQ(model->unplugs, 1);
    EXPECT_EQ(sim.close(handle), StatusOk);
    // After an unplug the model gets onUnplug alone; closing the leftover handle brings no
    // onChannelOpen(false). A model that frees things per channel must therefore do so in onUnplug
    // as well.
    EXPECT_EQ(model->opens, 1) << "an unplugged channel is not closed again";
}

TEST_F(SimTransport, InjectedFaultsActOnTheChosenCalls) {
    Handle a = open("SIM00001A");
    Handle b = open("SIM00002A");
    uint32_t queued = 0;

    // Skip one matching call, then fail twice, on one device only.
    sim.injectFault({SimCall_t::QueueStatus, StatusIoError, "SIM00001", 1, 2, 0});
    // A call on another device does not match, so it neither fails nor uses up the skip. On the
    // first device the results then run: good, error, error, good.
    EXPECT_EQ(sim.queueStatus(b, queued), StatusOk) << "other device";
    EXPECT_EQ(sim.queueStatus(a, queued), StatusOk) << "skipped";
    EXPECT_EQ(sim.queueStatus(a, queued), StatusIoError);
    EXPECT_EQ(sim.queueStatus(a, queued), StatusIoError);
    EXPECT_EQ(sim.queueStatus(a, queued), StatusOk) << "used up";

    // Short writes accept a prefix and report success.
    sim.injectFault({SimCall_t::Write, StatusOk, "SIM00001A", 0, 1, 2});
    const uint8_t bytes[] = {7, 8, 9};
    uint32_t written = 0;
    // Naming the channel with its letter narrows the fault to it. The limit of 2 cuts the 3 bytes
    // to {7, 8}, and the status stays good, so a caller notices only through the written count.
    ASSERT_EQ(sim.write(a, bytes, 3, written), StatusOk);
    EXPECT_EQ(written, 2u);
    ASSERT_EQ(sim.write(a, bytes, 3, written), StatusOk);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(sim.writtenBytes("SIM00001", 'A'), (std::vector<uint8_t>{7, 8, 7, 8, 9}));

    // A refused write captures nothing.
    sim.injectFault({SimCall_t::Write, StatusIoError, "", 0, -1, 0});
    // A count of -1 does not run out: the fault still holds on the second call and ends with
    // clearFaults.
    EXPECT_EQ(sim.write(b, bytes, 3, written), StatusIoError);
    EXPECT_EQ(sim.write(b, bytes, 3, written), StatusIoError);
    EXPECT_TRUE(sim.writtenBytes("SIM00002", 'A').empty());
    sim.clearFaults();
    EXPECT_EQ(sim.write(b, bytes, 3, written), StatusOk);
    // Refused calls are counted too: two writes on the first handle plus three on the second.
    EXPECT_EQ(sim.callCount(SimCall_t::Write), 5u);
}

TEST_F(SimTransport, UnpluggedDeviceVanishesAndItsHandlesFail) {
    Handle handle = open("SIM00001B");
    sim.unplug("SIM00001");

    uint32_t count = 0;
    ASSERT_EQ(sim.listCount(count), StatusOk);
    EXPECT_EQ(count, 2u);
    uint32_t queued = 0;
    uint8_t byte = 0;
    uint32_t done = 0;
    // The handle is still known after the unplug, so calls report an I/O error and not an invalid
    // handle.
    EXPECT_EQ(sim.queueStatus(handle, queued), StatusIoError);
    EXPECT_EQ(sim.read(handle, &byte, 1, done), StatusIoError);
    EXPECT_EQ(sim.write(handle, &byte, 1, done), StatusIoError);
    Handle other = nullptr;
    EXPECT_EQ(sim.openEx("SIM00001A", OpenBySerialNumber, other), StatusDeviceNotFound);
    // Closing must work on a vanished device, since it is what gives the handle back and brings
    // the open count to zero.
    EXPECT_EQ(sim.close(handle), StatusOk);
    EXPECT_EQ(sim.openHandleCount(), 0u);

    sim.replug("SIM00001");
    ASSERT_EQ(sim.listCount(count), StatusOk);
    EXPECT_EQ(count, 4u);
    // Plugging the device in again calls for a new open; the earlier handle was closed above.
    Handle again = open("SIM00001B");
    EXPECT_EQ(sim.queueStatus(again, queued), StatusOk);
}

TEST_F(SimTransport, SpiChannelsShareTheListingAndExcludeDataUse) {
    uint32_t count = 0;
    ASSERT_EQ(sim.spiChannelCount(count), StatusOk);
    ASSERT_EQ(count, 4u);
    SpiChannelInfo_t info;
    // SPI channels use the same indices as the data listing, so index 2 is SIM00002A here too.
    ASSERT_EQ(sim.spiChannelInfo(2, info), StatusOk);
    EXPECT_EQ(info.serialNumber, "SIM00002A");

    Handle data = open("SIM00002A");
    SpiHandle spi = nullptr;
    // A channel serves either data or SPI at a time. The refusal is checked both ways round, and
    // closing one side frees the channel for the other.
    EXPECT_EQ(sim.spiOpen(2, spi), StatusDeviceNotOpened) << "channel in data use";
    ASSERT_EQ(sim.close(data), StatusOk);
    ASSERT_EQ(sim.spiOpen(2, spi), StatusOk);
    Handle busy = nullptr;
    EXPECT_EQ(sim.openEx("SIM00002A", OpenBySerialNumber, busy), StatusDeviceNotOpened) << "channel in SPI use";

    uint8_t command[] = {0x03, 0x00, 0x00};
    uint32_t done = 0;
    // Opening alone is not enough: transfers are refused until spiInit has supplied a
    // configuration.
    EXPECT_EQ(sim.spiWrite(spi, command, 3, done, SpiChipSelectEnable), StatusDeviceNotOpened) << "not initialised";
    ASSERT_EQ(sim.spiInit(spi, SpiConfig_t{}), StatusOk);
    ASSERT_EQ(sim.gpioWrite(spi, 9, 0), StatusOk);
    EXPECT_EQ(sim.spiState("SIM00002", 'A').gpioWrites, (std::vector<std::pair<uint8_t, uint8_t>>{{9, 0}}));
    EXPECT_EQ(sim.spiState("SIM00002", 'A').config.clockRate, 3000000u);
    ASSERT_EQ(sim.spiClose(spi), StatusOk);
    EXPECT_EQ(sim.spiClose(spi), StatusInvalidHandle);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST(SimDefaults, EnvironmentListOrRegisteredDefaults) {
    ::setenv("VEXA4_SIM_DEVICES", "SIM00001:8/2/129,bad,SIM00002:3/5/135", 1);
    // The malformed entry in the middle is skipped and does not spoil the rest of the list.
    EXPECT_EQ(SimDriver::fromEnvironment()->deviceSerials(), (std::vector<std::string>{"SIM00001", "SIM00002"}));

    ::unsetenv("VEXA4_SIM_DEVICES");
    SimDeviceConfig_t first;
    first.serial = "DEFAULT1";
    addSimDefaultDevice(first);
    // Created with the variable unset, so this driver takes its devices from the registry and
    // keeps following it while it lives.
    auto driver = SimDriver::fromEnvironment();
    SimDeviceConfig_t later;
    later.serial = "DEFAULT2";
    addSimDefaultDevice(later);
    EXPECT_EQ(driver->deviceSerials(), (std::vector<std::string>{"DEFAULT1", "DEFAULT2"}))
        << "a family registered after the driver was created still appears";
    driver.reset();
    SimDeviceConfig_t afterDriver;
    afterDriver.serial = "DEFAULT3";
    addSimDefaultDevice(afterDriver); // no driver to follow: must not touch the freed one
    // The registry outlives the driver and still holds all three devices; this test does not
    // remove them.
    EXPECT_EQ(simDefaultDevices().size(), 3u);
}

// A device that sends nothing, as a simulator's amplifier would be attached.
class QuietModel : public SimDeviceModel {
public:
    // Neither sends nor reacts. Its mere presence is what makes a device count as simulated.
    void onWrite(char, const uint8_t *, size_t) override {}
    void produce(char, std::vector<uint8_t> &, size_t) override {}
};

TEST(SimDefaults, TheEnvironmentsBusNeedsModelsAndSaysWhenItIsEmpty) {
    struct Case_t {
        const char *list;  // VEXA4_SIM_DEVICES; null: unset
        bool reportsEmpty; // the first listing says the bus is empty
    };
    // No default device is registered in this test's process before these cases
    // except those of the test above, which the unset case lists.
    const Case_t cases[] = {{"", true}, {"   ", true}, {"SIM00001:8/2/129", false}};
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.list);
        ::setenv("VEXA4_SIM_DEVICES", c.list, 1);
        // The list is read while the variable is set. It can be unset straight afterwards, which
        // keeps it from leaking into later tests.
        auto driver = SimDriver::fromEnvironment();
        ::unsetenv("VEXA4_SIM_DEVICES");
        uint32_t count = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(driver->listCount(count), StatusOk);
        // A second listing inside the same capture, to show that the message is not repeated.
        ASSERT_EQ(driver->listCount(count), StatusOk);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.reportsEmpty) {
            EXPECT_EQ(count, 0u);
            EXPECT_NE(said.find("no simulated device is listed"), std::string::npos) << said;
            // First and last occurrence coincide only if the text appears once. The check above is
            // needed first, because two failed searches would also compare equal.
            EXPECT_EQ(said.find("no simulated device is listed"), said.rfind("no simulated device is listed"))
                << "said once: " << said;
            EXPECT_NE(said.find("VEXA4_SIM_DEVICES"), std::string::npos) << said;
            EXPECT_NE(said.find("installSimulator"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
            // Listed but simulated by nothing: it would never send.
            EXPECT_EQ(driver->checkStreaming("SIM00001"), StatusNotSimulated);
            driver->attachModel("SIM00001", std::make_shared<QuietModel>());
            EXPECT_EQ(driver->checkStreaming("SIM00001"), StatusOk);
        }
        // A serial that is not on this bus passes, so a caller may ask about a device without
        // knowing whether it is simulated.
        EXPECT_EQ(driver->checkStreaming("NOSUCH01"), StatusOk) << "not the bus's business";
    }
    // A bus a test builds scripts its devices itself: no model needed.
    SimDeviceConfig_t config;
    config.serial = "SIM00002";
    // Built directly, the driver does not ask for models; requireModels(true) turns on the rule
    // that fromEnvironment applied above.
    SimDriver scripted({config});
    EXPECT_EQ(scripted.checkStreaming("SIM00002"), StatusOk);
    scripted.requireModels(true);
    EXPECT_EQ(scripted.checkStreaming("SIM00002"), StatusNotSimulated);
}

} // namespace
