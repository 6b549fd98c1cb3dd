// The bodies the one-channel devices share, on small definitions built from
// the shared tables: the standard one-channel check in its forms (limit text,
// selected voltage range, Slope catalogue, Sine protocol), the check with
// three voltage limits, the denoiser window forms, and the builder's
// oversampling, range name and header additions.
#include "devices/common/definitionbuilder.h"
#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/standardprotocols.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vx4test {
namespace onechannelbodies {
namespace {

using namespace vx4CommLib;

// The definitions the checks judge: their catalogue, pools and check ranges.
enum Fixture_t { Limits2000, SelectedRange700, SlopeCatalog, SineCatalog, ThreeLimits };

// Sine is appended after the eight standard entries and so becomes protocol 8. It refers to
// voltage 6 and frequency 0, which exist only in a pool set that adds them, as the SineCatalog
// fixture does.
const std::vector<ProtocolEntry_t> &sineCatalog() {
    // Built once on the first call; the returned reference stays valid until the program ends.
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        entries.push_back({"Sine", "sineWave001", {VHoldIdx, 6}, {}, {}, {0}, {}});
        return entries;
    }();
    return catalog;
}

// Same eight protocols as the standard catalogue, but with a slope in place of Tramp. The two
// names are the images of Ramp and Cyclic Voltammetry, which the last test reads back.
const std::vector<ProtocolEntry_t> &slopeCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = slopeProtocolCatalog("ramp5_vexa3", "cyclicvolt3_vexa3");
    return catalog;
}

// Expects a fresh definition. The span of the voltage pool and the range the check applies are
// given separately, so a fixture can let them differ.
void fill(DeviceDefinition_t &d, Fixture_t fixture) {
    DefinitionBuilder b(d);
    switch (fixture) {
    case Limits2000:
        // The pool reaches ±2047 mV while the check stops at ±2000 mV. A Vhold of 2000.0625 mV,
        // one step past the limit, therefore fits the pool but fails the check.
        b.setStandardProtocols(-2047.0, 2047.0, 0.0625, millivoltRange(-2000.0, 2000.0, 0.0625));
        break;
    case SelectedRange700:
        // Pool and check range agree here; this fixture is for the form of the check that looks up
        // its range by the selected voltage range.
        b.setStandardProtocols(-700.0, 700.0, 0.0625, millivoltRange(-700.0, 700.0, 0.0625));
        break;
    case SlopeCatalog:
        // Both spans are ±511 mV, while the limit text used with this fixture says 500. So 505 mV
        // passes, and 512 mV fails with a message that names 500.
        b.setProtocols({slopeCatalog(),
                        slopeVoltagePool(-511.0, 511.0, 1.0),
                        slopeTimePool(),
                        slopePool(slopeRange(1.0)),
                        {},
                        standardAdimensionalPool(),
                        millivoltRange(-511.0, 511.0, 1.0),
                        standardTimeCheckRanges(),
                        {slopeRange(1.0)}});
        break;
    case SineCatalog: {
        std::vector<ProtocolPoolEntry_t> voltages = standardVoltagePool(-700.0, 700.0, 0.0625);
        // Must come after the six standard voltages: the Sine entry refers to Vsine by index 6.
        voltages.push_back({"Vsine", millivoltRange(-700.0, 700.0, 0.0625), millivolts(100.0)});
        // The list is positional, and the empty braces keep the places of the slope pool and the
        // slope check range. The last element is the frequency check range, given in kHz, while
        // the cases edit the frequency in plain Hz: 4500 Hz passes and 4501 Hz fails.
        b.setProtocols({sineCatalog(),
                        voltages,
                        standardTimePool(),
                        {},
                        {{"Frequency", {0.0, 4.5, 0.001, kiloPrefix, "Hz"}, {10.0, noPrefixIndex, "Hz"}}},
                        standardAdimensionalPool(),
                        millivoltRange(-700.0, 700.0, 0.0625),
                        standardTimeCheckRanges(),
                        {},
                        {{0.0, 4.5, 0.001, kiloPrefix, "Hz"}}});
        break;
    }
    case ThreeLimits:
        // Three voltage limits act together: ±500 mV for a pulse, step or ramp end alone, ±1650 mV
        // for the holding level and ±2000 mV for the sums. The Constant protocol is the exception,
        // as its Vhold may reach 2000 mV. The time bound limits Tpulse and Tstep to 1e6 ms.
        b.setProtocols({slopeCatalog(),
                        slopeVoltagePool(-1023.0, 1023.0, 1.0),
                        slopeTimePool(),
                        slopePool(slopeRange(1.0)),
                        {},
                        standardAdimensionalPool(),
                        millivoltRange(-500.0, 500.0, 0.0625),
                        boundedTimeCheckRanges(1000000.0),
                        {slopeRange(1.0)},
                        {},
                        {millivoltRange(-1650.0, 1650.0, 0.0625), millivoltRange(-2000.0, 2000.0, 0.0625)}});
        break;
    }
}

