// One suite over every device definition registered with the factory: each
// definition is built from its constructor alone and checked for the
// consistency that every device must have (field geometry, coder limits,
// tables, defaults and their protocol checks).
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devices/devicefamilies.h"
#include "tests/devices/definitionview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

namespace vx4test {
namespace conformance {
namespace {

// Pairs of fields that share bits on purpose.
const std::set<std::pair<std::string, std::string>> sharedBits = {
    // A board with one voltage range and one voltage-reference range keeps
    // both range fields on bit 0 of the start byte; each only ever writes 0.
    {"voltage range", "voltage-reference range"},
    // The same for the one range of the digital-trigger channel.
    {"voltage range", "general-purpose range 0"},
};

// Fields of one class that share bits on purpose: type code, field, field.
struct ClassSharedBits_t {
    int type;
    std::string a, b;
};
const std::vector<ClassSharedBits_t> classSharedBits = {
    // Vurkb: the insertion pulse runs from the Constant protocol, which reads
    // none of the protocol fields its pulse fields share.
    // The pulse voltage takes byte 17 and bits 0 and 1 of byte 18 of Thold.
    {0, "Thold", "insertion pulse voltage"},
    // The pulse duration takes byte 30 of Tstep ...
    {0, "Tstep", "insertion pulse duration"},
    // ... and byte 31 of N.
    {0, "N", "insertion pulse duration"},
    // High-current boards: the value coders of the two reference ranges
    // share the one reference field; the coder of the selected range writes it.
    {21, "voltage reference 0", "voltage reference 1"},
    {22, "voltage reference 0", "voltage reference 1"},
    {23, "voltage reference 0", "voltage reference 1"},
    {24, "voltage reference 0", "voltage reference 1"},
    // The "Voltage reference" channel's range bit is the top bit of the
    // reference range code; the channel's range selects the reference range
    // of the same index first, so both write the same bit.
    {23, "voltage-reference range", "general-purpose range 0"},
    {24, "voltage-reference range", "general-purpose range 0"},
    // KT06 boards: the insertion trigger is bit 0 of the protocol selection;
    // the pulse runs from protocol 0, which the pulse writes first.
    {49, "protocol selection", "insertion pulse apply"},
    {50, "protocol selection", "insertion pulse apply"},
    {51, "protocol selection", "insertion pulse apply"},
    {52, "protocol selection", "insertion pulse apply"},
    // KT06d/e and KT06f: the 12-bit pulse duration ends in Tstep's two lowest
    // bits, as the boards read it; the protocol dock writes Tstep again on
    // every apply.
    {51, "Tstep", "insertion pulse duration"},
    {52, "Tstep", "insertion pulse duration"},
};

bool sharedInClass(int type, const std::string &a, const std::string &b) {
    for (const ClassSharedBits_t &s : classSharedBits) {
        if (s.type == type && ((s.a == a && s.b == b) || (s.a == b && s.b == a))) {
            return true;
        }
    }
    return false;
}

// The demonstration devices report exact real rates (1.25 kHz ...) beside
// their model's integration steps (819.2 us ...); they deliver no samples.
const std::set<int> demonstrationRates = {71, 72, 73, 74};

// Coder limits that do not survive the field on purpose.
struct LimitException_t {
    std::string field;
    bool maximum;
};
const std::vector<LimitException_t> limitExceptions = {
    // 100 mV is four 25 mV steps: the 2-bit Vamp field keeps the count's low
    // bits, 0, which is what the boards expect for their default amplitude.
    {"Vamp", true},
    // The TTL duration and period coders reach down to -5 s and -2 s, below
    // what their 12- and 25-bit fields count in 0.1 µs; the TTL controls never
    // pass negative times.
    {"TTL duration", false},
    {"TTL period", false},
};

bool limitExcepted(const std::string &field, bool maximum) {
    for (const LimitException_t &e : limitExceptions) {
        if (e.field == field && e.maximum == maximum) {
            return true;
        }
    }
    return false;
}

// Pool entries of one class wider than their coders on purpose: type code,
// entry.
struct PoolException_t {
    int type;
    std::string entry;
};
const std::vector<PoolException_t> poolExceptions = {
    // The sine boards play "Triangular" as a cyclic voltammetry between
    // Vhold + Vamp and Vhold - Vamp, written into Vfinal and Vinit; the
    // 2-bit Vamp field is not read.
    {64, "Vamp"},
    {66, "Vamp"},
};

bool poolExcepted(int type, const std::string &entry) {
    for (const PoolException_t &e : poolExceptions) {
        if (e.type == type && e.entry == entry) {
            return true;
        }
    }
    return false;
}

std::vector<int> registeredTypeCodes() {
    registerDeviceFamilies();
    std::vector<int> codes;
    for (int type = 0; type < deviceTypesNum; type++) {
        if (deviceConstructor(type)) {
            codes.push_back(type);
        }
    }
    return codes;
}

// Whether a mask or table coder can carry `count` selections.
bool canCarry(const BoolCoder *coder, uint32_t count) {
    // A code split over several fields: one code per selection, each within
    // the parts' bits together.
    if (auto *ensemble = dynamic_cast<const EnsembleCoder *>(coder)) {
        uint32_t bits = 0;
        for (const BoolCoder *part : ensemble->getCoders()) {
            bits += part->getBitsNum();
        }
        const std::vector<uint32_t> &codes = ensemble->getCodes();
        return codes.size() == count && std::all_of(codes.begin(), codes.end(), [bits](uint32_t code) {
                   return bits >= 32 || code < (uint64_t{1} << bits);
               });
    }
    if (auto *random = dynamic_cast<const BoolRandomArrayCoder *>(coder)) {
        return random->getCodes().size() == count;
    }
    if (dynamic_cast<const BoolOneHotCoder *>(coder) != nullptr) {
        return coder->getBitsNum() >= count;
    }
    return coder->getBitsNum() >= 32 || count <= (uint64_t{1} << coder->getBitsNum());
}

// The bits of the message a field occupies, as (byte, mask) pairs.
std::vector<std::pair<size_t, uint8_t>> fieldBits(const CommandCoder *coder) {
    std::vector<std::pair<size_t, uint8_t>> bits;
    for (size_t i = 0; i < coder->getBytesNum(); i++) {
        bits.emplace_back(coder->getInitialByte() + i, coder->getMasks()[i]);
    }
    return bits;
}

// Everything outside the field is as it was, and bit 7 of every byte after
// the first stays clear.
void expectOnlyFieldWritten(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                            const NamedField_t &field) {
    ASSERT_EQ(before.size(), after.size());
    std::vector<uint8_t> mask(before.size(), 0);
    for (const auto &[byte, bits] : fieldBits(field.coder)) {
        mask[byte] = bits;
    }
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(before[i] & ~mask[i], after[i] & ~mask[i]) << field.name << " touched byte " << i;
        if (i > 0) {
            EXPECT_EQ(after[i] & 0x80, 0) << field.name << " set bit 7 of byte " << i;
        }
    }
}

class Conformance : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        DeviceConstructor_t construct = deviceConstructor(GetParam());
        ASSERT_TRUE(construct);
        device.reset(construct("CONFORM1"));
        ASSERT_NE(device, nullptr);
    }

