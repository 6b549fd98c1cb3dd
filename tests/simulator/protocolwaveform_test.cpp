// The voltage the simulated device applies for each protocol shape.
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/devicefamilies.h"
#include "simulator/commanddecoder.h"
#include "simulator/protocolwaveform.h"
#include "tests/support/simtestdevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vx4test;
using vx4sim::DeviceDefinition;
using vx4sim::ProtocolShape_t;
using vx4sim::ProtocolWaveform;
using Values = std::array<std::vector<double>, vx4sim::protocolPoolsNum>;

// Each test builds its own waveforms from this fixture's one definition. The layout of that
// definition supplies both the default values and the protocol list, so names such as Vhold and
// Tpulse serve as plain indices into its pools.
class WaveformTest : public ::testing::Test {
protected:
    // The device is handed over to the definition, which the tests use only for its layout.
    WaveformTest() : definition(DeviceDefinition::fromDispatcher(std::make_unique<SimTestDevice>("WAVE"))) {}

    // The pool defaults with the given entries replaced (mV, ms, counts).
    Values values(const std::vector<std::pair<int, double>> &voltages, const std::vector<std::pair<int, double>> &times,
                  const std::vector<std::pair<int, double>> &counts, double frequency = 0.0) const {
        // Each pool is filled to its full length before anything is replaced, because the
        // assignments below index into the vectors and indexing does not grow them. An index must
        // therefore exist in the layout's pool.
        Values v;
        for (size_t pool = 0; pool < v.size(); pool++) {
            for (const auto &parameter : definition->layout().pools[pool]) {
                v[pool].push_back(parameter.defaultValue);
            }
        }
        // The pools hold volts, so 7 mV is stored as 0.007. If an index is listed twice, the later
        // entry wins.
        for (const auto &[idx, mv] : voltages) {
            v[vx4sim::PoolVoltages][idx] = mv * 1e-3;
        }
        // Times are stored in seconds: 4 ms becomes 0.004.
        for (const auto &[idx, ms] : times) {
            v[vx4sim::PoolTimes][idx] = ms * 1e-3;
        }
        // Counts such as N and NR have no unit and go in unscaled.
        for (const auto &[idx, n] : counts) {
            v[vx4sim::PoolAdimensionals][idx] = n;
        }
        // The frequency is written even when the caller gives none, so the layout's default
        // frequency never reaches a test; without an argument it is 0 Hz.
        v[vx4sim::PoolFrequencies][0] = frequency;
        return v;
    }

    // Samples of `waveform` in mV.
    static std::vector<double> play(ProtocolWaveform &waveform, size_t samples) {
        // Each next() moves the waveform on by one sample, so a second call to play() continues
        // where the first one stopped.
        std::vector<double> mv;
        for (size_t i = 0; i < samples; i++) {
            mv.push_back(waveform.next() * 1e3);
        }
        return mv;
    }

    std::unique_ptr<DeviceDefinition> definition;
};

// One row of a table-driven test. Entries left out of the lists keep the layout's defaults, and
// the length of `expected` decides how many samples are played.
struct ShapeCase_t {
    const char *name;
    uint16_t protocol;
    std::vector<std::pair<int, double>> voltages; // mV
    std::vector<std::pair<int, double>> times;    // ms
    std::vector<std::pair<int, double>> counts;
    double frequency;             // Hz
    std::vector<double> expected; // mV, one sample per ms
};

