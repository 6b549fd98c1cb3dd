#ifndef VX4_DEVICES_TWOFOUR_TWOFOURBUILDER_H
#define VX4_DEVICES_TWOFOUR_TWOFOURBUILDER_H

#include "devicelib/messagedispatcher.h"
#include "devicelib/messagedispatcherlegacyvexa3.h"
#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/common/standardprotocols.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// Builds the definitions of the two- and four-channel devices from tables.
// Every device class of the family befriends TwoFourBuilder, which fills the
// definition members of the object it is given; the device constructors then
// read as the list of their tables.
namespace vx4CommLib {

namespace twofour {

constexpr int picoPrefix = 1;
constexpr int nanoPrefix = 2;
constexpr int microPrefix = 3;
constexpr int milliPrefix = 4;
constexpr int kiloPrefix = 6;

constexpr uint32_t newFrameSyncWord = 0x7FFF8000;
constexpr uint32_t legacyFrameSyncWord = 0xFFFF0000;
constexpr uint8_t commandSyncByte = 0x80;
// The step of a current range is its maximum divided by this.
constexpr double currentRangeCodes = 32767.0;

// Channel counts and packet and message sizes.
struct Framing_t {
    bool legacyFrame;
    uint16_t currentChannelsNum;
    uint16_t gpChannelsNum;
    uint16_t txDataBytes;
    uint32_t infoRegistersNum;
};

// A symmetric current range ±max (unit "A").
struct CurrentRange_t {
    double max;
    int prefix;
};

// A sampling rate: nominal and real rate in kHz, sampling period in µs.
struct SamplingRate_t {
    double nominalKHz;
    double realKHz;
    double periodUs;
};

// One real-valued field of the command message and its coding.
enum class DoubleCoding_t { TwosComp, OffsetBinary, SignAbs };
struct DoubleField_t {
    DoubleCoding_t coding;
    uint16_t byte;
    uint8_t bit;
    uint8_t bits;
    double resolution;
    double min;
    double max;
};

// The time and count fields every layout of the family has, by first byte.
// Thold and Tpulse: 28-bit two's complement counting ms up to 2^28 - 1.
constexpr DoubleField_t durationField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 0, 28, 1.0, 0.0, 268435455.0};
}
// Tstep and Tramp are sign-magnitude: 27 magnitude bits, so their limits stop
// at 2^27 - 1 ms; the pools' -2^27 and 2^28 - 1 would overflow into the sign
// bit (writing 0, or a negative ramp).
constexpr double maxSignedDuration = 134217727.0;
constexpr DoubleField_t stepDurationField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 28, 1.0, -maxSignedDuration, maxSignedDuration};
}
constexpr DoubleField_t rampDurationField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 28, 1.0, 0.0, maxSignedDuration};
}
// Vamp counts 25 mV steps in bits 0 and 1; TPeriod follows in bits 2 to 6
// and 5 bits of the next byte.
constexpr DoubleField_t amplitudeField(uint16_t byte) {
    return {DoubleCoding_t::SignAbs, byte, 0, 2, 25.0, 25.0, 100.0};
}
constexpr DoubleField_t periodField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 2, 10, 1.0, 0.0, 1023.0};
}
// N and NR.
constexpr DoubleField_t countField(uint16_t byte, DoubleCoding_t coding = DoubleCoding_t::TwosComp) {
    return {coding, byte, 0, 10, 1.0, 0.0, 1023.0};
}
constexpr DoubleField_t insertionDurationField(uint16_t byte) {
    return {DoubleCoding_t::TwosComp, byte, 0, 14, 1.0, 1.0, 15000.0};
}

// The catalogue, pools and check ranges of a device.
struct ProtocolTables_t {
    const std::vector<ProtocolEntry_t> &catalog;
    std::vector<ProtocolPoolEntry_t> voltages;
    std::vector<ProtocolPoolEntry_t> times;
    std::vector<ProtocolPoolEntry_t> slopes;
    std::vector<ProtocolPoolEntry_t> frequencies;
    std::vector<ProtocolPoolEntry_t> adimensionals;
    RangedMeasurement_t voltageCheckRange;
};

// The seven rates of the Quib and Doskuln boards (1.25 to 200 kHz) and the
// eight of the Roriza and Vuzivi boards (with 2.5 kHz). Below 50 kHz the real
// rate is the nominal one divided by 1.024.
const std::vector<SamplingRate_t> &sevenSamplingRates();
const std::vector<SamplingRate_t> &eightSamplingRates();
// ±200 pA, ±2 nA, ±20 nA, ±200 nA.
const std::vector<CurrentRange_t> &quibCurrentRanges();

} // namespace twofour