    std::unique_ptr<MessageDispatcher> device;
};

TEST_P(Conformance, FrameSizesFollowTheChannelCounts) {
    const DeviceDefinition_t &v = device->definition();
    EXPECT_EQ(v.totalChannelsNum, v.voltageChannelsNum + v.currentChannelsNum + v.gpChannelsNum);
    const uint32_t infoPair = v.legacyFrame ? 0 : 2;
    EXPECT_EQ(v.rxPacketBytes, 4 + infoPair + 2 * v.packetSamplesNum * v.totalChannelsNum);
    EXPECT_EQ(v.rxSyncWord, v.legacyFrame ? 0xFFFF0000u : 0x7FFF8000u);
    EXPECT_EQ(v.maxOutputPacketsNum, 0x400000u / v.totalChannelsNum);
    EXPECT_GE(v.infoRegistersNum, 1u);
    EXPECT_GE(v.infoRegistersNum, 1u);
    EXPECT_LE(v.infoRegistersNum, 256u) << "info-register addresses are one byte";
    EXPECT_NE(v.rxChannel, '\0');
    EXPECT_NE(v.txChannel, '\0');
    if (v.legacyFrame) {
        EXPECT_GT(legacyVoltageZero(v), 0) << "a legacy frame needs its voltage zero";
    }
}

