// The device definition: what the base offers before a device class fills it.
#include "tests/support/testdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace vx4test;

// A definition that fills nothing: every feature of the base is missing.
DeviceDefinition_t bareDefinition() {
    // Only the identifier is given, so each value the tests read back is a default or follows from
    // defaults.
    return DeviceDefinition_t("BARE0001");
}

// A coder held by two members, and an ensemble over two coders that are members too.
DeviceDefinition_t sharedCodersDefinition() {
    // makeCoder hands out plain pointers and d is returned by value, so the coders have to keep
    // their addresses when the definition is passed on to a device.
    DeviceDefinition_t d = bareDefinition();
    BoolArrayCoder *shared = d.makeCoder<BoolArrayCoder>(fieldWord(1, 0, 2));
    // One coder fills three places: both entries of this vector and the stimulus member below.
    // Ownership that went by member would free it three times.
    d.currentRangeCoders = {shared, shared};
    d.stimulusChannelCoder = shared;
    d.fpgaResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(2, 0, 1));
    d.fpgaSyncResetCoder = d.makeCoder<BoolArrayCoder>(fieldWord(2, 1, 1));
    // The ensemble takes the pointers out of the two reset members, so both must be set before
    // this call.
    d.samplingRateCoder =
        d.makeCoder<EnsembleCoder>(std::initializer_list<BoolCoder *>{d.fpgaResetCoder, d.fpgaSyncResetCoder},
                                   std::initializer_list<uint32_t>{0, 3});
    return d;
}

TEST(DeviceDefinition, BaseValues) {
    DefinedDevice device(bareDefinition());
    const DeviceDefinition_t &d = device.definition();
    EXPECT_EQ(d.spiChannel, 'A');
    EXPECT_EQ(d.packetSamplesNum, 16u);
    EXPECT_EQ(d.voltageChannelsNum, 1);
    EXPECT_EQ(d.currentChannelsNum, 1);
    EXPECT_EQ(d.gpChannelsNum, 0);
    EXPECT_EQ(d.totalChannelsNum, 2);
    EXPECT_EQ(d.infoRegistersNum, 1u);
    EXPECT_EQ(d.voltageRangeDivider, 1);
    EXPECT_EQ(d.voltageResolution, 1.0);
    EXPECT_EQ(d.oversamplingRatiosNum, 1u);
    EXPECT_EQ(d.oversamplingRatio, 1);
    EXPECT_EQ(d.rawDataFilterMaxLength, 1u);
    EXPECT_TRUE(d.addVoltageReferenceToVoltage);
    EXPECT_FALSE(d.txWithoutRxData);
    EXPECT_EQ(d.voltageOffsetLsb.value, 1.0);
    EXPECT_EQ(d.voltageOffsetLsb.prefix, noPrefixIndex);
    EXPECT_EQ(d.voltageOffsetLsb.unit, "V");
    EXPECT_EQ(d.digitalFilterCutoffRange.max, 100.0);
    // The exact comparison works because the same literal gives the same double on both sides; a
    // default computed in another way could differ in the last bit.
    EXPECT_EQ(d.digitalFilterCutoffRange.step, 0.1);
    // The prefix is one step past noPrefixIndex, so 100.0 and 0.1 above are not in the bare unit
    // and mean nothing without it.
    EXPECT_EQ(d.digitalFilterCutoffRange.prefix, noPrefixIndex + 1);
    EXPECT_EQ(d.digitalFilterDefaultCutoff.value, 30.0);
    EXPECT_EQ(d.digitalFilterDefaultCutoff.unit, "Hz");

    // A control that is not implemented still has a non-zero step and number of steps, so dividing
    // by them stays finite. Going from 0 to max 1.0 by 1.0 passes two positions, which agrees with
    // steps.
    const CompensationControl_t &c = d.cFastCompensationControl;
    EXPECT_FALSE(c.implemented);
    EXPECT_EQ(c.max, 1.0);
    EXPECT_EQ(c.maxCompensable, 1.0);
    EXPECT_EQ(c.steps, 2.0);
    EXPECT_EQ(c.step, 1.0);
    EXPECT_EQ(c.prefix, noPrefixIndex);
    EXPECT_TRUE(c.unit.empty());
    EXPECT_TRUE(c.name.empty());
}