struct TwoFourBuilder {
    using Framing_t = twofour::Framing_t;
    using CurrentRange_t = twofour::CurrentRange_t;
    using SamplingRate_t = twofour::SamplingRate_t;
    using DoubleField_t = twofour::DoubleField_t;
    using DoubleCoding_t = twofour::DoubleCoding_t;
    using ProtocolTables_t = twofour::ProtocolTables_t;

    // ---- Groups of the definition ------------------------------------------

    template <class D> static void setFraming(D &d, const Framing_t &f) {
        d.rxChannel = 'B';
        d.txChannel = 'B';
        d.rxSyncWord = f.legacyFrame ? twofour::legacyFrameSyncWord : twofour::newFrameSyncWord;
        d.txSyncByte = twofour::commandSyncByte;
        d.packetSamplesNum = 16;
        d.voltageChannelsNum = 1;
        d.currentChannelsNum = f.currentChannelsNum;
        d.gpChannelsNum = f.gpChannelsNum;
        d.legacyFrame = f.legacyFrame;
        d.deriveFraming();
        d.infoRegistersNum = f.infoRegistersNum;
        d.txDataBytes = f.txDataBytes;
    }

    template <class D>
    static void setCurrentRanges(D &d, const std::vector<CurrentRange_t> &ranges, std::vector<uint16_t> defaults) {
        d.currentRangesNum = static_cast<uint32_t>(ranges.size());
        d.currentRangesArray.clear();
        for (const CurrentRange_t &r : ranges) {
            d.currentRangesArray.emplace_back(-r.max, r.max, r.max / twofour::currentRangeCodes, r.prefix, "A");
        }
        d.defaultCurrentRangesIdx = std::move(defaults);
    }

    template <class D> static void setVoltageRange(D &d, const RangedMeasurement_t &range) {
        d.voltageRangesNum = 1;
        d.voltageRangesArray = {range};
        d.defaultVoltageRangeIdx = 0;
    }

    template <class D>
    static void setSamplingRates(D &d, const std::vector<SamplingRate_t> &rates, uint16_t defaultIdx) {
        d.samplingRatesNum = static_cast<uint32_t>(rates.size());
        d.samplingRatesArray.clear();
        d.realSamplingRatesArray.clear();
        d.integrationStepArray.clear();
        for (const SamplingRate_t &rate : rates) {
            d.samplingRatesArray.emplace_back(rate.nominalKHz, twofour::kiloPrefix, "Hz");
            d.realSamplingRatesArray.emplace_back(rate.realKHz, twofour::kiloPrefix, "Hz");
            d.integrationStepArray.emplace_back(rate.periodUs, twofour::microPrefix, "s");
        }
        d.defaultSamplingRateIdx = defaultIdx;
        d.oversamplingImplemented = false;
        d.oversamplingRatiosNum = 1;
        d.oversamplingRatiosArray = {1};
    }

    // The selections and conversion steps derived from the defaults.
    template <class D> static void selectDefaults(D &d) {
        d.selectDefaultCurrentRanges();
        d.selectDefaultVoltageRange();
        d.selectDefaultVoltageReferenceRange();
        d.selectDefaultGpRanges();
        d.selectDefaultSamplingRate();
    }

    template <class D> static void setProtocols(D &d, const ProtocolTables_t &tables) {
        d.protocolsNames.clear();
        d.protocolsImages.clear();
        d.protocolsAvailableVoltages.clear();
        d.protocolsAvailableTimes.clear();
        d.protocolsAvailableSlopes.clear();
        d.protocolsAvailableFrequencies.clear();
        d.protocolsAvailableAdimensionals.clear();
        for (const ProtocolEntry_t &p : tables.catalog) {
            d.protocolsNames.push_back(p.name);
            d.protocolsImages.push_back(p.image);
            d.protocolsAvailableVoltages.push_back(p.voltages);
            d.protocolsAvailableTimes.push_back(p.times);
            d.protocolsAvailableSlopes.push_back(p.slopes);
            d.protocolsAvailableFrequencies.push_back(p.frequencies);
            d.protocolsAvailableAdimensionals.push_back(p.adimensionals);
        }
        d.defaultProtocol = ConstantProtocol;
        d.stagedProtocol = ConstantProtocol;
        d.capacitanceEstimationProtocol = TriangularProtocol;
        d.resistanceEstimationProtocol = SquareWaveProtocol;
        fillProtocolPool(d.protocolParameterPool(ProtocolVoltages), tables.voltages);
        fillProtocolPool(d.protocolParameterPool(ProtocolTimes), tables.times);
        fillProtocolPool(d.protocolParameterPool(ProtocolSlopes), tables.slopes);
        fillProtocolPool(d.protocolParameterPool(ProtocolFrequencies), tables.frequencies);
        fillProtocolPool(d.protocolParameterPool(ProtocolAdimensionals), tables.adimensionals);
        d.protocolVoltageCheckRanges = {tables.voltageCheckRange};
        d.protocolTimeCheckRanges = standardTimeCheckRanges();
    }

