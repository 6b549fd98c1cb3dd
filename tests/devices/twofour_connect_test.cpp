// Every identity of the two- and four-channel devices, of the one-channel
// devices, of the sixteen-channel boards, of the chip boards and of the
// nanopore readers goes through the factory on the `sim` transport: the
// device class is built, connects, and sends its reset pulse and its initial
// settings; the after-connect messages that the device documentation gives
// byte for byte are checked here, and the chip boards' whole connect
// sequences and the KT06 insertion pulse message by message.
#include "devicelib/deviceidtable.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "tests/devices/commandcases.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace vx4test {
namespace twofourconnect {
namespace {

using namespace vx4CommLib;
using Message = std::vector<uint8_t>;

const std::set<int> twoFourTypes = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 46, 47, 56, 57, 58, 64, 68, 69};
const std::set<int> oneChannelTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 55};
// The one-channel board on the four-channel design also selects its stimulus.
constexpr int stimulusSelectingOneChannelType = 55;
// The sixteen-channel classes built so far: the FPGA boards, the high-current
// boards, the fast-pulses boards and the standard boards with the washer.
const std::set<int> sixteenTypes = {16, 17, 18, 19, 20, 21, 22, 23, 24, 41, 42, 43, 44, 45, 66, 70};
// The chip characterizer and the chip test boards.
const std::set<int> chipTypes = {48, 49, 50, 51, 52, 53, 54};
// The nanopore readers; the two-channel boards also select their stimulus channels.
const std::set<int> nanoporeTypes = {25, 26, 27, 28, 29, 30, 59, 60, 61, 62, 63, 67};
const std::set<int> twoChannelNanoporeTypes = {61, 62, 63, 67};

