// The producer's batch conversion against the device library's per-value
// conversions: for every registered device class, alone and as a pair, in
// every voltage, current and general-purpose range, each converted value
// must be the very double the library gives.
#include "acquisition/rowstore.h"
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devicelib/vx4commlibstate.h"
#include "devices/devicefamilies.h"
#include "tests/support/testdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx4CommLib;

// Probes each id from 0 up to deviceTypesNum and keeps those that have a constructor. The
// parameter list below is built from this result before any test body runs, so the families must
// be registered here and not in a fixture's set-up.
std::vector<int> registeredTypes() {
    registerDeviceFamilies();
    std::vector<int> types;
    for (int type = 0; type < deviceTypesNum; type++) {
        if (deviceConstructor(type)) {
            types.push_back(type);
        }
    }
    return types;
}

// Codes covering both ends, zero, the sign change and odd values between.
const std::vector<int16_t> &sampleCodes() {
    static const std::vector<int16_t> codes = {-32768, -32767, -12345, -257, -1, 0, 1, 2, 255, 4097, 31111, 32767};
    return codes;
}

// The per-value conversions of one row, as the library defines them.
std::vector<double> convertedByLibrary(const std::vector<int16_t> &codes, uint32_t v, uint32_t c, uint32_t g) {
    // Starts at -1.0, so a value that a conversion leaves unwritten does not pass for a converted
    // zero.
    std::vector<double> values(codes.size(), -1.0);
    for (uint32_t i = 0; i < v + c + g; i++) {
        // Keeps the bit pattern and changes only the type: code -1 goes in as 65535, -32768 as
        // 32768.
        const auto raw = static_cast<uint16_t>(codes[i]);
        if (i < v) {
            convertVoltageValue(raw, values[i]);
        } else if (i < v + c) {
            // The row holds voltage, then current, then general-purpose values, while the library
            // counts channels within each kind. With v = 2 and c = 4, value 3 is current channel 1
            // and value 6 is general-purpose channel 0.
            convertCurrentValue(raw, static_cast<uint16_t>(i - v), values[i]);
        } else {
            convertGpValue(raw, static_cast<uint16_t>(i - v - c), values[i]);
        }
    }
    return values;
}

// The parameter is a device type id. A test first calls adopt() to fill the library's shared
// device list, then walks the ranges; each setting is checked by expectIdenticalRows(), which
// reads the library's current state.
class BatchConversion : public ::testing::TestWithParam<int> {
protected:
    // The connected devices are library-wide state, so they are released after each test and the
    // next one adopts into an empty library.
    void TearDown() override { detail::releaseDevices(); }

    // `count` devices of the parameter's class become the library's.
    void adopt(uint32_t count) {
        std::vector<std::unique_ptr<MessageDispatcher>> list;
        for (uint32_t d = 0; d < count; d++) {
            // The index keeps the names of a pair apart: BATCH000 and BATCH001.
            list.emplace_back(deviceConstructor(GetParam())("BATCH00" + std::to_string(d)));
        }
        ASSERT_EQ(detail::adoptDevices(std::move(list)), Success);
    }

    // Every code in every position of a row, both paths; `setting` names
    // the ranges for the failure message.
    void expectIdenticalRows(const std::string &setting) {
        uint32_t v = 0, c = 0, g = 0;
        ASSERT_EQ(getChannelsNumber(v, c, g), Success);
        ConversionFactors_t factors;
        // Fetched anew on each call, because the caller has changed the ranges since the last one.
        ASSERT_EQ(getConversionFactors(factors), Success);
        ASSERT_TRUE(factors.exact);
        ASSERT_EQ(factors.voltageChannels, v);
        ASSERT_EQ(factors.currentChannels, c);
        ASSERT_EQ(factors.gpChannels, g);
        const std::vector<int16_t> &samples = sampleCodes();
        std::vector<int16_t> codes(v + c + g);
        std::vector<double> batch(codes.size());
        for (size_t shift = 0; shift < samples.size(); shift++) {
            for (size_t i = 0; i < codes.size(); i++) {
                // Rotates the samples through the row, so over the 12 shifts each position meets
                // each code. At shift 11, value 0 gets 32767 and value 1 wraps round to -32768.
                codes[i] = samples[(i + shift) % samples.size()];
            }
            convertRow(factors, codes.data(), batch.data());
            const std::vector<double> expected = convertedByLibrary(codes, v, c, g);
            for (size_t i = 0; i < codes.size(); i++) {
                // Compares bytes, not numbers: == would accept 0.0 for -0.0 and would reject a NaN
                // equal to itself.
                ASSERT_EQ(std::memcmp(&batch[i], &expected[i], sizeof(double)), 0)
                    << "type " << GetParam() << ", " << setting << ", value " << i << " of code " << codes[i] << ": "
                    << batch[i] << " instead of " << expected[i];
            }
        }
    }