    // The standard catalogue over voltage entries spanning min..max with
    // `step` (Vamp aside), checked against ±limit mV.
    template <class D>
    static void setStandardProtocols(D &d, double voltageMin, double voltageMax, double voltageStep,
                                     const RangedMeasurement_t &voltageCheckRange) {
        setProtocols(d, {standardProtocolCatalog(),
                         standardVoltagePool(voltageMin, voltageMax, voltageStep),
                         standardTimePool(),
                         {},
                         {},
                         standardAdimensionalPool(),
                         voltageCheckRange});
    }

    // The channel-mask features offered per channel and for all channels;
    // their states start all false.
    template <class D> static void offerStimulusSelection(D &d) {
        d.stimulusChannelSelectionImplemented = true;
        d.allStimulusChannelSelectionImplemented = true;
        d.stimulusChannelsSelected.assign(d.currentChannelsNum, false);
    }
    template <class D> static void offerOffsetCompensation(D &d) {
        d.digitalOffsetCompensationImplemented = true;
        d.allDigitalOffsetCompensationImplemented = true;
        d.digitalOffsetCompensationStates.assign(d.currentChannelsNum, false);
    }
    template <class D> static void offerZap(D &d) {
        d.zapImplemented = true;
        d.allZapImplemented = true;
        d.zapStates.assign(d.currentChannelsNum, false);
    }
    template <class D> static void offerChannelOn(D &d) {
        d.channelOnImplemented = true;
        d.allChannelOnImplemented = true;
        d.channelOnStates.assign(d.currentChannelsNum, false);
    }

    template <class D> static void offerVoltageOffsets(D &d, const RangedMeasurement_t &range) {
        d.voltageOffsetImplemented = true;
        d.voltageOffsetRange = range;
        const Measurement_t zero(0.0, range.prefix, range.unit);
        d.voltageOffsetValues.assign(d.currentChannelsNum, zero);
        d.minVoltageOffset = zero;
        d.maxVoltageOffset = zero;
    }

    template <class D>
    static void offerInsertionPulse(D &d, const RangedMeasurement_t &voltage, const RangedMeasurement_t &duration) {
        d.insertionPulseImplemented = true;
        d.insertionPulseVoltageRange = voltage;
        d.insertionPulseDurationRange = duration;
    }

    template <class D> static void offerStimulusLpf(D &d, std::vector<Measurement_t> options) {
        d.voltageStimulusLpfImplemented = true;
        d.voltageStimulusLpfOptionsNum = static_cast<uint32_t>(options.size());
        d.voltageStimulusLpfOptions = std::move(options);
        d.defaultVoltageStimulusLpfIdx = 0;
    }

    template <class D> static void offerDenoiser(D &d) {
        d.frontEndResetDenoiserImplemented = true;
        d.rawDataFilterMaxLength = 512;
    }

    template <class D> static void addDeviceSwitch(D &d, const std::string &name, BoolCoder *coder) {
        d.deviceSwitchesNum++;
        d.deviceSwitchesNames.push_back(name);
        d.deviceSwitchesDefault.push_back(false);
        d.deviceSwitchesCoders.push_back(coder);
    }

    template <class D> static void setDataHeader(D &d, const std::string &model) {
        d.dataHeaderTemplate = standardDataHeaderTemplate(model, d.currentChannelsNum + d.gpChannelsNum);
    }

    // ---- Coders -------------------------------------------------------------

    template <class Coder, class D> static Coder *boolField(D &d, uint16_t byte, uint8_t bit, uint8_t bits) {
        return d.template makeCoder<Coder>(fieldWord(byte, bit, bits));
    }

    // A field that carries codes[index] for a table index.
    template <class D>
    static BoolRandomArrayCoder *codedField(D &d, uint16_t byte, uint8_t bit, uint8_t bits,
                                            std::initializer_list<uint32_t> codes) {
        return d.template makeCoder<BoolRandomArrayCoder>(fieldWord(byte, bit, bits), codes);
    }