TEST_P(Conformance, FieldsLieInsideTheMessageWithoutOverlapping) {
    const DeviceDefinition_t &v = device->definition();
    ASSERT_EQ(v.txMessage.size(), v.txDataBytes);
    ASSERT_FALSE(v.txMessage.empty());
    EXPECT_EQ(v.txSyncByte, 0x80);
    EXPECT_EQ(v.txMessage[0], 0x80);
    for (size_t i = 1; i < v.txMessage.size(); i++) {
        EXPECT_EQ(v.txMessage[i] & 0x80, 0) << "template byte " << i;
    }

    const std::vector<NamedField_t> fields = definitionFields(v);
    const std::vector<const CommandCoder *> owned = device->getCoders();
    for (const NamedField_t &f : fields) {
        EXPECT_TRUE(f.coder->fitsIn(v.txDataBytes)) << f.name << " ends beyond the message";
        EXPECT_LT(f.coder->getInitialBit(), 7) << f.name;
        EXPECT_NE(std::find(owned.begin(), owned.end(), f.coder), owned.end()) << f.name << " is not owned";
    }
    for (size_t a = 0; a < fields.size(); a++) {
        for (size_t b = a + 1; b < fields.size(); b++) {
            bool overlap = false;
            for (const auto &[byteA, bitsA] : fieldBits(fields[a].coder)) {
                for (const auto &[byteB, bitsB] : fieldBits(fields[b].coder)) {
                    overlap |= byteA == byteB && (bitsA & bitsB) != 0;
                }
            }
            const bool allowed = sharedBits.count({fields[a].name, fields[b].name}) != 0 ||
                                 sharedBits.count({fields[b].name, fields[a].name}) != 0 ||
                                 sharedInClass(GetParam(), fields[a].name, fields[b].name);
            EXPECT_TRUE(!overlap || allowed) << fields[a].name << " overlaps " << fields[b].name;
        }
    }
}

TEST_P(Conformance, EveryCoderEncodesItsLimitsAndDecodesThemBack) {
    const DeviceDefinition_t &v = device->definition();
    for (const NamedField_t &f : definitionFields(v)) {
        const std::vector<uint8_t> before = v.txMessage;
        std::vector<uint8_t> message = before;
        if (auto *real = dynamic_cast<DoubleCoder *>(f.coder)) {
            EXPECT_GT(real->getResolution(), 0.0) << f.name;
            EXPECT_LE(real->getMinValue(), real->getMaxValue()) << f.name;
            for (const bool maximum : {false, true}) {
                const double limit = maximum ? real->getMaxValue() : real->getMinValue();
                const double written = real->encode(limit, message);
                expectOnlyFieldWritten(before, message, f);
                if (limitExcepted(f.name, maximum)) {
                    continue;
                }
                const double tolerance = real->getResolution() / 2 + 1e-9 * std::fabs(limit);
                EXPECT_NEAR(written, limit, tolerance) << f.name << (maximum ? " max" : " min");
                EXPECT_NEAR(real->decode(message), written, 1e-9 * std::fabs(limit) + 1e-12)
                    << f.name << (maximum ? " max" : " min");
            }
        } else if (auto *random = dynamic_cast<BoolRandomArrayCoder *>(f.coder)) {
            const std::vector<uint32_t> &codes = random->getCodes();
            ASSERT_FALSE(codes.empty()) << f.name;
            for (uint32_t code : codes) {
                EXPECT_TRUE(f.coder->getBitsNum() >= 32 || code < (uint64_t{1} << f.coder->getBitsNum()))
                    << f.name << " code " << code << " does not fit";
            }
            for (const uint32_t idx : {uint32_t{0}, static_cast<uint32_t>(codes.size() - 1)}) {
                random->encode(idx, message);
                expectOnlyFieldWritten(before, message, f);
                const uint32_t back = random->decode(message);
                ASSERT_LT(back, codes.size()) << f.name;
                EXPECT_EQ(codes[back], codes[idx]) << f.name << " index " << idx;
            }
        } else if (auto *integer = dynamic_cast<BoolCoder *>(f.coder)) {
            const uint8_t bits = f.coder->getBitsNum();
            const bool oneHot = dynamic_cast<BoolOneHotCoder *>(f.coder) != nullptr;
            const uint32_t top = oneHot ? bits - 1u : (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u);
            for (const uint32_t value : {0u, top}) {
                integer->encode(value, message);
                expectOnlyFieldWritten(before, message, f);
                EXPECT_EQ(integer->decode(message), value) << f.name;
            }
        }
    }
}