    // Walks every range of each kind on every device, the others at their
    // defaults.
    void expectIdenticalInEveryRange() {
        // A reference to the library's own list, so a range set through it acts on the very
        // devices that both conversion paths read.
        std::vector<std::unique_ptr<MessageDispatcher>> &devices = detail::libraryState.connectedDevices;
        MessageDispatcher &first = *devices.front();
        expectIdenticalRows("default ranges");
        std::vector<RangedMeasurement_t> ranges;
        std::vector<uint16_t> defaults;
        uint16_t defaultIdx = 0;
        std::vector<std::string> extensions;
        // A class whose range query does not succeed skips that kind and is still checked in the
        // others.
        if (first.getVoltageRanges(ranges, defaultIdx, extensions) == Success) {
            for (uint16_t r = 0; r < ranges.size(); r++) {
                for (auto &device : devices) {
                    device->setVoltageRange(r, false);
                }
                expectIdenticalRows("voltage range " + std::to_string(r));
            }
        }
        if (first.getCurrentRanges(ranges, defaults) == Success) {
            uint32_t v = 0, c = 0, g = 0;
            // Asked of one device, not of the library, because setCurrentRange() below takes a
            // channel number within its own device.
            first.getChannelsNumber(v, c, g);
            for (uint16_t r = 0; r < ranges.size(); r++) {
                // Neighbouring channels in different ranges show a mixed-up factor.
                for (size_t d = 0; d < devices.size(); d++) {
                    for (uint16_t k = 0; k < c; k++) {
                        // With 4 ranges and r = 3, channel 1 of device 1 gets range (3 + 1 + 1) %
                        // 4 = 1. As r runs through the ranges, each channel passes through all of
                        // them.
                        devices[d]->setCurrentRange(static_cast<uint16_t>((r + k + d) % ranges.size()), k, false);
                    }
                }
                expectIdenticalRows("current ranges from " + std::to_string(r));
            }
        }
        std::vector<std::vector<RangedMeasurement_t>> gpRanges;
        std::vector<std::string> gpNames;
        if (first.getGpRanges(gpRanges, defaults, gpNames) == Success) {
            // General-purpose channels may have range lists of different lengths. The longest sets
            // the number of rounds and shorter ones wrap: with lists of 3 and 2, channel 1 goes
            // through ranges 1, 0, 1.
            size_t most = 0;
            for (const auto &channel : gpRanges) {
                most = std::max(most, channel.size());
            }
            for (size_t r = 0; r < most; r++) {
                for (uint16_t k = 0; k < gpRanges.size(); k++) {
                    // A channel without ranges must be passed over, since the modulo below would
                    // divide by zero.
                    if (!gpRanges[k].empty()) {
                        first.setGpRange(static_cast<uint16_t>((r + k) % gpRanges[k].size()), k, false);
                    }
                }
                expectIdenticalRows("general-purpose ranges from " + std::to_string(r));
            }
        }
    }
};

TEST_P(BatchConversion, GivesTheLibrarysValuesInEveryRangeOfOneDevice) {
    adopt(1);
    expectIdenticalInEveryRange();
}

// A second device shows whether factors and channel positions stay right across the boundary
// between devices, which one device cannot.
TEST_P(BatchConversion, GivesTheLibrarysValuesInEveryRangeOfTwoDevices) {
    adopt(2);
    expectIdenticalInEveryRange();
}

// The suffix is built from the type id, which makes it unique and leaves only letters and digits,
// as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(EveryRegisteredClass, BatchConversion, ::testing::ValuesIn(registeredTypes()),
                         [](const ::testing::TestParamInfo<int> &info) { return "type" + std::to_string(info.param); });

// Dither makes the per-value conversions differ from the factors: the batch
// path must not be taken then.
TEST(BatchConversionFactors, AreNotExactWhileADeviceDithersOrWithoutDevice) {
    ConversionFactors_t factors;
    EXPECT_EQ(getConversionFactors(factors), ErrorDeviceNotConnected);
    auto device = std::make_unique<vx4test::TestDevice>("DITHER01");
    ASSERT_EQ(device->initialize(), Success);
    // The list takes ownership below, so this plain pointer is kept to reach the device; it must
    // not be used after the release at the end.
    MessageDispatcher *dithering = device.get();
    std::vector<std::unique_ptr<MessageDispatcher>> list;
    list.push_back(std::move(device));
    ASSERT_EQ(detail::adoptDevices(std::move(list)), Success);
    ASSERT_EQ(getConversionFactors(factors), Success);
    EXPECT_TRUE(factors.exact);
    // Passing false turns the dither on and true clears it again, as the exact flag shows; the
    // factors are fetched after each change because the struct is a snapshot.
    dithering->fillDitherBuffer(false);
    ASSERT_EQ(getConversionFactors(factors), Success);
    EXPECT_FALSE(factors.exact);
    dithering->fillDitherBuffer(true);
    ASSERT_EQ(getConversionFactors(factors), Success);
    EXPECT_TRUE(factors.exact);
    detail::releaseDevices()[0]->deinitialize();
}

} // namespace