    template <class D> static DoubleCoder *doubleField(D &d, const DoubleField_t &f) {
        const DoubleCoderConfig_t config{f.byte, f.bit, f.bits, f.resolution, f.min, f.max};
        switch (f.coding) {
        case DoubleCoding_t::TwosComp:
            return d.template makeCoder<DoubleTwosCompCoder>(config);
        case DoubleCoding_t::OffsetBinary:
            return d.template makeCoder<DoubleOffsetBinaryCoder>(config);
        case DoubleCoding_t::SignAbs:
        default:
            return d.template makeCoder<DoubleSignAbsCoder>(config);
        }
    }

    template <class D>
    static std::vector<DoubleCoder *> doubleFields(D &d, std::initializer_list<DoubleField_t> fields) {
        std::vector<DoubleCoder *> coders;
        for (const DoubleField_t &f : fields) {
            coders.push_back(doubleField(d, f));
        }
        return coders;
    }

    // One voltage-offset field per current channel, every `stride` bytes from
    // `firstByte`, all with the coding and limits of `field`.
    template <class D>
    static void setVoltageOffsetFields(D &d, DoubleField_t field, uint16_t channelsNum, uint16_t stride) {
        d.voltageOffsetCoders.clear();
        const uint16_t firstByte = field.byte;
        for (uint16_t i = 0; i < channelsNum; i++) {
            field.byte = static_cast<uint16_t>(firstByte + stride * i);
            d.voltageOffsetCoders.push_back(doubleField(d, field));
        }
    }

    // The command template: byte 0 is the sync byte, `bytes` follow it.
    template <class D> static void setCommandTemplate(D &d, const std::vector<uint8_t> &bytes) {
        d.initializeTxMessage(bytes);
    }

    // ---- Overridden operations ---------------------------------------------

    template <class D> static StagedProtocol_t stagedProtocol(D &d) {
        return {d.stagedProtocol,
                d.protocolVoltageValues,
                d.protocolTimeValues,
                d.protocolSlopeValues,
                d.protocolFrequencyValues,
                d.protocolAdimensionalValues,
                d.protocolVoltageCheckRanges,
                d.protocolTimeCheckRanges,
                d.protocolLegacyCheckRanges,
                d.protocolSineCheckRanges};
    }

    template <class D> static void initializeMultiChannel(D &d) {
        initializeMultiChannelDevice(d, d.defaultSamplingRateIdx, d.currentChannelsNum);
    }

    // The four-channel denoiser window from the selections of `d`.
    template <class D> static void setupFourChannelDenoiser(D &d) {
        const uint16_t channel0Range = d.selectedCurrentRangesIdx.empty() ? 0 : d.selectedCurrentRangesIdx[0];
        const RawDataFilterWindow_t window =
            fourChannelDenoiserWindow(d.selectedSamplingRateIdx, channel0Range, d.samplingRate, d.oversamplingRatio);
        d.configureRawDataFilter(window.length, window.alpha, window.bypass);
    }

    // The offsets the device measured, read from its info registers under the
    // data lock, so that no half-written register pair is read.
    template <class D> static ErrorCodes_t voltageOffsetsFromRegisters(D &d, std::vector<Measurement_t> &offsets) {
        std::lock_guard<std::mutex> lock(d.rxMutex);
        return readVoltageOffsetRegisters(d.infoRegisters.data(), d.infoRegistersNum, d.currentChannelsNum,
                                          d.voltageOffsetLsb, offsets);
    }

    // ---- The Quib layout ------------------------------------------------------

    // The pool fields every Quib layout places alike.
    struct QuibPoolCoders_t {
        DoubleCoder *vHold, *vPulse, *vStep, *vAmp;
        DoubleCoder *tHold, *tPulse, *tStep, *tPeriod;
        DoubleCoder *n, *nr;
    };