TEST_P(Conformance, CodeTablesCoverTheirSelections) {
    const DeviceDefinition_t &v = device->definition();
    const uint16_t channels = v.currentChannelsNum;
    ASSERT_NE(v.samplingRateCoder, nullptr);
    EXPECT_TRUE(canCarry(v.samplingRateCoder, v.samplingRatesNum));
    ASSERT_FALSE(v.currentRangeCoders.empty());
    EXPECT_LE(v.currentRangeCoders.size(), channels);
    for (const BoolCoder *coder : v.currentRangeCoders) {
        ASSERT_NE(coder, nullptr);
        const auto *random = dynamic_cast<const BoolRandomArrayCoder *>(coder);
        // Random tables may repeat a code for ranges the field does not tell apart.
        EXPECT_TRUE(random != nullptr ? random->getCodes().size() == v.currentRangesNum
                                      : canCarry(coder, v.currentRangesNum));
    }
    ASSERT_EQ(v.gpRangeCoders.size(), v.gpChannelsNum);
    for (size_t g = 0; g < v.gpRangeCoders.size(); g++) {
        if (v.gpRangeCoders[g] == nullptr) {
            EXPECT_EQ(v.gpRangesNum[g], 1u) << "general-purpose channel " << g << " has ranges but no field";
            continue;
        }
        EXPECT_TRUE(canCarry(v.gpRangeCoders[g], v.gpRangesNum[g])) << "general-purpose channel " << g;
    }
    if (v.voltageRangeCoder != nullptr) {
        EXPECT_TRUE(canCarry(v.voltageRangeCoder, v.voltageRangesNum));
    }
    if (v.voltageReferenceRangeCoder != nullptr) {
        EXPECT_TRUE(canCarry(v.voltageReferenceRangeCoder, v.voltageReferenceRangesNum));
    }
    if (!v.protocolsNames.empty()) {
        ASSERT_NE(v.selectedProtocolCoder, nullptr);
        EXPECT_TRUE(canCarry(v.selectedProtocolCoder, static_cast<uint32_t>(v.protocolsNames.size())));
        EXPECT_NE(v.protocolStartCoder, nullptr);
    }
    const uint32_t masks = channels >= 32 ? 0xFFFFFFFFu : 1u << channels;
    const std::pair<bool, BoolCoder *> channelMasks[] = {
        {v.stimulusChannelSelectionImplemented, v.stimulusChannelCoder},
        {v.digitalOffsetCompensationImplemented, v.digitalOffsetCompensationCoder},
        {v.zapImplemented, v.zapCoder},
        {v.channelOnImplemented, v.channelOnCoder},
    };
    for (const auto &[offered, coder] : channelMasks) {
        if (offered) {
            ASSERT_NE(coder, nullptr);
            EXPECT_TRUE(canCarry(coder, masks));
        }
    }
    if (v.voltageStimulusLpfImplemented) {
        ASSERT_NE(v.voltageStimulusLpfCoder, nullptr);
        EXPECT_TRUE(canCarry(v.voltageStimulusLpfCoder, v.voltageStimulusLpfOptionsNum));
    }
    if (v.voltageReferenceLpfImplemented) {
        ASSERT_NE(v.voltageReferenceLpfCoder, nullptr);
        EXPECT_TRUE(canCarry(v.voltageReferenceLpfCoder, v.voltageReferenceLpfOptionsNum));
    }
    ASSERT_EQ(v.deviceOptionsCoders.size(), v.deviceOptionsNum);
    for (size_t o = 0; o < v.deviceOptionsCoders.size(); o++) {
        EXPECT_TRUE(canCarry(v.deviceOptionsCoders[o], static_cast<uint32_t>(v.deviceOptionsChoices[o].size())));
    }
}