TEST_F(WaveformTest, EachShapePlaysItsLevelsRampsAndDurations) {
    // One sweep with Vhold -10, Vpulse 20 and Vstep 10: two samples at -10, then three at -10+20 =
    // 10. The next two steps add 10 each, giving 20 and 30, and every step is preceded by its own
    // hold.
    const std::vector<double> sweep = {-10, -10, 10, 10, 10, -10, -10, 20, 20, 20, -10, -10, 30, 30, 30};
    std::vector<double> twoSweeps = sweep;
    twoSweeps.insert(twoSweeps.end(), sweep.begin(), sweep.end());
    // The three extra samples show that the waveform stays at Vhold after the second sweep instead
    // of starting a third.
    twoSweeps.insert(twoSweeps.end(), {-10, -10, -10});

    // Ramps include their start and leave out their end. The 4 ms ramp from -20 to 20 moves 10 mV
    // per sample and plays -20, -10, 0, 10, after which the next phase begins, so 20 is never
    // seen. At 250 Hz a 1 ms sample is a quarter of a cycle, so the sine visits 1, 1+10, 1, 1-10
    // and 1 again.
    const ShapeCase_t cases[] = {
        {"holding", Constant, {{Vhold, 7}}, {}, {}, 0, {7, 7, 7, 7}},
        // Vhold for Thold, then Tpulse at Vhold+Vpulse and Tpulse at Vhold-Vpulse, for ever.
        {"square wave",
         SquareWave,
         {{Vhold, 5}, {Vpulse, 10}},
         {{Thold, 1}, {Tpulse, 2}},
         {},
         0,
         {5, 15, 15, -5, -5, 5, 15, 15, -5, -5, 5}},
        // Three steps of growing amplitude, two sweeps (NR), then the holding voltage.
        {"variable amplitude",
         VariableAmplitude,
         {{Vhold, -10}, {Vpulse, 20}, {Vstep, 10}},
         {{Thold, 2}, {Tpulse, 3}},
         {{N, 3}, {NR, 2}},
         0,
         twoSweeps},
        // Hold, the initial level, then a ramp to the final level; one sweep.
        {"ramp",
         Ramp,
         {{Vhold, 0}, {Vinit, -20}, {Vfinal, 20}},
         {{Thold, 1}, {Tpulse, 1}, {Tramp, 4}},
         {{NR, 1}},
         0,
         {0, -20, -20, -10, 0, 10, 0, 0}},
        {"cyclic voltammetry",
         CyclicVoltammetry,
         {{Vhold, 0}, {Vinit, -10}, {Vfinal, 10}},
         {{Thold, 1}, {Tramp, 2}},
         {{N, 2}, {NR, 1}},
         0,
         {0, -10, 0, 10, 0, -10, 0, 10, 0, 0, 0}},
        {"triangular", Triangular, {{Vhold, 0}, {Vamp, 10}}, {{TPeriod, 4}}, {}, 0, {-10, 0, 10, 0, -10, 0, 10, 0}},
        {"sine on the holding voltage", ConstantSine, {{Vhold, 1}, {Vsine, 10}}, {}, {}, 250, {1, 11, 1, -9, 1}},
    };
    for (const ShapeCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolWaveform waveform;
        waveform.build(definition->layout(), c.protocol, values(c.voltages, c.times, c.counts, c.frequency));
        waveform.setSamplePeriod(1e-3);
        const std::vector<double> played = play(waveform, c.expected.size());
        for (size_t i = 0; i < played.size(); i++) {
            // Ramps and sines are computed in floating point and scaled from volts to millivolts,
            // so they are compared with a tolerance.
            EXPECT_NEAR(played[i], c.expected[i], 1e-6) << "sample " << i;
        }
    }
}