TEST(DeviceDefinition, MissingFeaturesAnswerNotImplemented) {
    DefinedDevice device(bareDefinition());
    std::vector<RangedMeasurement_t> ranges;
    RangedMeasurement_t range;
    std::vector<Measurement_t> measurements;
    std::vector<int8_t> speeds;
    uint16_t idx = 0;
    int32_t low = 0, high = 0;
    int status = 0, error = 0;
    // Wrapping the calls gives different signatures one type to loop over. The lambdas capture the
    // device and the output variables by reference, so those are declared first and must outlive
    // the loop.
    const std::vector<std::pair<const char *, std::function<ErrorCodes_t()>>> calls = {
        {"resetWasherError", [&] { return device.resetWasherError(); }},
        {"setWasherPresetSpeeds",
         [&] {
             return device.setWasherPresetSpeeds({1, 2, 3});
         }},
        {"startWasher", [&] { return device.startWasher(1); }},
        {"updateWasherStatus", [&] { return device.updateWasherStatus(); }},
        {"updateWasherPresetSpeeds", [&] { return device.updateWasherPresetSpeeds(); }},
        {"getVoltageReferenceRanges", [&] { return device.getVoltageReferenceRanges(ranges, idx); }},
        {"getTemperatureControllerRange", [&] { return device.getTemperatureControllerRange(low, high); }},
        {"getWasherSpeedRange", [&] { return device.getWasherSpeedRange(range); }},
        {"getWasherStatus", [&] { return device.getWasherStatus(status, error); }},
        {"getWasherPresetSpeeds", [&] { return device.getWasherPresetSpeeds(speeds); }},
        {"getVoltageOffsets", [&] { return device.getVoltageOffsets(measurements); }},
        {"getDeviceTemperatures", [&] { return device.getDeviceTemperatures(measurements); }},
        {"resetFpga", [&] { return device.resetFpga(); }},
        {"restartFpga", [&] { return device.restartFpga(); }},
        {"resetDigitalOffsetCompensations", [&] { return device.resetDigitalOffsetCompensations(); }},
    };
    for (const auto &call : calls) {
        // EXPECT lets the loop go on after a mismatch, and the name in the pair tells which call
        // gave the wrong answer.
        EXPECT_EQ(call.second(), ErrorFeatureNotImplemented) << call.first;
    }
    EXPECT_EQ(device.resetFrontEndLogic(), Success) << "nothing to pulse is no failure";
    EXPECT_TRUE(ranges.empty());
    // All the calls have run by now, resetFrontEndLogic included, so an empty message shows that
    // none of them added a byte to it.
    EXPECT_EQ(device.getTxMessage(), std::vector<uint8_t>());
}

TEST(DeviceDefinition, SharedAndEnsembleCodersAreOwnedOnce) {
    // Destroying the device frees each coder once (the address sanitizer
    // reports a second free).
    auto device = std::make_unique<DefinedDevice>(sharedCodersDefinition());
    // Six places hold a coder: two range entries, the stimulus member, two reset members and the
    // sampling rate. The shared one counts once, which leaves 1 + 2 + 1 = 4.
    EXPECT_EQ(device->getCoders().size(), 4u);
    device.reset();
}

TEST(DeviceDefinition, TestDefinitionFieldsFitItsMessage) {
    TestDevice device("TEST0001");
    std::vector<RangedMeasurement_t> ranges;
    uint16_t idx = 0;
    EXPECT_EQ(device.getVoltageReferenceRanges(ranges, idx), ErrorFeatureNotImplemented);
    // The refused call must leave no trace: the message is still the template, byte for byte.
    EXPECT_EQ(device.getTxMessage(), TestDevice::templateMessage());
    EXPECT_EQ(device.getCoders().size(), 17u);
    for (const CommandCoder *coder : device.getCoders()) {
        // The initial byte in the failure text tells which field runs past the end of the message.
        EXPECT_TRUE(coder->fitsIn(TestDevice::messageBytes)) << coder->getInitialByte();
    }
}