TEST_P(Conformance, RangesAndRatesAreConsistentAndDefaultsLieInThem) {
    const DeviceDefinition_t &v = device->definition();
    const uint16_t channels = v.currentChannelsNum;
    ASSERT_EQ(v.currentRangesArray.size(), v.currentRangesNum);
    ASSERT_GT(v.currentRangesNum, 0u);
    for (const RangedMeasurement_t &r : v.currentRangesArray) {
        EXPECT_DOUBLE_EQ(r.step, r.max / 32767.0) << r.max;
        EXPECT_DOUBLE_EQ(r.min, -r.max);
        EXPECT_EQ(r.unit, "A");
    }
    ASSERT_EQ(v.defaultCurrentRangesIdx.size(), channels);
    // The two-channel nanopore readers V02 and V03 keep the default ranges
    // their boards document while the selection stays at range 0 until a
    // range is set (the controls apply the defaults when they are built; the
    // range codes in the message match the selection, so every conversion is right).
    const bool selectionBeforeDefaults = GetParam() == 62 || GetParam() == 67;
    const std::vector<uint16_t> selected =
        selectionBeforeDefaults ? std::vector<uint16_t>(channels, 0) : v.defaultCurrentRangesIdx;
    EXPECT_EQ(v.selectedCurrentRangesIdx, selected);
    ASSERT_EQ(v.currentResolutions.size(), channels);
    for (uint16_t c = 0; c < channels; c++) {
        ASSERT_LT(v.defaultCurrentRangesIdx[c], v.currentRangesNum);
        EXPECT_EQ(v.currentResolutions[c], v.currentRangesArray[selected[c]].step);
    }

    ASSERT_EQ(v.voltageRangesArray.size(), v.voltageRangesNum);
    ASSERT_LT(v.defaultVoltageRangeIdx, v.voltageRangesNum);
    EXPECT_DOUBLE_EQ(v.voltageResolution, v.voltageRangeDivider * v.voltageRangesArray[v.defaultVoltageRangeIdx].step);
    ASSERT_EQ(v.voltageReferenceRangesArray.size(), v.voltageReferenceRangesNum);
    if (v.voltageReferenceImplemented) {
        EXPECT_LT(v.defaultVoltageReferenceRangeIdx, v.voltageReferenceRangesNum);
        EXPECT_EQ(v.voltageReferenceCoders.size(), v.voltageReferenceRangesNum);
    }
    ASSERT_EQ(v.gpRangesNum.size(), v.gpChannelsNum);
    ASSERT_EQ(v.gpRangesArray.size(), v.gpChannelsNum);
    ASSERT_EQ(v.gpChannelsNames.size(), v.gpChannelsNum);
    ASSERT_EQ(v.gpResolutions.size(), v.gpChannelsNum);
    for (size_t g = 0; g < v.gpChannelsNum; g++) {
        ASSERT_LT(v.defaultGpRangesIdx[g], v.gpRangesNum[g]);
        EXPECT_EQ(v.gpRangesArray[g].size(), v.gpRangesNum[g]);
    }

    const uint32_t rates = v.samplingRatesNum;
    ASSERT_GT(rates, 0u);
    ASSERT_EQ(v.samplingRatesArray.size(), rates);
    ASSERT_EQ(v.realSamplingRatesArray.size(), rates);
    ASSERT_EQ(v.integrationStepArray.size(), rates);
    for (uint32_t r = 0; r < rates; r++) {
        Measurement_t rate = v.realSamplingRatesArray[r];
        Measurement_t period = v.integrationStepArray[r];
        rate.convertValue(noPrefixIndex);
        period.convertValue(noPrefixIndex);
        if (demonstrationRates.count(GetParam()) == 0) {
            EXPECT_NEAR(rate.value * period.value, 1.0, 1e-12) << "rate index " << r;
        }
        EXPECT_EQ(v.samplingRatesArray[r].unit, "Hz");
    }
    ASSERT_LT(v.defaultSamplingRateIdx, rates);
    EXPECT_EQ(v.selectedSamplingRateIdx, v.defaultSamplingRateIdx);
    EXPECT_DOUBLE_EQ(v.samplingRate.value, v.realSamplingRatesArray[v.defaultSamplingRateIdx].value);
    ASSERT_EQ(v.oversamplingRatiosArray.size(), v.oversamplingRatiosNum);

    if (v.voltageStimulusLpfImplemented) {
        EXPECT_EQ(v.voltageStimulusLpfOptions.size(), v.voltageStimulusLpfOptionsNum);
        EXPECT_LT(v.defaultVoltageStimulusLpfIdx, v.voltageStimulusLpfOptionsNum);
    }
    if (v.voltageReferenceLpfImplemented) {
        EXPECT_EQ(v.voltageReferenceLpfOptions.size(), v.voltageReferenceLpfOptionsNum);
        EXPECT_LT(v.defaultVoltageReferenceLpfIdx, v.voltageReferenceLpfOptionsNum);
    }
}