TEST_F(WaveformTest, DurationsHoldInTimeAcrossRateChangesAndLongSkips) {
    ProtocolWaveform waveform;
    // A cycle lasts 2 + 4 + 4 = 10 ms: Vhold, then +10 mV, then -10 mV.
    waveform.build(definition->layout(), SquareWave, values({{Vhold, 0}, {Vpulse, 10}}, {{Thold, 2}, {Tpulse, 4}}, {}));
    waveform.setSamplePeriod(1e-3);
    // Two samples of hold and one of the pulse are used up, which leaves 3 ms of the pulse for the
    // faster rate.
    EXPECT_EQ(play(waveform, 3), (std::vector<double>{0, 0, 10}));
    // Twice the rate: the rest of the 4 ms pulse takes 6 samples, the next level 8.
    waveform.setSamplePeriod(0.5e-3);
    // The 15 samples are 6 for the rest of the first pulse, 8 for the second, and one that shows
    // the cycle wrapping back to Vhold.
    const std::vector<double> fast = play(waveform, 15);
    EXPECT_EQ(fast, (std::vector<double>{10, 10, 10, 10, 10, 10, -10, -10, -10, -10, -10, -10, -10, -10, 0}));

    // A skip of many whole cycles lands where sample-by-sample play would.
    waveform.build(definition->layout(), SquareWave, values({{Vhold, 0}, {Vpulse, 10}}, {{Thold, 2}, {Tpulse, 4}}, {}));
    waveform.setSamplePeriod(1e-3);
    // The skip counts samples, which at this period are also milliseconds. Position 7 lies in the
    // negative pulse, which covers 6 to 9 ms, so three samples of it remain before the next hold.
    waveform.skip(100000007ULL); // 7 ms into a 10 ms cycle
    EXPECT_EQ(play(waveform, 4), (std::vector<double>{-10, -10, -10, 0}));

    // A finite protocol skipped past its end holds its holding voltage.
    waveform.build(definition->layout(), VariableAmplitude,
                   values({{Vhold, -30}, {Vpulse, 20}}, {{Thold, 1}, {Tpulse, 1}}, {{N, 2}, {NR, 3}}));
    waveform.setSamplePeriod(1e-3);
    // The whole protocol lasts 2 steps x 2 ms x 3 sweeps = 12 ms, so 1000 samples go far past its
    // end.
    waveform.skip(1000);
    EXPECT_EQ(play(waveform, 2), (std::vector<double>{-30, -30}));
}

TEST_F(WaveformTest, DegenerateParametersHoldInsteadOfSpinning) {
    // Zero durations, N = 0 and negative times leave nothing to play.
    const ShapeCase_t cases[] = {
        {"zero period", Triangular, {{Vhold, 3}, {Vamp, 10}}, {{TPeriod, 0}}, {}, 0, {3, 3}},
        {"no steps", VariableAmplitude, {{Vhold, 4}}, {{Thold, 5}, {Tpulse, 5}}, {{N, 0}}, 0, {4, 4}},
        {"zero times", SquareWave, {{Vhold, 2}, {Vpulse, 9}}, {{Thold, 0}, {Tpulse, 0}}, {}, 0, {2, 2}},
    };
    for (const ShapeCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolWaveform waveform;
        // With no time to consume, a search for the next phase of nonzero length would never
        // finish. Both samples must come back, and at Vhold, whatever amplitude was asked for.
        waveform.build(definition->layout(), c.protocol, values(c.voltages, c.times, c.counts));
        waveform.setSamplePeriod(1e-3);
        EXPECT_EQ(play(waveform, 2), c.expected);
    }
}

