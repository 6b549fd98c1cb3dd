// Every identity that a built device family serves is simulated from the
// family's own definition.
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "simulator/commanddecoder.h"
#include "simulator/simamplifier.h"
#include "tests/support/manualclock.h"
#include "tests/support/simtestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace vx4test;
using namespace std::chrono_literals;

// Plays host and device against each other for the built families: a family's own dispatcher
// writes the settings message, and the simulated amplifier or the command decoder reads it back.
// The first test goes through deviceIdTable and checks the decoded settings and the number of
// frames streamed, while the other two feed messages straight to the decoder to check protocol
// codes and amplitude fields. Rows whose type has no registered constructor are skipped, so
// families must be registered before the table is walked, and counters make sure that the walks
// tested something.
TEST(FamilyDevices, EveryServedIdentityStreamsItsFrameAndFollowsItsInitialSettings) {
    ManualClock clock;
    registerDeviceFamilies();
    size_t served = 0;
    for (const DeviceTypeEntry_t &row : deviceIdTable) {
        const DeviceConstructor_t construct = deviceConstructor(row.type);
        if (!construct) {
            continue;
        }
        served++;
        SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.subversion) + "/" +
                     std::to_string(row.fwVersion));
        const auto device = vx4sim::SimAmplifier::create(simDevice("FAMILY", static_cast<uint8_t>(row.version),
                                                                   static_cast<uint8_t>(row.subversion),
                                                                   static_cast<uint16_t>(row.fwVersion)));
        ASSERT_NE(device, nullptr);
        const vx4sim::DeviceLayout_t &layout = device->layout();

        // The host's initial settings, as connect sends them.
        const std::unique_ptr<MessageDispatcher> host(construct("FAMILY"));
        host->initializeDevice();
        const std::vector<uint8_t> &message = host->getTxMessage();
        // Opened before the write and the clock step, so that the whole 100 ms falls within the
        // time the channel is listening.
        device->onChannelOpen(layout.rxChannel, true);
        device->onWrite(layout.txChannel, message.data(), message.size());
        clock.advance(100ms);
        std::vector<uint8_t> bytes;
        // The size limit is lifted so that it cannot cut the frame count checked below.
        device->produce(layout.rxChannel, bytes, std::numeric_limits<size_t>::max());

        const vx4sim::SimAmplifierStatus_t status = device->status();
        EXPECT_EQ(status.messagesReceived, 1u);
        EXPECT_EQ(status.settings.samplingRate, layout.defaultSamplingRate);
        EXPECT_EQ(status.settings.protocol, layout.defaultProtocol);
        const auto &holding = layout.pools[vx4sim::PoolVoltages].at(0);
        // The value went through an integer code, so it may differ by up to one coder step, scaled
        // to the pool's unit. Without a coder the tolerance is zero and the value must match
        // exactly.
        EXPECT_NEAR(status.received.protocolValues[vx4sim::PoolVoltages][0], holding.defaultValue,
                    holding.coder != nullptr ? holding.coder->getResolution() * holding.scale : 0.0);

        // Rows due in the simulated time; 0.1 is the 100 ms advanced above, and the two must
        // change together. For instance, a rate of 1250 with a ratio of 1 gives 125 rows, and 10
        // rows per packet then make 12 packets.
        const double rows = 0.1 * layout.samplingRates[status.settings.samplingRate] *
                            layout.oversamplingRatios[status.settings.oversamplingRatio];
        const auto packets = splitPackets(bytes, layout);
        // Rounded down because a packet is sent only once all its rows exist.
        EXPECT_EQ(packets.size(), static_cast<size_t>(std::floor(rows / layout.packetSamples)));
        for (const ParsedPacket_t &packet : packets) {
            ASSERT_EQ(packet.sync, layout.syncWord);
        }
    }
    EXPECT_GT(served, 0u);
}