TEST_P(Conformance, EveryCatalogueProtocolPassesItsCheckWithTheDefaults) {
    const DeviceDefinition_t &v = device->definition();
    const size_t protocols = v.protocolsNames.size();
    ASSERT_EQ(v.protocolsImages.size(), protocols);
    ASSERT_LT(v.defaultProtocol, protocols);
    EXPECT_LT(v.capacitanceEstimationProtocol, protocols);
    EXPECT_LT(v.resistanceEstimationProtocol, protocols);

    const std::pair<ProtocolParameterKind_t, const std::vector<std::vector<uint16_t>> *> uses[] = {
        {ProtocolVoltages, &v.protocolsAvailableVoltages},
        {ProtocolTimes, &v.protocolsAvailableTimes},
        {ProtocolSlopes, &v.protocolsAvailableSlopes},
        {ProtocolFrequencies, &v.protocolsAvailableFrequencies},
        {ProtocolAdimensionals, &v.protocolsAvailableAdimensionals},
    };
    for (const auto &[kind, lists] : uses) {
        const ConstProtocolParameterPool_t pool = v.protocolParameterPool(kind);
        const uint32_t count = *pool.num;
        ASSERT_EQ(pool.names->size(), count);
        ASSERT_EQ(pool.ranges->size(), count);
        ASSERT_EQ(pool.defaults->size(), count);
        ASSERT_EQ(pool.values->size(), count);
        ASSERT_EQ(pool.coders->size(), count);
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_NE((*pool.coders)[i], nullptr) << (*pool.names)[i];
            EXPECT_TRUE((*pool.ranges)[i].includes((*pool.defaults)[i]))
                << (*pool.names)[i] << " default " << (*pool.defaults)[i].value;
        }
        ASSERT_EQ(lists->size(), protocols);
        for (const std::vector<uint16_t> &list : *lists) {
            for (uint16_t idx : list) {
                EXPECT_LT(idx, count);
            }
        }
        // A new device applies the defaults.
        ASSERT_EQ(pool.values->size(), pool.defaults->size());
        for (uint32_t i = 0; i < count; i++) {
            EXPECT_EQ((*pool.values)[i].value, (*pool.defaults)[i].value) << (*pool.names)[i];
            EXPECT_EQ((*pool.values)[i].prefix, (*pool.defaults)[i].prefix) << (*pool.names)[i];
        }
    }

    for (uint16_t p = 0; p < protocols; p++) {
        std::string message;
        EXPECT_EQ(device->checkSelectedProtocol(p, message), Success) << v.protocolsNames[p] << ": " << message;
        EXPECT_EQ(message, "Valid protocol") << v.protocolsNames[p];
    }
}