TEST(DeviceDefinition, DitherBufferIsZeroOrOneUnitOfUniformNoise) {
    TestDevice device("TEST0001");
    ASSERT_EQ(device.initialize(), Success);
    // The flag selects the content: false asks for noise, true further down for zeroes.
    device.fillDitherBuffer(false);
    const std::vector<double> noise = device.dither();
    ASSERT_EQ(noise.size(), 0x40000u);
    double sum = 0.0;
    // Both start on the wrong side of the expected range, so samples within -0.5 to 0.5 replace
    // them and an untouched start value fails the checks below.
    double low = 1.0, high = -1.0;
    for (double v : noise) {
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -0.5);
    EXPECT_LE(high, 0.5);
    // The noise must also reach its ends. Each of the 262144 samples has a 1 in 100 chance of
    // lying below -0.49, so a uniform source practically cannot miss it.
    EXPECT_LT(low, -0.49);
    EXPECT_GT(high, 0.49);
    // Uniform noise one unit wide deviates by about 0.289; over 262144 samples the mean deviates
    // by 0.289 / 512, about 0.0006. The tolerance of 0.01 is far wider, so chance does not fail
    // the test.
    EXPECT_NEAR(sum / noise.size(), 0.0, 0.01);
    device.fillDitherBuffer(true);
    EXPECT_EQ(device.dither(), std::vector<double>(0x40000, 0.0));
    device.deinitialize();
}

} // namespace

namespace {

// Channel counts give the row width, the packet size (4 sync bytes, the info
// pair unless the frame is legacy, 16-bit words) and the most rows one read returns.
TEST(PacketFraming, FollowsTheChannelCounts) {
    struct Case_t {
        uint16_t voltage, current, gp;
        uint32_t samples;
        bool legacy;
        uint16_t total;
        uint32_t packetBytes, maxRows;
    };
    // Packet bytes are 4, plus 2 unless legacy, plus 2 * samples * total: 34 channels give 4 + 2 +
    // 1088 = 1094, five legacy ones 4 + 160 = 164. Rows are 4194304 / total rounded down, so 6
    // channels give 699050. The samples per packet do not enter the rows: the first and last case
    // both give 2097152.
    const Case_t cases[] = {
        {1, 1, 0, 16, false, 2, 70, 2097152},     {1, 4, 1, 16, false, 6, 198, 699050},
        {1, 4, 0, 16, true, 5, 164, 838860},      {1, 2, 0, 16, true, 3, 100, 1398101},
        {1, 16, 17, 16, false, 34, 1094, 123361}, {1, 1, 0, 1, false, 2, 10, 2097152},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " current, " + std::to_string(c.gp) + " gp" +
                     (c.legacy ? ", legacy" : ""));
        const PacketFraming_t f = packetFraming(c.voltage, c.current, c.gp, c.samples, c.legacy);
        EXPECT_EQ(f.totalChannelsNum, c.total);
        EXPECT_EQ(f.rxPacketBytes, c.packetBytes);
        EXPECT_EQ(f.maxOutputPacketsNum, c.maxRows);

        DeviceDefinition_t definition;
        definition.voltageChannelsNum = c.voltage;
        definition.currentChannelsNum = c.current;
        definition.gpChannelsNum = c.gp;
        definition.packetSamplesNum = c.samples;
        definition.legacyFrame = c.legacy;
        // The assignments above compute nothing by themselves. The derived fields follow only from
        // this call, so it comes after all five inputs, and must then agree with the free
        // function.
        definition.deriveFraming();
        EXPECT_EQ(definition.totalChannelsNum, c.total);
        EXPECT_EQ(definition.rxPacketBytes, c.packetBytes);
        EXPECT_EQ(definition.maxOutputPacketsNum, c.maxRows);
    }
}

} // namespace