// The fixture must be the one that filled the definition, since it selects the limit text and the
// catalogue form that belong together. The last flag is true for SelectedRange700 alone and makes
// the check follow selectedVoltageRangeIdx.
bool check(const DeviceDefinition_t &d, Fixture_t fixture, std::string &message) {
    switch (fixture) {
    case Limits2000:
        return checkOneChannelProtocol(d, {voltageLimits2000, OneChannelCatalog_t::Ramps, false}, message);
    case SelectedRange700:
        return checkOneChannelProtocol(d, {voltageLimits700, OneChannelCatalog_t::Ramps, true}, message);
    case SlopeCatalog:
        return checkOneChannelProtocol(d, {voltageLimits500, OneChannelCatalog_t::Slope, false}, message);
    case SineCatalog:
        return checkOneChannelProtocol(d, {voltageLimits700, OneChannelCatalog_t::RampsAndSine, false}, message);
    case ThreeLimits:
    // ThreeLimits shares the default branch, so every value of the enum leads to a return.
    default:
        return checkThreeLimitProtocol(d, message);
    }
}

// Replaces a whole pool value, with prefix and unit, so a case can also stage a wrong unit such as
// "A" for a voltage.
struct Edit_t {
    ProtocolParameterKind_t pool;
    uint32_t idx;
    Measurement_t value;
};
// The index is a position in the voltage pool, so v(4, ...) is Vfinal in the standard pool and
// Vmax in the slope pool.
Edit_t v(uint32_t idx, double millivolts) {
    return {ProtocolVoltages, idx, {millivolts, milliPrefix, "V"}};
}
// In the slope fixtures TPeriod is t(3, ...), in the others t(4, ...), because the slope pool has
// no Tramp.
Edit_t t(uint32_t idx, double milliseconds) {
    return {ProtocolTimes, idx, {milliseconds, milliPrefix, "s"}};
}
Edit_t n(double count) {
    return {ProtocolAdimensionals, NIdx, {count, noPrefixIndex, ""}};
}
// The milli prefix belongs to the volts: 1000 here means 1000 mV/ms.
Edit_t slope(double mvPerMs) {
    return {ProtocolSlopes, SlopeIdx, {mvPerMs, milliPrefix, "V/ms"}};
}
// Frequency 0 is the single entry of the Sine fixture's pool; the other fixtures have none, and
// the test's index assertion would stop such an edit.
Edit_t hz(double frequency) {
    return {ProtocolFrequencies, 0, {frequency, noPrefixIndex, "Hz"}};
}

// There is no separate verdict field: a case is expected to pass exactly when its message is the
// valid text.
struct CheckCase_t {
    Fixture_t fixture;
    uint16_t protocol;
    std::vector<Edit_t> edits; // over the defaults
    const char *message;
};

// Doubles as the text a passing check must write and as the mark of a passing case.
constexpr const char *valid = "Valid protocol";