TEST_P(Conformance, EveryPoolOffersOnlyWhatItsCoderSends) {
    // A pool's range is what the controls offer; a value beyond its coder's
    // limits would be sent clamped, so shown and sent would differ. Pools and
    // coders count in the pool's own unit (mV, ms, mV/ms, Hz).
    const DeviceDefinition_t &v = device->definition();
    for (const ProtocolParameterKind_t kind :
         {ProtocolVoltages, ProtocolTimes, ProtocolSlopes, ProtocolFrequencies, ProtocolAdimensionals}) {
        const ConstProtocolParameterPool_t pool = v.protocolParameterPool(kind);
        ASSERT_EQ(pool.ranges->size(), pool.coders->size());
        for (size_t i = 0; i < pool.coders->size(); i++) {
            const DoubleCoder *coder = (*pool.coders)[i];
            if (coder == nullptr) {
                continue; // told by the test of the catalogue
            }
            const RangedMeasurement_t &range = (*pool.ranges)[i];
            const std::string &name = i < pool.names->size() ? (*pool.names)[i] : std::to_string(i);
            if (poolExcepted(GetParam(), name)) {
                continue;
            }
            EXPECT_GE(range.min, coder->getMinValue()) << name;
            EXPECT_LE(range.max, coder->getMaxValue()) << name;
        }
    }
}

TEST_P(Conformance, FeatureTablesMatchTheirFlags) {
    const DeviceDefinition_t &v = device->definition();
    const uint16_t channels = v.currentChannelsNum;
    const std::pair<bool, const std::vector<bool> *> masks[] = {
        {v.stimulusChannelSelectionImplemented, &v.stimulusChannelsSelected},
        {v.digitalOffsetCompensationImplemented, &v.digitalOffsetCompensationStates},
        {v.zapImplemented, &v.zapStates},
        {v.channelOnImplemented, &v.channelOnStates},
    };
    for (const auto &[offered, states] : masks) {
        if (offered) {
            EXPECT_EQ(states->size(), channels);
        }
    }
    EXPECT_EQ(v.digitalOffsetCompensationAutostopImplemented, v.digitalOffsetCompensationAutostopCoder != nullptr);
    if (v.digitalOffsetCompensationResetImplemented) {
        EXPECT_NE(v.digitalOffsetCompensationResetCoder, nullptr);
    }
    if (v.voltageOffsetImplemented) {
        EXPECT_EQ(v.voltageOffsetValues.size(), channels);
        // Constant offsets have their fields, or travel as ramps of no duration.
        EXPECT_FALSE(v.voltageOffsetCoders.empty() && v.voltageOffsetRampInitialCoders.empty());
        EXPECT_LE(v.voltageOffsetCoders.size(), channels);
        EXPECT_TRUE(v.voltageOffsetRange.includes(Measurement_t(0.0, v.voltageOffsetRange.prefix, "V")));
    }
    if (v.insertionPulseImplemented) {
        EXPECT_NE(v.insertionPulseVoltageCoder, nullptr);
        EXPECT_NE(v.insertionPulseDurationCoder, nullptr);
        EXPECT_NE(v.insertionPulseApplyCoder, nullptr);
    }
    if (v.ttlPulseTrainImplemented) {
        for (const CommandCoder *coder :
             {static_cast<CommandCoder *>(v.ttlPulseDurationCoder), static_cast<CommandCoder *>(v.ttlPulseDelayCoder),
              static_cast<CommandCoder *>(v.ttlPulsePeriodCoder), static_cast<CommandCoder *>(v.ttlPulsesNumCoder),
              static_cast<CommandCoder *>(v.ttlPulseTrainStartCoder)}) {
            EXPECT_NE(coder, nullptr);
        }
    }
    if (v.frontEndResetDenoiserImplemented) {
        EXPECT_GT(v.rawDataFilterMaxLength, 1u);
    }
    EXPECT_EQ(v.deviceSwitchesNames.size(), v.deviceSwitchesNum);
    EXPECT_EQ(v.deviceSwitchesDefault.size(), v.deviceSwitchesNum);
    EXPECT_EQ(v.deviceSwitchesCoders.size(), v.deviceSwitchesNum);
    ASSERT_EQ(v.deviceOptionsNames.size(), v.deviceOptionsNum);
    ASSERT_EQ(v.deviceOptionsChoices.size(), v.deviceOptionsNum);
    ASSERT_EQ(v.deviceOptionsDefault.size(), v.deviceOptionsNum);
    for (size_t o = 0; o < v.deviceOptionsNum; o++) {
        EXPECT_LT(v.deviceOptionsDefault[o], v.deviceOptionsChoices[o].size());
    }
    ASSERT_EQ(v.deviceNumericParametersNames.size(), v.deviceNumericParametersNum);
    ASSERT_EQ(v.deviceNumericParametersRanges.size(), v.deviceNumericParametersNum);
    ASSERT_EQ(v.deviceNumericParametersDefault.size(), v.deviceNumericParametersNum);
    ASSERT_EQ(v.deviceNumericParametersCoders.size(), v.deviceNumericParametersNum);
    for (size_t n = 0; n < v.deviceNumericParametersNum; n++) {
        const RangedMeasurement_t &range = v.deviceNumericParametersRanges[n];
        EXPECT_TRUE(range.includes({v.deviceNumericParametersDefault[n], range.prefix, range.unit}));
    }
    EXPECT_EQ(v.dataHeaderTemplate.rfind("VXH Version: 2.0\n", 0), 0u);
    for (const char *placeholder : {"%currentRange%", "%samplingRate%", "%dateHour%", "%activeChannels%"}) {
        EXPECT_NE(v.dataHeaderTemplate.find(placeholder), std::string::npos) << placeholder;
    }
}