    // The control fields of bytes 0 to 6 (without the device switch) and the
    // fields of bytes 7 to 42 that every Quib layout places alike;
    // `vHoldCoding` is the coding of the holding voltage.
    template <class D> static QuibPoolCoders_t quibFields(D &d, DoubleCoding_t vHoldCoding) {
        using twofour::DoubleCoding_t;
        d.voltageRangeCoder = boolField<BoolArrayCoder>(d, 0, 0, 1);
        d.fpgaResetCoder = boolField<BoolArrayCoder>(d, 1, 0, 1);
        d.currentRangeCoders = {codedField(d, 1, 1, 3, {0, 2, 3, 7})};
        d.voltageStimulusLpfCoder = boolField<BoolNegatedArrayCoder>(d, 1, 4, 1);
        d.samplingRateCoder = codedField(d, 2, 3, 4, {0, 1, 2, 3, 8, 9, 10});
        d.zapCoder = boolField<BoolArrayCoder>(d, 3, 0, 4);
        d.digitalOffsetCompensationCoder = boolField<BoolArrayCoder>(d, 3, 5, 4);
        d.selectedProtocolCoder = boolField<BoolArrayCoder>(d, 4, 2, 4);
        d.protocolStartCoder = boolField<BoolArrayCoder>(d, 4, 6, 1);
        d.channelOnCoder = boolField<BoolNegatedArrayCoder>(d, 5, 0, 4);
        d.insertionPulseApplyCoder = boolField<BoolArrayCoder>(d, 5, 5, 1);
        d.stimulusChannelCoder = boolField<BoolArrayCoder>(d, 6, 0, 4);
        d.digitalOffsetCompensationResetCoder = boolField<BoolArrayCoder>(d, 6, 4, 1);

        const DoubleField_t offset{DoubleCoding_t::SignAbs, 9, 0, 11, 1.0, -511.0, 511.0};
        setVoltageOffsetFields(d, offset, d.currentChannelsNum, 2);
        d.insertionPulseVoltageCoder = doubleField(d, {DoubleCoding_t::SignAbs, 19, 0, 11, 1.0, -500.0, 500.0});
        d.insertionPulseDurationCoder = doubleField(d, twofour::insertionDurationField(31));

        QuibPoolCoders_t c{};
        c.vHold = doubleField(d, {vHoldCoding, 7, 0, 11, 1.0, -511.0, 511.0});
        c.vPulse = doubleField(d, {DoubleCoding_t::SignAbs, 17, 0, 11, 1.0, -511.0, 511.0});
        c.vStep = doubleField(d, {DoubleCoding_t::SignAbs, 21, 0, 11, 1.0, -511.0, 511.0});
        c.tHold = doubleField(d, twofour::durationField(23));
        c.tPulse = doubleField(d, twofour::durationField(27));
        c.tStep = doubleField(d, twofour::stepDurationField(33));
        c.n = doubleField(d, twofour::countField(37));
        c.nr = doubleField(d, twofour::countField(39));
        c.vAmp = doubleField(d, twofour::amplitudeField(41));
        c.tPeriod = doubleField(d, twofour::periodField(41));
        return c;
    }

    // The tables and fields of the Quibe and Quibn boards: four current
    // channels on one range field, seven rates, the standard catalogue, the
    // 51-byte command (the trigger board adds fields after it).
    template <class D> static void buildQuib(D &d, const Framing_t &framing) {
        using twofour::DoubleCoding_t;
        setFraming(d, framing);
        setCurrentRanges(d, twofour::quibCurrentRanges(), std::vector<uint16_t>(d.currentChannelsNum, 0));
        setVoltageRange(d, millivoltRange(-511.0, 511.0, 0.0625));
        setSamplingRates(d, twofour::sevenSamplingRates(), 0);
        selectDefaults(d);
        setStandardProtocols(d, -511.0, 511.0, 1.0, millivoltRange(-500.0, 500.0, 0.0625));
        offerStimulusSelection(d);
        offerOffsetCompensation(d);
        offerZap(d);
        offerChannelOn(d);
        offerVoltageOffsets(d, millivoltRange(-500.0, 500.0, 1.0));
        offerInsertionPulse(d, millivoltRange(-500.0, 500.0, 1.0), millisecondRange(1.0, 15000.0, 1.0));
        offerStimulusLpf(d, {{100.0, noPrefixIndex, "Hz"}, {10.0, twofour::kiloPrefix, "Hz"}});
        offerDenoiser(d);
        setDataHeader(d, "Ostrevin Quib");

        const QuibPoolCoders_t c = quibFields(d, DoubleCoding_t::SignAbs);
        DoubleCoder *tRamp = doubleField(d, twofour::rampDurationField(43));
        DoubleCoder *vFinal = doubleField(d, {DoubleCoding_t::SignAbs, 47, 0, 11, 1.0, -511.0, 511.0});
        DoubleCoder *vInit = doubleField(d, {DoubleCoding_t::SignAbs, 49, 0, 11, 1.0, -511.0, 511.0});
        d.protocolVoltageCoders = {c.vHold, c.vPulse, c.vStep, c.vAmp, vFinal, vInit};
        d.protocolTimeCoders = {c.tHold, c.tPulse, c.tStep, tRamp, c.tPeriod};
        d.protocolAdimensionalCoders = {c.n, c.nr};

        // Byte 1 bit 5 and byte 2 bits 0 and 1 are constant ones; byte 6
        // starts with every stimulus channel selected.
        setCommandTemplate(d, {0x20, 0x03, 0x00, 0x00, 0x00, 0x0F});
    }
};

} // namespace vx4CommLib

#endif