Message hex(const char *text) {
    Message bytes;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ') {
            p++;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// The last message the connect step queues, where the documentation gives it.
const std::map<int, Message> &afterConnectMessages() {
    static const std::map<int, Message> messages = [] {
        const Message quibe = hex("80 30 03 00 00 00 0F 00 00 00 00 00 00 00 00 00 00 64 00 00 00 14 00 64 00 00 00 "
                                  "64 00 00 00 00 00 14 00 00 00 05 00 00 00 10 03 68 07 00 00 64 00 64 08");
        const Message roriza = hex("80 20 08 60 01 78 40 40 40 40 00 00 00 00 00 00 00 00 00 00 00 00 20 06 00 00 20 "
                                   "01 64 00 00 00 64 00 00 00 00 00 14 00 00 00 05 00 00 00 10 03 68 07 00 00 20 06 "
                                   "60 39");
        Message trigger = quibe;
        trigger.resize(61, 0x00);
        Message roriza02 = roriza;
        roriza02[2] = 0x0A;
        return std::map<int, Message>{{38, quibe}, {35, quibe}, {68, trigger}, {39, roriza}, {40, roriza02}};
    }();
    return messages;
}

using Bytes = std::vector<std::pair<size_t, uint8_t>>;

// The chip boards' protocol defaults in their 11-bit voltage layout: Vpulse
// 100, Vstep 20, Vinit -100 (sign bit 10), Vfinal 100 mV; Thold and Tpulse
// 100, Tstep 20, Tramp 1000 ms; N 5; Vamp 100 mV (code 0) beside TPeriod 100 ms.
const Bytes chipProtocolDefaults = {{19, 0x64}, {22, 0x14}, {25, 0x64}, {26, 0x08}, {28, 0x64}, {31, 0x64}, {35, 0x64},
                                    {39, 0x14}, {43, 0x68}, {44, 0x07}, {47, 0x05}, {51, 0x10}, {52, 0x03}};

// The KT06 boards' defaults: the times, N, Vamp with TPeriod and the reference
// at 0 mV (code 26400), and the voltages in 16-bit fields of `step` (0.0625
// mV; KT06d and later hold the same bits as 12 bits of 1 mV from bit 4).
Bytes kt06Defaults(double step) {
    const uint8_t mid100 = step == 0.0625 ? 0x0C : 0x19, mid20 = step == 0.0625 ? 0x02 : 0x05;
    const uint8_t low = step == 0.0625 ? 0x40 : 0x00;
    return {{65, low},  {66, mid100},  {71, low},   {72, mid20}, {74, 0x64},  {78, 0x64}, {84, 0x14},
            {88, 0x05}, {92, 0x10},    {93, 0x03},  {94, 0x68},  {95, 0x07},  {98, low},  {99, mid100},
            {101, low}, {102, mid100}, {103, 0x02}, {104, 0x20}, {105, 0x4E}, {106, 0x01}};
}

Message kt06Template(uint8_t byte3) {
    return messageOf(
        107, {{1, 0x22}, {2, 0x01}, {3, byte3}, {8, 0x7F}, {9, 0x7F}, {10, 0x03}, {11, 0x7F}, {12, 0x7F}, {13, 0x03}});
}

// A KT06 board's sequence: the reset raised and lowered on the template, the
// stimulus selection and the compensation switch-off (which change no bit of
// it but the rate code `rated` writes), the whole settings.
std::vector<Message> kt06Sequence(const Message &fresh, const Bytes &rated, double step) {
    const Message initialised = withBytes(fresh, rated);
    return {withBytes(fresh, {{1, 0x23}}), fresh, initialised, initialised, withBytes(initialised, kt06Defaults(step))};
}

// Every message each chip board sends when it connects, in order.
const std::map<int, std::vector<Message>> &chipConnectSequences() {
    static const std::map<int, std::vector<Message>> sequences = [] {
        std::map<int, std::vector<Message>> s;
        // KT03ce: no compensation to switch off; the stimulus filter's negated
        // bit and Vhold 0 mV as code 512.
        const Message kt03ce = messageOf(22, {{4, 0x04}, {7, 0x40}, {9, 0x0B}});
        s[48] = {withBytes(kt03ce, {{8, 0x01}}), kt03ce, withBytes(kt03ce, {{2, 0x04}, {9, 0x0F}})};
        s[49] = kt06Sequence(kt06Template(0), {}, 0.0625);
        s[50] = kt06Sequence(kt06Template(0), {}, 0.03125);
        s[51] = kt06Sequence(kt06Template(0x05), {}, 0.0625);
        // KT06f: rate code 0x10 replaces the template's byte 2.
        s[52] = kt06Sequence(kt06Template(0x05), {{2, 0x10}}, 0.0625);
        // KT09a: nothing queued by its initialisation; the rate code and ck/1
        // clear byte 2, "R Shunt Corr" 0 is code 8 and "DAC 10mV" 0 mV code 512.
        const Message kt09a = messageOf(70, {{1, 0x46}, {2, 0x30}, {12, 0x01}, {66, 0x08}});
        Message kt09aSettings = withBytes(kt09a, chipProtocolDefaults);
        kt09aSettings = withBytes(kt09aSettings, {{2, 0x00}, {67, 0x08}, {69, 0x04}});
        s[53] = {withBytes(kt09a, {{1, 0x47}}), kt09a, kt09aSettings};
        // KT08b: rate code 48 (3 in byte 2 bits 4-5), every channel selected
        // and on, the 26 Hz filter as code 3.
        const Message kt08b =
            messageOf(93, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}, {10, 7}, {86, 0x7F}, {87, 0x01}});
        const Message kt08bRated = withBytes(kt08b, {{2, 0x30}});
        s[54] = {withBytes(kt08b, {{1, 0x01}}), kt08b, kt08bRated, kt08bRated,
                 withBytes(withBytes(kt08bRated, chipProtocolDefaults), {{13, 0x03}})};
        return s;
    }();
    return sequences;
}

class TwoFourConnect : public SimDriverTest {
protected:
    std::vector<Message> writes(const std::string &serial) const { return sim.channelState(serial, 'B').writes; }