TEST_P(Conformance, EveryDenoiserWindowFitsTheBuffer) {
    const DeviceDefinition_t &v = device->definition();
    const DispatcherProbe probe(*device);
    for (uint16_t ratio = 0; ratio < v.oversamplingRatiosNum; ratio++) {
        device->setOversamplingRatio(ratio, false);
        for (uint16_t rate = 0; rate < v.samplingRatesNum; rate++) {
            device->setSamplingRate(rate, false);
            for (uint16_t range = 0; range < v.currentRangesNum; range++) {
                device->setCurrentRange(range, 0, false);
                SCOPED_TRACE("ratio " + std::to_string(ratio) + " rate " + std::to_string(rate) + " range " +
                             std::to_string(range));
                EXPECT_GE(probe.rawDataFilterLength(), 1u);
                EXPECT_LE(probe.rawDataFilterLength(), v.rawDataFilterMaxLength);
            }
        }
    }
}

TEST_P(Conformance, WithoutOffsetFieldsAnOffsetIsRefusedAndWritesNothing) {
    const DeviceDefinition_t &v = device->definition();
    if (!v.voltageOffsetCoders.empty() || !v.voltageOffsetRampInitialCoders.empty()) {
        return;
    }
    const std::vector<uint8_t> before = device->getTxMessage();
    EXPECT_EQ(device->applyVoltageOffset(0, {0.0, 4, "V"}, false), ErrorFeatureNotImplemented);
    EXPECT_EQ(device->getTxMessage(), before);
}

INSTANTIATE_TEST_SUITE_P(RegisteredDevices, Conformance, ::testing::ValuesIn(registeredTypeCodes()),
                         [](const ::testing::TestParamInfo<int> &info) { return "Type" + std::to_string(info.param); });

} // namespace
} // namespace conformance
} // namespace vx4test
