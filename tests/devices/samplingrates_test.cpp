// The rate tables of the chip boards and the nanopore readers, one row per
// class: nominal rate, real rate and integration step of every rate index.
// The conformance suite only checks that each real rate and its step agree,
// so a table that moved both (50 kHz taken as really 50 kHz where the board
// runs at 48.828125 kHz) would pass it while every time axis, recorded
// sample interval and spectrum of the board were 2.4 % off.
#include "tests/devices/classrows.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx4test {
namespace samplingrates {
namespace {

constexpr int micro = 3, kilo = 6;

// One rate index: nominal and real rate in kHz, integration step in µs.
struct Rate_t {
    double nominalKHz;
    double realKHz;
    double stepUs;
};

struct RateTableRow_t {
    const char *model;
    List_t<int> typeCodes;
    List_t<Rate_t> rates;
    // A demonstration device takes a rate only once connected: only its
    // default (index 0) is checked in use.
    bool selectableUnconnected = true;
};

// The four lowest of these run at the nominal rate / 1.024.
const List_t<Rate_t> sevenRates = {{1.25, 1.220703125, 819.2},
                                   {5, 4.8828125, 204.8},
                                   {10, 9.765625, 102.4},
                                   {20, 19.53125, 51.2},
                                   {50, 50, 20},
                                   {100, 100, 10},
                                   {200, 200, 5}};
const List_t<Rate_t> eightRates = {{1.25, 1.220703125, 819.2},
                                   {2.5, 2.44140625, 409.6},
                                   {5, 4.8828125, 204.8},
                                   {10, 9.765625, 102.4},
                                   {20, 19.53125, 51.2},
                                   {50, 50, 20},
                                   {100, 100, 10},
                                   {200, 200, 5}};
// The high-current readers: 97.65625 kHz divided by 64, 16, 8, 4, 2, 1 (and
// 0.5 from the second version on).
const List_t<Rate_t> highCurrentSixRates = {{1.5, 1.52587890625, 655.36}, {6.25, 6.103515625, 163.84},
                                            {12.5, 12.20703125, 81.92},   {25, 24.4140625, 40.96},
                                            {50, 48.828125, 20.48},       {100, 97.65625, 10.24}};
const List_t<Rate_t> highCurrentSevenRates = {
    {1.5, 1.52587890625, 655.36}, {6.25, 6.103515625, 163.84}, {12.5, 12.20703125, 81.92}, {25, 24.4140625, 40.96},
    {50, 48.828125, 20.48},       {100, 97.65625, 10.24},      {200, 195.3125, 5.12}};

// clang-format off
const RateTableRow_t rateTables[] = {
    // Chip boards.
    {"KT03ce characterizer", {48}, sevenRates},
    {"KT06b, KT06c, KT06d/e test boards", {49, 50, 51}, {{50, 48.828125, 20.48}}},
    {"KT06f test board", {52}, {{5, 5, 200}, {10, 10, 100}, {20, 20, 50}, {40, 40, 25}, {80, 80, 12.5},
                                {160, 160, 6.25}}},
    {"KT09a test board", {53}, eightRates},
    {"KT08b test board", {54}, eightRates},
    // Nanopore readers: the one-channel reader, its Kz, legacy-frame and
    // two-channel variants share its table.
    {"Zoph and its variants", {27, 59, 60, 26, 25, 63, 61, 62, 67}, sevenRates},
    {"Zoph HC V01", {28}, highCurrentSixRates},
    {"Zoph HC V02", {29}, highCurrentSevenRates},
    {"Zoph HC KT06g", {30}, eightRates},
    // The demonstration readers: the model's first four nominal rates and
    // steps, real rates of exactly 1.25 to 20 kHz (the steps are not
    // recomputed from them).
    {"Zoph demonstration", {71}, {{1.25, 1.25, 819.2}, {5, 5, 204.8}, {10, 10, 102.4}, {20, 20, 51.2}}, false},
    {"Zoph HC demonstration", {72}, {{1.5, 1.25, 655.36}, {6.25, 5, 163.84}, {12.5, 10, 81.92}, {25, 20, 40.96}},
     false},
};
// clang-format on

TEST(SamplingRates, EveryRateIndexHasItsNominalRealRateAndStep) {
    for (const RateTableRow_t &row : rateTables) {
        for (int type : row.typeCodes) {
            SCOPED_TRACE(std::string(row.model) + ", type " + std::to_string(type));
            std::unique_ptr<MessageDispatcher> d = buildRegistered(type, "RATES001");
            ASSERT_NE(d, nullptr);
            const DeviceDefinition_t &v = d->definition();
            std::vector<Measurement_t> nominal, real;
            uint16_t defaultIdx = 99;
            ASSERT_EQ(d->getSamplingRates(nominal, defaultIdx), Success);
            ASSERT_EQ(d->getRealSamplingRates(real), Success);
            ASSERT_EQ(nominal.size(), row.rates.size());
            ASSERT_EQ(real.size(), row.rates.size());
            ASSERT_GE(v.integrationStepArray.size(), row.rates.size());
            EXPECT_EQ(defaultIdx, 0);
            const std::vector<Rate_t> rates(row.rates);
            for (uint16_t idx = 0; idx < rates.size(); idx++) {
                SCOPED_TRACE("rate index " + std::to_string(idx));
                EXPECT_DOUBLE_EQ(nominal[idx].value, rates[idx].nominalKHz);
                EXPECT_EQ(nominal[idx].prefix, kilo);
                EXPECT_EQ(nominal[idx].unit, "Hz");
                EXPECT_DOUBLE_EQ(real[idx].value, rates[idx].realKHz);
                EXPECT_EQ(real[idx].prefix, kilo);
                EXPECT_EQ(real[idx].unit, "Hz");
                EXPECT_DOUBLE_EQ(v.integrationStepArray[idx].value, rates[idx].stepUs);
                EXPECT_EQ(v.integrationStepArray[idx].prefix, micro);
                EXPECT_EQ(v.integrationStepArray[idx].unit, "s");
            }
            // Selecting an index makes its real rate and step the ones in use.
            const uint16_t selectable = row.selectableUnconnected ? uint16_t(rates.size()) : 1;
            for (uint16_t idx = 0; idx < selectable; idx++) {
                SCOPED_TRACE("selected rate index " + std::to_string(idx));
                if (row.selectableUnconnected) {
                    ASSERT_EQ(d->setSamplingRate(idx, false), Success);
                }
                EXPECT_DOUBLE_EQ(v.samplingRate.value, rates[idx].realKHz);
                EXPECT_EQ(v.samplingRate.prefix, kilo);
                EXPECT_DOUBLE_EQ(v.integrationStep.value, rates[idx].stepUs);
                EXPECT_EQ(v.integrationStep.prefix, micro);
            }
            if (row.selectableUnconnected) {
                EXPECT_EQ(d->setSamplingRate(uint16_t(rates.size()), false), ErrorValueOutOfRange)
                    << "one index past the table";
            }
        }
    }
}

} // namespace
} // namespace samplingrates
} // namespace vx4test