    // Waits (in real time, bounded) until `done` holds.
    static bool waitFor(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    // Adds a simulated device for every identity-table row of `types`,
    // connects it through the factory, hands it to `check` (which sees the
    // writes under `serial`) and disconnects it; answers the identities seen.
    int connectEveryIdentity(
        const std::set<int> &types, const std::string &serialPrefix,
        const std::function<void(const DeviceTypeEntry_t &, const std::string &, MessageDispatcher &)> &check) {
        // As the program does before its first connect.
        registerDeviceFamilies();
        int identities = 0;
        for (const DeviceTypeEntry_t &row : deviceIdTable) {
            if (types.count(row.type) == 0) {
                continue;
            }
            const std::string serial = serialPrefix + std::to_string(1000 + identities++);
            SCOPED_TRACE(serial + " type " + std::to_string(row.type));
            EXPECT_TRUE(
                sim.addDevice(device(serial, static_cast<uint8_t>(row.version), static_cast<uint8_t>(row.subversion),
                                     static_cast<uint16_t>(row.fwVersion))));
            MessageDispatcher *connected = nullptr;
            EXPECT_EQ(MessageDispatcher::connectDevice(serial, connected), Success);
            if (connected == nullptr) {
                continue;
            }
            std::unique_ptr<MessageDispatcher> d(connected);
            check(row, serial, *d);
            EXPECT_EQ(d->disconnect(), Success);
        }
        return identities;
    }
};

TEST_F(TwoFourConnect, EveryIdentityConnectsAndSendsItsInitialSettings) {
    const int identities = connectEveryIdentity(
        twoFourTypes, "TF", [&](const DeviceTypeEntry_t &row, const std::string &serial, MessageDispatcher &device) {
            MessageDispatcher *d = &device;
            // The reset pulse (twice with the second reset bit), the stimulus
            // selection, the compensation switch-off, then the whole settings.
            const bool syncReset = row.type == 64;
            const size_t expected = syncReset ? 7 : 5;
            sim.queueReceiveBytes(serial, 'B', {0x00});
            ASSERT_TRUE(waitFor([&] { return writes(serial).size() >= expected; }));
            const std::vector<Message> sent = writes(serial);
            ASSERT_EQ(sent.size(), expected);
            EXPECT_EQ(sent[0][1] & 0x01, 1) << "FPGA reset raised";
            EXPECT_EQ(sent[1][1] & 0x01, 0) << "and lowered";
            EXPECT_EQ(sent.back(), d->getTxMessage());
            for (const Message &m : sent) {
                EXPECT_EQ(m.size(), d->getTxMessage().size());
            }
            const auto golden = afterConnectMessages().find(row.type);
            if (golden != afterConnectMessages().end()) {
                EXPECT_EQ(sent.back(), golden->second);
            }

            if (row.type == 68) {
                // The TTL start bit goes out in one message and is cleared after it.
                ASSERT_EQ(d->startTtlPulseTrain(), Success);
                ASSERT_TRUE(waitFor([&] { return writes(serial).size() > expected; }));
                EXPECT_EQ(writes(serial).back()[1] & 0x40, 0x40);
                EXPECT_EQ(d->getTxMessage()[1] & 0x40, 0);
            }
        });
    EXPECT_EQ(identities, 30);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(TwoFourConnect, EveryOneChannelIdentityConnectsAndSendsItsInitialSettings) {
    const int identities = connectEveryIdentity(
        oneChannelTypes, "OC", [&](const DeviceTypeEntry_t &row, const std::string &serial, MessageDispatcher &device) {
            MessageDispatcher *d = &device;
            // The reset pulse, the stimulus selection where the board has one,
            // the compensation switched off on every channel, then the whole settings.
            const bool selectsStimulus = row.type == stimulusSelectingOneChannelType;
            const size_t expected = selectsStimulus ? 5 : 4;
            sim.queueReceiveBytes(serial, 'B', {0x00});
            ASSERT_TRUE(waitFor([&] { return writes(serial).size() >= expected; }));
            const std::vector<Message> sent = writes(serial);
            ASSERT_EQ(sent.size(), expected);
            EXPECT_EQ(sent[0][1] & 0x01, 1) << "FPGA reset raised";
            EXPECT_EQ(sent[1][1] & 0x01, 0) << "and lowered";
            EXPECT_EQ(sent.back(), d->getTxMessage());
            for (const Message &m : sent) {
                EXPECT_EQ(m.size(), d->getTxMessage().size());
                EXPECT_EQ(m[0], 0x80);
            }
            if (selectsStimulus) {
                // Channel 0 is the stimulus channel and on; the inverted on
                // bits of the absent channels 1 to 3 stay set.
                EXPECT_EQ(sent[2][6] & 0x0F, 0x01);
                EXPECT_EQ(sent.back()[6] & 0x0F, 0x01);
                EXPECT_EQ(sent.back()[5] & 0x0F, 0x0E);
            }
        });
    EXPECT_EQ(identities, 23);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(TwoFourConnect, EverySixteenChannelIdentityConnectsAndSendsItsInitialSettings) {
    const int identities = connectEveryIdentity(
        sixteenTypes, "SX", [&](const DeviceTypeEntry_t &, const std::string &serial, MessageDispatcher &device) {
            // One interface (A, or B for the legacy frame) carries packets and
            // commands: the reset pulse,
            // the front-end reset pulse where the board has one, the stimulus
            // selection, the compensation switch-off, the washer's reset-error,
            // status and speeds requests where the board carries one, then
            // the whole settings.
            const bool frontEndReset = device.definition().resetFrontEndLogicImplemented;
            const bool washer = device.definition().washerImplemented;
            const size_t expected = frontEndReset ? 7 : washer ? 8 : 5;
            const char channel = device.definition().txChannel;
            sim.queueReceiveBytes(serial, channel, {0x00});
            ASSERT_TRUE(waitFor([&] { return sim.channelState(serial, channel).writes.size() >= expected; }));
            const std::vector<Message> sent = sim.channelState(serial, channel).writes;
            ASSERT_EQ(sent.size(), expected);
            EXPECT_EQ(sent[0][1] & 0x01, 1) << "FPGA reset raised";
            EXPECT_EQ(sent[1][1] & 0x01, 0) << "and lowered";
            if (frontEndReset) {
                EXPECT_EQ(sent[2][2] & 0x01, 1) << "front-end reset raised";
                EXPECT_EQ(sent[3][2] & 0x01, 0) << "and lowered";
            }
            EXPECT_EQ(sent.back(), device.getTxMessage());
            EXPECT_TRUE(sim.channelState(serial, channel == 'A' ? 'B' : 'A').writes.empty());
        });
    EXPECT_EQ(identities, 27);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(TwoFourConnect, EveryChipBoardIdentitySendsItsConnectSequence) {
    const int identities = connectEveryIdentity(
        chipTypes, "CB", [&](const DeviceTypeEntry_t &row, const std::string &serial, MessageDispatcher &device) {
            const std::vector<Message> &expected = chipConnectSequences().at(row.type);
            const char channel = device.definition().txChannel;
            sim.queueReceiveBytes(serial, channel, {0x00});
            ASSERT_TRUE(waitFor([&] { return sim.channelState(serial, channel).writes.size() >= expected.size(); }));
            const std::vector<Message> sent = sim.channelState(serial, channel).writes;
            ASSERT_EQ(sent.size(), expected.size());
            for (size_t i = 0; i < sent.size(); i++) {
                EXPECT_EQ(sent[i], expected[i]) << "message " << i;
            }
            EXPECT_EQ(device.getTxMessage(), expected.back());
            EXPECT_TRUE(sim.channelState(serial, channel == 'A' ? 'B' : 'A').writes.empty());
        });
    EXPECT_EQ(identities, 8);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(TwoFourConnect, Kt06InsertionPulseRestartsTheHoldingProtocolAndKeepsTstep) {
    // Protocol 5 with Tstep 5 ms staged; a pulse of 20 mV and 4095 ms. The
    // holding protocol goes out started, then the pulse with its trigger
    // (bit 0 of the protocol selection); afterwards the message holds
    // protocol 0, no start or trigger bit, and Tstep whole. KT06b's 14-bit
    // duration ends before Tstep; KT06d's 12 bits from bit 4 of byte 82 write
    // their top two bits over Tstep's two lowest in the pulse message only.
    registerDeviceFamilies();
    const struct {
        int type;
        uint8_t version, subversion;
        uint16_t firmware;
        Bytes pulse;
        uint8_t tstepInPulse;
    } cases[] = {
        {49, 6, 5, 5, {{68, 0x40}, {69, 0x02}, {82, 0x7F}, {83, 0x1F}}, 0x05},
        {51, 6, 7, 13, {{68, 0x40}, {69, 0x02}, {82, 0x70}, {83, 0x7F}}, 0x07},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string serial = "KT06P" + std::to_string(c.type);
        ASSERT_TRUE(sim.addDevice(device(serial, c.version, c.subversion, c.firmware)));
        MessageDispatcher *connected = nullptr;
        ASSERT_EQ(MessageDispatcher::connectDevice(serial, connected), Success);
        std::unique_ptr<MessageDispatcher> d(connected);
        sim.queueReceiveBytes(serial, 'B', {0x00});
        const std::vector<Message> &connectSequence = chipConnectSequences().at(c.type);
        ASSERT_TRUE(waitFor([&] { return writes(serial).size() >= connectSequence.size(); }));

        ASSERT_EQ(d->selectVoltageProtocol(5, false), Success);
        ASSERT_EQ(d->setProtocolTime(2, ms(5), false), Success);
        ASSERT_EQ(d->applyInsertionPulse(mV(20), ms(4095)), Success);
        ASSERT_TRUE(waitFor([&] { return writes(serial).size() >= connectSequence.size() + 2; }));
        const std::vector<Message> sent = writes(serial);
        ASSERT_EQ(sent.size(), connectSequence.size() + 2);
        const Message staged = withBytes(connectSequence.back(), {{84, 0x05}});
        EXPECT_EQ(sent[sent.size() - 2], withBytes(staged, {{4, 0x40}})) << "protocol 0 started";
        Message pulse = withBytes(staged, c.pulse);
        pulse = withBytes(pulse, {{4, 0x04}, {84, c.tstepInPulse}});
        EXPECT_EQ(sent.back(), pulse) << "the pulse";
        EXPECT_EQ(d->getTxMessage(), withBytes(staged, c.pulse)) << "after the pulse";
        EXPECT_EQ(d->disconnect(), Success);
    }
}

TEST_F(TwoFourConnect, EveryNanoporeIdentityConnectsAndSendsItsInitialSettings) {
    const int identities = connectEveryIdentity(
        nanoporeTypes, "NP", [&](const DeviceTypeEntry_t &row, const std::string &serial, MessageDispatcher &device) {
            // The reset pulse, the stimulus selection of the two-channel
            // boards, the compensation switched off, then the whole settings.
            const bool selectsStimulus = twoChannelNanoporeTypes.count(row.type) != 0;
            const size_t expected = selectsStimulus ? 5 : 4;
            sim.queueReceiveBytes(serial, 'B', {0x00});
            ASSERT_TRUE(waitFor([&] { return writes(serial).size() >= expected; }));
            const std::vector<Message> sent = writes(serial);
            ASSERT_EQ(sent.size(), expected);
            EXPECT_EQ(sent[0][1] & 0x01, 1) << "FPGA reset raised";
            EXPECT_EQ(sent[1][1] & 0x01, 0) << "and lowered";
            EXPECT_EQ(sent.back(), device.getTxMessage());
            for (const Message &m : sent) {
                EXPECT_EQ(m.size(), device.getTxMessage().size());
                EXPECT_EQ(m[0], 0x80);
            }
            if (selectsStimulus) {
                EXPECT_EQ(sent[2][6] & 0x03, 0x03) << "both channels stimulated";
                EXPECT_EQ(sent.back()[5] & 0x03, 0x00) << "no compensation";
            }
            if (row.type == 27) {
                // Stimulus filter option 0 (inverted bit), reference filter option 0.
                EXPECT_EQ(sent.back()[1] & 0x10, 0x10);
                EXPECT_EQ(sent.back()[6] & 0x40, 0x00);
            }
            if (row.type == 59) {
                // The reference at 0 mV: code 31200.
                EXPECT_EQ(Message(sent.back().begin() + 49, sent.back().end()), (Message{0x60, 0x73, 0x01}));
            }
            // The Kz boards' LED: V01 on byte 1 bit 6 (off at start), V02 on
            // byte 5 bit 0 (on at start); switching it sends at once.
            if (row.type == 59 || row.type == 60) {
                const size_t byte = row.type == 59 ? 1 : 5;
                const uint8_t bit = row.type == 59 ? 0x40 : 0x01;
                EXPECT_EQ(sent.back()[byte] & bit, row.type == 59 ? 0 : bit);
                ASSERT_EQ(device.turnLedOn(0, row.type == 59), Success);
                ASSERT_TRUE(waitFor([&] { return writes(serial).size() > expected; }));
                const Message switched = writes(serial).back();
                EXPECT_EQ(switched[byte] & bit, row.type == 59 ? bit : 0);
                EXPECT_EQ(device.turnLedOn(1, true), ErrorValueOutOfRange);
            }
        });
    EXPECT_EQ(identities, 12);
    EXPECT_EQ(sim.openHandleCount(), 0u);
}

TEST_F(TwoFourConnect, TwoChannelNanoporeReferenceFollowsTheEepromCalibration) {
    registerDeviceFamilies();
    const struct {
        const char *serial;
        int16_t word;
        Message reference; // bytes 51 to 53
    } cases[] = {{"NPC00001", 0, {32, 103, 1}}, {"NPC00002", -16, {16, 103, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        ftdi::SimDeviceConfig_t config = device(c.serial, 254, 17, 130);
        config.calibration = static_cast<uint16_t>(c.word);
        ASSERT_TRUE(sim.addDevice(config));
        MessageDispatcher *connected = nullptr;
        ASSERT_EQ(MessageDispatcher::connectDevice(c.serial, connected), Success);
        std::unique_ptr<MessageDispatcher> d(connected);
        sim.queueReceiveBytes(c.serial, 'B', {0x00});
        ASSERT_TRUE(waitFor([&] { return writes(c.serial).size() >= 5; }));
        const Message last = writes(c.serial).back();
        EXPECT_EQ(Message(last.begin() + 51, last.begin() + 54), c.reference);
        EXPECT_EQ(d->disconnect(), Success);
    }
}

TEST_F(TwoFourConnect, HighCurrentReferenceFollowsTheEepromCalibration) {
    registerDeviceFamilies();
    ftdi::SimDeviceConfig_t config = device("HC000001", 3, 11, 130);
    config.calibration = 16;
    ASSERT_TRUE(sim.addDevice(config));
    MessageDispatcher *connected = nullptr;
    ASSERT_EQ(MessageDispatcher::connectDevice("HC000001", connected), Success);
    std::unique_ptr<MessageDispatcher> d(connected);
    auto writesA = [&] { return sim.channelState("HC000001", 'A').writes; };
    sim.queueReceiveBytes("HC000001", 'A', {0x00});
    ASSERT_TRUE(waitFor([&] { return writesA().size() >= 7; }));
    auto referenceCode = [](const Message &m) { return m[86] | (m[87] << 7) | ((m[88] & 0x03) << 14); };
    // 0 mV with the zero one millivolt further down: 26416 codes of 0.0625 mV.
    EXPECT_EQ(referenceCode(writesA().back()), 26416);

    // The ×10 range through the "Voltage reference" channel: one message,
    // reference range code 6, the applied 0 mV written on the new scale.
    ASSERT_EQ(d->setGpRange(1, 0, true), Success);
    ASSERT_TRUE(waitFor([&] { return writesA().size() >= 8; }));
    const Message sent = writesA().back();
    EXPECT_EQ(writesA().size(), 8u);
    EXPECT_EQ((sent[2] >> 2) & 0x07, 6);
    EXPECT_EQ(referenceCode(sent), 26416);
    EXPECT_EQ(d->disconnect(), Success);
}

} // namespace
} // namespace twofourconnect
} // namespace vx4test