// A code table that sends two protocols as one code: the device runs the
// protocol the code names (here the sine-input board sends "Triangular" as
// "Cyclic Voltammetry" with derived limits).
TEST(FamilyDevices, ProtocolsSharingACodeRunAsTheProtocolTheCodeNames) {
    registerDeviceFamilies();
    const DeviceConstructor_t construct = deviceConstructor(64);
    if (!construct) {
        GTEST_SKIP() << "the sine-input board is not built";
    }
    // This identity and type 64 above must name the same board, as the host's message is decoded
    // with this layout.
    const auto definition = vx4sim::DeviceDefinition::forIdentity({254, 18, 1}, "X");
    ASSERT_NE(definition, nullptr);
    vx4sim::CommandDecoder decoder(definition->layout());
    const std::vector<std::string> expected = {"Cyclic Voltammetry", "Cyclic Voltammetry", "Square wave"};
    // Selections 1 and 7 must both decode to "Cyclic Voltammetry", while 2 shows that a code of
    // its own still gives its own protocol.
    const uint32_t selections[] = {1, 7, 2};
    for (size_t i = 0; i < 3; i++) {
        // A new host for each selection, so that nothing set for the previous protocol stays in
        // the message.
        const std::unique_ptr<MessageDispatcher> host(construct("X"));
        host->initializeDevice();
        host->selectVoltageProtocol(selections[i], false);
        // Decoding starts from power-on settings each time, so a value left from the previous
        // round cannot satisfy the check.
        vx4sim::DeviceSettings_t settings = decoder.powerOnSettings();
        decoder.decode(host->getTxMessage(), settings);
        EXPECT_EQ(definition->layout().protocols.at(settings.protocol).name, expected[i]) << selections[i];
    }
}

// The 2-bit amplitude field holds 25, 50, 75 and 100 mV as codes 1, 2, 3 and
// 0; every simulated device plays what the host set.
TEST(FamilyDevices, AmplitudeFieldsPlayTheFourAmplitudesTheHostSet) {
    registerDeviceFamilies();
    size_t checked = 0;
    for (const DeviceTypeEntry_t &row : deviceIdTable) {
        const DeviceConstructor_t construct = deviceConstructor(row.type);
        if (!construct) {
            continue;
        }
        const auto definition =
            vx4sim::DeviceDefinition::forIdentity({row.version, row.subversion, row.fwVersion}, "X");
        ASSERT_NE(definition, nullptr);
        const vx4sim::DeviceLayout_t &layout = definition->layout();
        const auto &voltages = layout.pools[vx4sim::PoolVoltages];
        for (size_t i = 0; i < voltages.size(); i++) {
            const vx4sim::ProtocolParameter_t &parameter = voltages[i];
            // The null check comes before getBitsNum because a parameter may have no coder.
            if (parameter.name != "Vamp" || parameter.coder == nullptr || parameter.coder->getBitsNum() != 2) {
                continue;
            }
            SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.subversion) + "/" +
                         std::to_string(row.fwVersion));
            // Counts matching fields rather than devices; a device without such a field adds
            // nothing.
            checked++;
            vx4sim::CommandDecoder decoder(layout);
            // 100 mV is the telling case: its code is 0, which a plain linear reading would turn
            // into 0 V.
            for (const double millivolts : {25.0, 50.0, 75.0, 100.0}) {
                const std::unique_ptr<MessageDispatcher> host(construct("X"));
                host->initializeDevice();
                // One prefix step below none is milli, so 25 here means 0.025 V, the figure
                // expected after decoding. The index `i` comes from the simulator's voltage pool
                // and also addresses the host's voltages, so both must keep the same order.
                ASSERT_EQ(host->setProtocolVoltage(static_cast<uint16_t>(i),
                                                   {millivolts, vx4cl::noPrefixIndex - 1, "V"}, false),
                          vx4cl::Success);
                vx4sim::DeviceSettings_t settings = decoder.powerOnSettings();
                decoder.decode(host->getTxMessage(), settings);
                EXPECT_NEAR(settings.protocolValues[vx4sim::PoolVoltages][i], millivolts * 1e-3, 1e-12) << millivolts;
            }
        }
    }
    EXPECT_GT(checked, 0u) << "no device has a 2-bit amplitude field";
}

} // namespace