// A Slope is given in mV/ms (1 mV/ms is 1 V/s): a ramp from -100 to +100 mV
// at 1 mV/ms takes 200 ms, on every board whose catalogue has a Slope.
TEST(SlopeRamps, RampsPlayAtTheirSlopeAsTheDeviceReceivesIt) {
    // The identities below can only be resolved to a definition and a constructor once the
    // families are registered.
    registerDeviceFamilies();
    const struct {
        const char *board;
        vx4CommLib::DeviceTuple_t identity;
        double slopeMvPerMs;
        // The 200 mV span divided by the slope: at 4 mV/ms it takes 50 ms, hence 50 samples.
        size_t rampSamples; // at 1 ms per sample
    } cases[] = {
        {"four-channel legacy", {4, 3, 10}, 1.0, 200},
        {"Vurkb", {9, 1, 2}, 1.0, 200},
        {"Vurkb, steeper", {9, 1, 2}, 4.0, 50},
        {"Quibn-based", {254, 1, 10}, 2.0, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.board);
        const auto definition = DeviceDefinition::forIdentity(c.identity, "SLOPE");
        ASSERT_NE(definition, nullptr);
        // This refers into `definition`, which has to outlive every use of the layout in this
        // iteration.
        const vx4sim::DeviceLayout_t &layout = definition->layout();
        // The default Slope, 1 mV/ms, is 1 V/s.
        ASSERT_FALSE(layout.pools[vx4sim::PoolSlopes].empty());
        EXPECT_DOUBLE_EQ(layout.pools[vx4sim::PoolSlopes][0].defaultValue, 1.0);

        vx4CommLib::DeviceConstructor_t construct;
        ASSERT_EQ(vx4CommLib::findDeviceConstructor(c.identity, construct), vx4CommLib::Success);
        // The host side is built from the same identity as the simulated device. The slope thus
        // travels through the real command encoding and decoding rather than being put into the
        // pools directly.
        const std::unique_ptr<vx4CommLib::MessageDispatcher> host(construct("SLOPE"));
        const vx4CommLib::DeviceDefinition_t &d = host->definition();
        uint16_t ramp = 0;
        // The size is tested first, so a catalogue without a Ramp ends the loop at the size and
        // fails the assertion below.
        while (ramp < d.protocolsNames.size() && d.protocolsNames[ramp] != "Ramp") {
            ramp++;
        }
        ASSERT_LT(ramp, d.protocolsNames.size());
        // One step below noPrefixIndex is milli, so mV(-100) means -0.1 V.
        auto mV = [](double value) { return vx4CommLib::Measurement_t{value, vx4CommLib::noPrefixIndex - 1, "V"}; };
        auto ms = [](double value) { return vx4CommLib::Measurement_t{value, vx4CommLib::noPrefixIndex - 1, "s"}; };
        // A name that is not found yields names.size(), one past the last valid index.
        auto idx = [](const std::vector<std::string> &names, const char *name) {
            return static_cast<uint16_t>(std::find(names.begin(), names.end(), name) - names.begin());
        };
        host->initializeDevice();
        const auto &voltages = d.protocolVoltagesNames;
        const auto &times = d.protocolTimesNames;
        ASSERT_EQ(host->setProtocolVoltage(idx(voltages, "Vhold"), mV(0), false), vx4CommLib::Success);
        ASSERT_EQ(host->setProtocolVoltage(idx(voltages, "Vmin"), mV(-100), false), vx4CommLib::Success);
        ASSERT_EQ(host->setProtocolVoltage(idx(voltages, "Vmax"), mV(100), false), vx4CommLib::Success);
        ASSERT_EQ(host->setProtocolTime(idx(times, "Thold"), ms(1), false), vx4CommLib::Success);
        ASSERT_EQ(host->setProtocolTime(idx(times, "Tpulse"), ms(1), false), vx4CommLib::Success);
        // The milli prefix applies to V/ms, so a value of 1 is 1 mV/ms, which the device's pool
        // holds as 1 V/s.
        ASSERT_EQ(host->setProtocolSlope(0, {c.slopeMvPerMs, vx4CommLib::noPrefixIndex - 1, "V/ms"}, false),
                  vx4CommLib::Success);
        // A single sweep makes the protocol finite, so the samples after the ramp are at Vhold.
        ASSERT_EQ(host->setProtocolAdimensional(idx(d.protocolAdimensionalsNames, "NR"),
                                                {1.0, vx4CommLib::noPrefixIndex, ""}, false),
                  vx4CommLib::Success);
        ASSERT_EQ(host->selectVoltageProtocol(ramp, false), vx4CommLib::Success);

        vx4sim::CommandDecoder decoder(layout);
        // Decoding updates an existing set of settings, so it starts from the power-on state.
        vx4sim::DeviceSettings_t settings = decoder.powerOnSettings();
        decoder.decode(host->getTxMessage(), settings);
        // Host and layout must number the protocols alike, or the waveform would be built for
        // another shape.
        ASSERT_EQ(settings.protocol, ramp);
        ProtocolWaveform waveform;
        waveform.build(layout, settings.protocol, settings.protocolValues);
        waveform.setSamplePeriod(1e-3);
        // Thold at 0 mV, Tpulse at Vmin, then the ramp up to Vmax, then Vhold.
        std::vector<double> mv;
        // The four extra samples are one of Thold, one of Tpulse and two of the final Vhold. The
        // ramp itself fills indices 2 to 1 + rampSamples.
        for (size_t i = 0; i < c.rampSamples + 4; i++) {
            mv.push_back(waveform.next() * 1e3);
        }
        EXPECT_NEAR(mv[1], -100.0, 1e-6);
        EXPECT_NEAR(mv[2], -100.0, 1e-6);
        // Halfway up from -100 to 100 mV the ramp crosses zero: index 102 for 200 samples.
        EXPECT_NEAR(mv[2 + c.rampSamples / 2], 0.0, 1e-6);
        // The last ramp sample is one increment short of Vmax: 99 mV at 1 mV/ms, 96 mV at 4 mV/ms.
        EXPECT_NEAR(mv[1 + c.rampSamples], 100.0 - 200.0 / static_cast<double>(c.rampSamples), 1e-6);
        EXPECT_NEAR(mv[3 + c.rampSamples], 0.0, 1e-6);
    }
}