// Pools: Vhold 0, Vpulse 1, Vstep 2, Vamp 3, Vfinal/Vmax 4, Vinit/Vmin 5,
// Vsine 6; Thold 0, Tpulse 1, Tstep 2, Tramp 3 and TPeriod 4 (TPeriod 3 in
// the Slope catalogue). Defaults: Vpulse 100, Vstep 20, Vamp 100, Vmax 100,
// Vmin -100 mV, Tpulse 100, Tstep 20 ms, N 5.
const std::vector<CheckCase_t> &checkCases() {
    // clang-format off
    static const std::vector<CheckCase_t> cases = {
        {Limits2000, 0, {}, valid},
        {Limits2000, 0, {v(0, 2000)}, valid},
        {Limits2000, 0, {v(0, 2000.0625)}, "Vhold\nmust be within [-2000,2000]mV"},
        {Limits2000, 0, {{ProtocolVoltages, 0, {0.0, milliPrefix, "A"}}}, "Vhold\nmust be within [-2000,2000]mV"},
        {Limits2000, 1, {v(0, 1950)}, "Vhold+Vamp\nmust be within [-2000,2000]mV"},
        {Limits2000, 1, {t(4, 0)}, "TPeriod\nmust be within [1,1000]ms"},
        {Limits2000, 2, {v(0, -1950)}, "Vhold-Vpulse\nmust be within [-2000,2000]mV"},
        // N = 0 turns the last step into -Vstep: the sums pass, N fails.
        {Limits2000, 3, {n(0)}, "N\nmust be at least 1"},
        {Limits2000, 3, {v(2, 500)}, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-2000,2000]mV"},
        {Limits2000, 4, {n(0)}, "N\nmust be at least 1"},
        {Limits2000, 5, {n(0)}, "N\nmust at least 1"},
        {Limits2000, 5, {t(1, 1), t(2, -1), n(3)}, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {Limits2000, 5, {t(2, 100000001)}, "Tstep\nmust be within [-100e6, 100e6]ms"},
        {Limits2000, 6, {v(5, -2001)}, "Vinit\nmust be within [-2000,2000]mV"},
        {Limits2000, 6, {t(3, 30000001)}, "Tramp\nmust be within [1, 30e6]ms"},
        {Limits2000, 7, {n(0)}, "N\nmust at least 1"},
        {Limits2000, 8, {v(0, 5000)}, valid},
        {SelectedRange700, 0, {v(0, 700)}, valid},
        {SelectedRange700, 2, {v(0, 650)}, "Vhold+Vpulse\nmust be within [-700,700]mV"},
        {SelectedRange700, 3, {v(0, -300), v(2, 200)}, "Vhold-Vpulse-Vstep(N-1)\nmust be within [-700,700]mV"},
        // The Slope catalogue: Vmax, Vmin and the slope; TPeriod at 3.
        // The test follows the check range (±511 mV), the text stays.
        {SlopeCatalog, 0, {v(0, 512)}, "Vhold\nmust be within [-500,500]mV"},
        {SlopeCatalog, 0, {v(0, 505)}, valid},
        {SlopeCatalog, 1, {t(3, 0)}, "TPeriod\nmust be within [1,1000]ms"},
        {SlopeCatalog, 6, {v(4, 512)}, "Vmax\nmust be within [-500,500]mV"},
        {SlopeCatalog, 6, {v(5, -512)}, "Vmin\nmust be within [-500,500]mV"},
        {SlopeCatalog, 6, {slope(0)}, "Slope\nmust be within [1, 1000]mV/ms"},
        {SlopeCatalog, 6, {n(0)}, valid},
        {SlopeCatalog, 7, {slope(1000), n(0)}, "N\nmust at least 1"},
        // Sine: Vhold alone is not tested; the frequency message names the
        // limit the check range applies.
        {SineCatalog, 8, {}, valid},
        {SineCatalog, 8, {v(0, 650)}, "Vhold+Vsine\nmust be within [-700,700]mV"},
        {SineCatalog, 8, {v(0, -650)}, "Vhold-Vsine\nmust be within [-700,700]mV"},
        {SineCatalog, 8, {v(0, 600), v(6, 0)}, valid},
        {SineCatalog, 8, {hz(4500)}, valid},
        {SineCatalog, 8, {hz(4501)}, "Frequency\nmust be within [0,4500]Hz"},
        {SineCatalog, 8, {hz(-1)}, "Frequency\nmust be within [0,4500]Hz"},
        {SineCatalog, 9, {hz(5000)}, valid},
        // Three limits: a step alone, the holding level, every sum.
        {ThreeLimits, 0, {v(0, 1800)}, valid},
        {ThreeLimits, 0, {v(0, 2001)}, "Vhold\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 1, {v(0, 1800)}, "Vhold\nmust be within [-1650,1650]mV"},
        {ThreeLimits, 1, {v(0, 1650)}, valid},
        {ThreeLimits, 2, {v(1, 501)}, "Vpulse\nmust be within [-500,500]mV"},
        {ThreeLimits, 2, {v(0, 1600), v(1, 450)}, "Vhold+Vpulse\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 2, {v(0, -1600), v(1, 450)}, "Vhold-Vpulse\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 2, {t(1, 1000001)}, "Tpulse\nmust be within [1, 1e6]ms"},
        {ThreeLimits, 3, {v(0, 1500), v(2, 200)}, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 3, {v(0, -1500), v(2, 200)}, "Vhold-Vpulse-Vstep(N-1)\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 3, {n(0)}, "N\nmust be at least 1"},
        {ThreeLimits, 4, {v(0, -1600), v(1, 450)}, valid},
        {ThreeLimits, 5, {t(2, -1000001)}, "Tstep\nmust be within [-1e6, 1e6]ms"},
        {ThreeLimits, 5, {t(2, -60)}, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {ThreeLimits, 5, {n(0)}, "N\nmust at least 1"},
        {ThreeLimits, 6, {v(4, 501)}, "Vmax\nmust be within [-500,500]mV"},
        {ThreeLimits, 6, {v(0, 1600), v(4, 450)}, "Vhold+Vmax\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 6, {v(5, -501)}, "Vmin\nmust be within [-500,500]mV"},
        {ThreeLimits, 6, {v(0, -1600), v(5, -450)}, "Vhold+Vmin\nmust be within [-2000,2000]mV"},
        {ThreeLimits, 6, {v(4, 50), v(5, 50)}, "Vax-Vmin\nmust be greater than 0mV"},
        {ThreeLimits, 6, {v(4, 0.05), v(5, 0.06)}, "Vax-Vmin\nmust be greater than 0mV"},
        // A Vmin in another unit compares false: the order test passes.
        {ThreeLimits, 6, {{ProtocolVoltages, 5, {0.0, milliPrefix, "A"}}}, "Vmin\nmust be within [-500,500]mV"},
        {ThreeLimits, 6, {slope(1001)}, "Slope\nmust be within [1, 1000]mV/ms"},
        {ThreeLimits, 6, {n(0)}, valid},
        {ThreeLimits, 7, {n(0)}, "N\nmust at least 1"},
        {ThreeLimits, 8, {v(0, 5000)}, valid},
    };
    // clang-format on
    return cases;
}

// The cases exercise single values and sums. With the default Vpulse of 100 mV and N of 5, a Vstep
// of 500 mV ends at 0 + 100 + 500 * 4 = 2100 mV, past 2000. With Tpulse 1, Tstep -1 and N 3 the
// last pulse would last 1 - 1 * 2 = -1 ms, below the 1 ms minimum.
TEST(OneChannelBodies, ProtocolChecksVerdictsAndMessages) {
    for (const CheckCase_t &c : checkCases()) {
        SCOPED_TRACE("fixture " + std::to_string(c.fixture) + " protocol " + std::to_string(c.protocol) + ": " +
                     c.message);
        // A new definition per case keeps the edits of one case out of the next.
        DeviceDefinition_t d;
        // Filling has to come before the edits, as it sets the defaults that they replace.
        fill(d, c.fixture);
        // Written directly, without a dispatcher, so an index past the catalogue can be staged
        // too. Such an index is expected to pass whatever the values are: protocol 8 of Limits2000
        // is valid with a Vhold of 5000 mV.
        d.stagedProtocol = c.protocol;
        for (const Edit_t &e : c.edits) {
            // The pool is a small struct of pointers, so the write below changes the definition
            // itself and not a copy.
            ProtocolParameterPool_t pool = d.protocolParameterPool(e.pool);
            // A failed assertion leaves the whole test, so the cases after it do not run.
            ASSERT_LT(e.idx, pool.values->size());
            (*pool.values)[e.idx] = e.value;
        }
        // The message is replaced, never appended to.
        std::string message = "left over";
        EXPECT_EQ(check(d, c.fixture, message), std::string(c.message) == valid);
        EXPECT_EQ(message, c.message);
    }
}

// Shows that the selected index chooses the range that is applied, while the text of the message
// stays fixed.
TEST(OneChannelBodies, SelectedVoltageRangeChoosesTheCheckRange) {
    DeviceDefinition_t d;
    fill(d, SelectedRange700);
    // Joins the single range set by the fixture and so becomes index 1.
    d.protocolVoltageCheckRanges.push_back(millivoltRange(-100.0, 100.0, 0.0625));
    // 650 mV lies inside the first range (±700 mV) and outside the second (±100 mV), so the
    // verdict flips with the selection alone.
    d.protocolVoltageValues[VHoldIdx] = millivolts(650.0);
    std::string message;
    EXPECT_TRUE(check(d, SelectedRange700, message)) << message;
    d.selectedVoltageRangeIdx = 1;
    EXPECT_FALSE(check(d, SelectedRange700, message));
    // The text still names 700, as it comes from the limit set and not from the ±100 mV range that
    // refused the value.
    EXPECT_EQ(message, "Vhold\nmust be within [-700,700]mV");
    // A selection without a check range fails, never reads past the ranges.
    d.selectedVoltageRangeIdx = 2;
    // Two ranges exist, so index 2 is the first one without an entry.
    EXPECT_FALSE(check(d, SelectedRange700, message));
}

// The rules differ in what the threshold is compared with. Under RangeDependent, current ranges
// from the threshold up get the short window and the small alpha. Under RateOnly the current range
// has no effect, and rate indices up to the threshold turn the filter off.
TEST(OneChannelBodies, DenoiserWindowForms) {
    const DenoiserRule_t rangeDependent3{DenoiserForm_t::RangeDependent, 3};
    const DenoiserRule_t rangeDependent2{DenoiserForm_t::RangeDependent, 2};
    const DenoiserRule_t rateOnly3{DenoiserForm_t::RateOnly, 3};
    const DenoiserRule_t rateOnly4{DenoiserForm_t::RateOnly, 4};
    // The larger alpha goes with the low current ranges, the smaller one with the high ranges and
    // with all RateOnly cases.
    const double low = 2.0 / 258, high = 2.0 / 1026;
    // The lengths follow the rate: 512 samples at 200 kHz and 128 at 50 kHz both span 2.56 ms,
    // while the short window of 128 and 32 samples spans 0.64 ms. Oversampling multiplies the
    // length, so 2 samples become 8 at a ratio of 4. A length of 1 goes with bypass.
    const struct {
        DenoiserRule_t rule;
        uint16_t rate, range;
        double kHz;
        uint16_t ratio;
        uint32_t length;
        bool bypass;
        double alpha;
    } cases[] = {
        // Seven rates: 1.25, 5, 10, 20, 50, 100, 200 kHz.
        {rangeDependent3, 6, 0, 200.0, 1, 512, false, low},
        {rangeDependent3, 6, 3, 200.0, 1, 128, false, high},
        {rangeDependent3, 3, 0, 19.53125, 1, 2, false, low},
        {rangeDependent3, 3, 3, 19.53125, 1, 1, true, high},
        {rangeDependent3, 2, 0, 9.765625, 1, 1, true, low},
        {rangeDependent3, 4, 2, 50.0, 1, 128, false, low},
        {rangeDependent3, 3, 0, 19.53125, 4, 8, false, low},
        // Oversampling by 4 at 200 kHz: the full 2048-sample buffer.
        {rangeDependent3, 6, 0, 200.0, 4, 2048, false, low},
        {rangeDependent2, 6, 2, 200.0, 1, 128, false, high},
        {rangeDependent2, 6, 1, 200.0, 1, 512, false, low},
        {rangeDependent2, 3, 2, 19.53125, 1, 1, true, high},
        // Eight rates: 1.25, 2.5, 5, 10, 20, 50, 100, 200 kHz.
        {rateOnly4, 4, 0, 19.53125, 1, 1, true, high},
        {rateOnly4, 5, 0, 50.0, 1, 32, false, high},
        {rateOnly4, 7, 3, 200.0, 1, 128, false, high},
        {rateOnly3, 3, 0, 19.53125, 1, 1, true, high},
        {rateOnly3, 4, 0, 50.0, 1, 32, false, high},
        {rateOnly3, 6, 0, 200.0, 1, 128, false, high},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.rule.threshold) + " rate " + std::to_string(c.rate) + " range " +
                     std::to_string(c.range) + " ratio " + std::to_string(c.ratio));
        const RawDataFilterWindow_t w = denoiserWindow(c.rule, c.rate, c.range, {c.kHz, kiloPrefix, "Hz"}, c.ratio);
        EXPECT_EQ(w.length, c.length);
        EXPECT_EQ(w.bypass, c.bypass);
        // Alpha is compared for the bypassed windows too, so it has to be set even where no
        // filtering takes place.
        EXPECT_DOUBLE_EQ(w.alpha, c.alpha);
    }
    // A rate without a value, or not finite, leaves the samples as they are.
    for (double kHz : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Rate index 7 is above the threshold of 4, so it is the unusable rate value, and not the
        // index, that turns the filter off.
        const RawDataFilterWindow_t w = denoiserWindow(rateOnly4, 7, 0, {kHz, kiloPrefix, "Hz"}, 4);
        EXPECT_EQ(w.length, 1u);
        EXPECT_TRUE(w.bypass);
    }
}

TEST(OneChannelBodies, BuilderOversamplingRangeNameAndHeader) {
    DeviceDefinition_t d;
    DefinitionBuilder b(d);
    b.setSamplingRates({{200.0, 200.0, 5.0}}, 0);
    // A null coder is accepted here; the ratios and the flag are set all the same.
    b.offerOversampling({1, 4}, nullptr);
    b.setVoltageRange(millivoltRange(-700.0, 700.0, 0.0625), "Ultra Low Noise");
    EXPECT_TRUE(d.oversamplingImplemented);
    EXPECT_EQ(d.oversamplingRatiosNum, 2u);
    EXPECT_EQ(d.oversamplingRatiosArray, (std::vector<uint16_t>{1, 4}));
    // The ratio in use starts at the first entry of the list.
    EXPECT_EQ(d.oversamplingRatio, 1);
    EXPECT_EQ(d.voltageRangeExtensions, std::vector<std::string>{"Ultra Low Noise"});
    // Setting a range without a name must also drop the name left by the call before.
    b.setVoltageRange(millivoltRange(-511.0, 511.0, 1.0));
    EXPECT_TRUE(d.voltageRangeExtensions.empty());
    // A list holding just the ratio 1 gives no choice, so the feature is switched off again.
    b.offerOversampling({1}, nullptr);
    EXPECT_FALSE(d.oversamplingImplemented);

    // The third argument adds the oversampling line after the bandwidth line. The names between
    // percent signs must stay as they are, as this is still the template.
    EXPECT_EQ(standardDataHeaderTemplate("Ostrevin Zoph", 1, true),
              "VXH Version: 2.0\n\nOstrevin Zoph\nChannels: 1\n\nData header file\n\nAmplifier Setup\nRange: "
              "%currentRange%\nSampling frequency (SR): %samplingRate%\nFinal Bandwidth: SR/2 (no "
              "filter)\nOversampling x%oversamplingRatio%: %oversamplingFlag%\n\nAcquisition start time: "
              "%dateHour%\n\nActive channels: %activeChannels%\n");
    // Without the flag the line is missing entirely, and one blank line separates the bandwidth
    // from the start time.
    EXPECT_EQ(standardDataHeaderTemplate("Ostrevin Vurkb", 1),
              "VXH Version: 2.0\n\nOstrevin Vurkb\nChannels: 1\n\nData header file\n\nAmplifier Setup\nRange: "
              "%currentRange%\nSampling frequency (SR): %samplingRate%\nFinal Bandwidth: SR/2 (no "
              "filter)\n\nAcquisition start time: %dateHour%\n\nActive channels: %activeChannels%\n");
}

TEST(OneChannelBodies, SlopeCatalogAndBoundedTimeChecks) {
    const std::vector<ProtocolEntry_t> &catalog = slopeCatalog();
    // Asserted first, because the lines below index up to the last of the eight protocols.
    ASSERT_EQ(catalog.size(), 8u);
    // TPeriod moves to index 3 in this catalogue. The standard index 4 would point past the end of
    // the four-entry time pool checked below.
    EXPECT_EQ(catalog[TriangularProtocol].times, std::vector<uint16_t>{SlopeTPeriodIdx});
    EXPECT_EQ(catalog[RampProtocol].image, "ramp5_vexa3");
    EXPECT_EQ(catalog[RampProtocol].slopes, std::vector<uint16_t>{SlopeIdx});
    EXPECT_EQ(catalog[CyclicVoltammetryProtocol].image, "cyclicvolt3_vexa3");
    EXPECT_EQ(catalog[CyclicVoltammetryProtocol].times, std::vector<uint16_t>{THoldIdx});
    // Cyclic Voltammetry is the entry that takes two counts here, in this order.
    EXPECT_EQ(catalog[CyclicVoltammetryProtocol].adimensionals, (std::vector<uint16_t>{NIdx, NRIdx}));
    const std::vector<ProtocolPoolEntry_t> times = slopeTimePool();
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[SlopeTPeriodIdx].name, "TPeriod");

    // The argument bounds the single times on both sides where a negative value makes sense:
    // Tpulse up to 1e6 ms, Tstep from -1e6 ms.
    const std::vector<RangedMeasurement_t> bounded = boundedTimeCheckRanges(1000000.0);
    ASSERT_EQ(bounded.size(), 5u);
    EXPECT_EQ(bounded[PulseCheckIdx].max, 1000000.0);
    EXPECT_EQ(bounded[StepCheckIdx].min, -1000000.0);
    // The sum Tpulse + Tstep(N-1) keeps no upper bound, so just its 1 ms minimum can refuse it.
    EXPECT_EQ(bounded[PulsePlusStepsCheckIdx].max, std::numeric_limits<double>::max());
}

} // namespace
} // namespace onechannelbodies
} // namespace vx4test