TEST(ProtocolShapes, NamesOfTheCataloguesMapToShapes) {
    // A "+ Sine" suffix does not change the shape, since hasSine() reports it separately. A bare
    // sine and a name that matches no shape both map to Holding.
    const std::pair<const char *, ProtocolShape_t> names[] = {
        {"Constant", ProtocolShape_t::Holding},
        {"Triangular + Sine", ProtocolShape_t::Triangular},
        {"Square wave", ProtocolShape_t::SquareWave},
        {"Conductance + Sine", ProtocolShape_t::Conductance},
        {"Variable Amplitude", ProtocolShape_t::VariableAmplitude},
        {"Variable Duration", ProtocolShape_t::VariableDuration},
        {"Ramp", ProtocolShape_t::Ramp},
        {"Cyclic Voltammetry + Sine", ProtocolShape_t::CyclicVoltammetry},
        {"Sine", ProtocolShape_t::Holding},
        {"Fast pulses", ProtocolShape_t::Holding},
    };
    for (const auto &[name, shape] : names) {
        EXPECT_EQ(ProtocolWaveform::shapeOf(name), shape) << name;
    }
    EXPECT_TRUE(ProtocolWaveform::hasSine("Sine"));
    EXPECT_TRUE(ProtocolWaveform::hasSine("Ramp + Sine"));
    EXPECT_FALSE(ProtocolWaveform::hasSine("Square wave"));
}

} // namespace

namespace {

TEST(ProtocolShapes, TheTwoChannelReadersSinusoidSwingsByVpulseAroundVhold) {
    // "Sinusoid" names no "sine" and its amplitude is Vpulse: the device
    // plays Vhold + Vpulse sin(2 pi f t) with the staged frequency.
    EXPECT_TRUE(ProtocolWaveform::hasSine("Sinusoid"));
    EXPECT_EQ(ProtocolWaveform::shapeOf("Sinusoid"), ProtocolShape_t::Holding);
    vx4CommLib::registerDeviceFamilies();
    const std::unique_ptr<DeviceDefinition> reader = DeviceDefinition::forIdentity({254, 17, 130}, "SINE0001");
    ASSERT_NE(reader, nullptr);
    const vx4sim::DeviceLayout_t &layout = reader->layout();
    uint16_t sinusoid = 0;
    while (sinusoid < layout.protocols.size() && layout.protocols[sinusoid].name != "Sinusoid") {
        sinusoid++;
    }
    ASSERT_LT(sinusoid, layout.protocols.size());
    Values values;
    // The layout belongs to another device than the fixture's, so its defaults are gathered here.
    // As before, the pools must be full before they are indexed.
    for (size_t pool = 0; pool < values.size(); pool++) {
        for (const auto &parameter : layout.pools[pool]) {
            values[pool].push_back(parameter.defaultValue);
        }
    }
    values[vx4sim::PoolVoltages][0] = 0.020;  // Vhold
    values[vx4sim::PoolVoltages][1] = 0.100;  // Vpulse
    // Set apart from Vpulse so that a mix-up shows: with Vstep as the amplitude the peak would be
    // 70 mV instead of 120 mV.
    values[vx4sim::PoolVoltages][2] = 0.050;  // Vstep: not the amplitude
    values[vx4sim::PoolFrequencies][0] = 250; // Hz
    ProtocolWaveform waveform;
    waveform.build(layout, sinusoid, values);
    waveform.setSamplePeriod(1e-3);
    // Quarter-cycle samples of 20 + 100 sin: the centre, the peak at 120, the centre, the trough
    // at -80, and the centre again.
    for (double expected : {20.0, 120.0, 20.0, -80.0, 20.0}) {
        EXPECT_NEAR(waveform.next() * 1e3, expected, 1e-6);
    }
}

} // namespace
