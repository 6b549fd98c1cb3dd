/*
 * Turns a device definition and a dispatcher's answers into plain values that a test can compare,
 * and builds the byte packets that a test feeds in. A collector walks the definition's coders in a
 * fixed order, drops null ones, opens ensembles into their parts and keeps a shared coder under
 * its first name. The feature list comes from the dispatcher's own query methods, and parsed
 * samples are drained through readData and copied into rows. The functions keep no state between
 * calls, but the listed coders are plain pointers into the definition, usable only while its
 * coders exist.
 */
#include "tests/devices/definitionview.h"

#include <algorithm>

namespace vx4test {

namespace {

// Keeps coders in the order they are added. The list holds no null pointer, no ensemble and no
// coder twice, so a test can count or compare entries directly.
class FieldList {
public:
    template <class Coder> void add(const std::string &name, Coder *coder) {
        // Converting to the base pointer first gives the cast and the duplicate search below one
        // pointer type, whatever class the caller passed.
        CommandCoder *c = coder;
        // A null coder stands for a field the definition lacks, so callers can pass every role
        // without testing it first.
        if (c == nullptr) {
            return;
        }
        // An ensemble has no field of its own: its parts are the fields.
        if (auto *ensemble = dynamic_cast<EnsembleCoder *>(c)) {
            // The parts go back through add(), so an ensemble inside an ensemble is opened too.
            // Two parts of "current range 0" become "current range 0 part 0" and "current range 0
            // part 1".
            addAll(name + " part", ensemble->getCoders());
            return;
        }
        // A coder used in two roles stays under the name that was added first, which makes the
        // order of the calls in definitionFields part of the result.
        if (std::none_of(fields.begin(), fields.end(), [&](const NamedField_t &f) { return f.coder == c; })) {
            fields.push_back({name, c});
        }
    }
    // The number in the name is the position in the vector, and skipped nulls still count: {a,
    // null, c} yields "x 0" and "x 2".
    template <class Coder> void addAll(const std::string &name, const std::vector<Coder *> &coders) {
        for (size_t i = 0; i < coders.size(); i++) {
            add(name + " " + std::to_string(i), coders[i]);
        }
    }
    // For nested lists the outer index comes first, so the third coder of the second list is named
    // "x 1 2".
    template <class Coder> void addAll(const std::string &name, const std::vector<std::vector<Coder *>> &coders) {
        for (size_t i = 0; i < coders.size(); i++) {
            addAll(name + " " + std::to_string(i), coders[i]);
        }
    }
    // Pool coders are named by their entries ("Vhold", "Tramp", ...).
    void addPool(const ConstProtocolParameterPool_t &pool) {
        // The loop runs over the coders and not the names, so a coder beyond the end of the name
        // list is still listed, as "pool entry 7" for instance.
        for (size_t i = 0; i < pool.coders->size(); i++) {
            add(i < pool.names->size() ? (*pool.names)[i] : "pool entry " + std::to_string(i), (*pool.coders)[i]);
        }
    }

    std::vector<NamedField_t> fields;
};

} // namespace

// 16 samples of `row` (one big-endian word per channel) after the frame's header.
namespace {

// The header is taken by value and grows into the packet. Its final size is the header plus 32
// bytes per word of the row.
std::vector<uint8_t> packet(std::vector<uint8_t> header, const std::vector<uint16_t> &row) {
    for (int sample = 0; sample < 16; sample++) {
        for (uint16_t word : row) {
            // High byte first: the word 0x2010 is sent as 0x20, 0x10.
            header.push_back(static_cast<uint8_t>(word >> 8));
            header.push_back(static_cast<uint8_t>(word & 0xFF));
        }
    }
    return header;
}
} // namespace

// A row of two words gives 4 + 16 * 2 * 2 = 68 bytes.
std::vector<uint8_t> legacyPacket(const std::vector<uint16_t> &row) {
    return packet({0xFF, 0xFF, 0x00, 0x00}, row);
}
// The register's address and value follow the four sync bytes, so a row of two words gives 6 + 64
// = 70 bytes.
std::vector<uint8_t> newPacket(uint8_t address, uint8_t value, const std::vector<uint16_t> &row) {
    return packet({0x7F, 0xFF, 0x80, 0x00, address, value}, row);
}

// The rows a device has parsed, unfiltered.
std::vector<std::vector<int16_t>> parsedRows(MessageDispatcher &d) {
    int16_t *filtered = nullptr, *unfiltered = nullptr;
    uint32_t frames = 0;
    // If the call leaves the frame count at 0, the result is empty, so callers must test for that
    // before they index a row.
    d.readData(filtered, unfiltered, 1000, frames);
    std::vector<std::vector<int16_t>> rows;
    const uint16_t width = d.getTotalChannelsNum();
    for (uint32_t f = 0; f < frames; f++) {
        // Copies the half-open range of one frame: with two channels, frame 1 is samples 2 and 3.
        // The rows own their samples and do not depend on the dispatcher's buffer afterwards.
        rows.emplace_back(unfiltered + f * width, unfiltered + (f + 1) * width);
    }
    return rows;
}

// Specific roles that share a coder with a protocol pool are listed under the pool's name, because
// the pools are added before them.
std::vector<NamedField_t> definitionFields(const DeviceDefinition_t &v) {
    FieldList l;
    l.add("voltage range", v.voltageRangeCoder);
    l.add("voltage-reference range", v.voltageReferenceRangeCoder);
    l.addAll("current range", v.currentRangeCoders);
    l.addAll("general-purpose range", v.gpRangeCoders);
    l.add("sampling rate", v.samplingRateCoder);
    l.add("oversampling ratio", v.oversamplingRatioCoder);
    l.add("protocol selection", v.selectedProtocolCoder);
    l.add("protocol start", v.protocolStartCoder);
    for (ProtocolParameterKind_t kind :
         {ProtocolVoltages, ProtocolTimes, ProtocolSlopes, ProtocolFrequencies, ProtocolAdimensionals}) {
        l.addPool(v.protocolParameterPool(kind));
    }
    l.add("stimulus channels", v.stimulusChannelCoder);
    l.add("offset compensation", v.digitalOffsetCompensationCoder);
    l.add("zap", v.zapCoder);
    l.add("channel on", v.channelOnCoder);
    l.add("compensation autostop", v.digitalOffsetCompensationAutostopCoder);
    l.add("compensation reset", v.digitalOffsetCompensationResetCoder);
    l.add("FPGA reset", v.fpgaResetCoder);
    l.add("FPGA sync reset", v.fpgaSyncResetCoder);
    l.add("front-end reset", v.frontEndResetCoder);
    l.addAll("voltage offset", v.voltageOffsetCoders);
    l.add("insertion pulse voltage", v.insertionPulseVoltageCoder);
    l.add("insertion pulse duration", v.insertionPulseDurationCoder);
    l.add("insertion pulse apply", v.insertionPulseApplyCoder);
    l.add("reference pulse voltage", v.referencePulseVoltageCoder);
    l.add("reference pulse duration", v.referencePulseDurationCoder);
    l.add("reference pulse wait time", v.referencePulseWaitTimeCoder);
    l.add("reference pulse count", v.referencePulsePulsesNumCoder);
    l.add("reference pulse apply", v.referencePulseApplyCoder);
    l.add("reference pulse override", v.overrideReferencePulseCoder);
    l.add("TTL duration", v.ttlPulseDurationCoder);
    l.add("TTL delay", v.ttlPulseDelayCoder);
    l.add("TTL period", v.ttlPulsePeriodCoder);
    l.add("TTL count", v.ttlPulsesNumCoder);
    l.add("TTL start", v.ttlPulseTrainStartCoder);
    l.addAll("ramp initial", v.voltageOffsetRampInitialCoders);
    l.addAll("ramp final", v.voltageOffsetRampFinalCoders);
    l.addAll("ramp slope", v.voltageOffsetRampSlopeCoders);
    l.addAll("ramp residual", v.voltageOffsetRampResidualCoders);
    l.addAll("ramp duration", v.voltageOffsetRampDurationCoders);
    l.addAll("ramp start", v.voltageOffsetRampStartCoders);
    l.addAll("fast pulse W1 voltage", v.fastPulsesW1VoltageCoders);
    l.addAll("fast pulse W1 duration", v.fastPulsesW1DurationCoders);
    l.addAll("fast pulse W2 voltage", v.fastPulsesW2VoltageCoders);
    l.addAll("fast pulse W2 wait", v.fastPulsesW2WaitTimeCoders);
    l.addAll("fast pulse W2 duration", v.fastPulsesW2DurationCoders);
    l.addAll("fast pulse W2 off time", v.fastPulsesW2OffTimeCoders);
    l.addAll("fast pulse W2 count", v.fastPulsesW2PulsesNumCoders);
    l.addAll("switch", v.deviceSwitchesCoders);
    l.addAll("option", v.deviceOptionsCoders);
    l.addAll("numeric parameter", v.deviceNumericParametersCoders);
    l.add("stimulus low-pass", v.voltageStimulusLpfCoder);
    l.add("reference low-pass", v.voltageReferenceLpfCoder);
    l.addAll("LED", v.ledsCoders);
    l.addAll("voltage reference", v.voltageReferenceCoders);
    l.addAll("CFast", v.cFastCompensationCoders);
    l.addAll("CFast on", v.cFastCompensationOnCoders);
    l.add("washer reset error", v.washerResetErrorCoder);
    l.add("washer status request", v.washerStatusRequestCoder);
    l.add("washer speeds request", v.washerSpeedsRequestCoder);
    l.add("washer speeds write", v.washerSpeedsWriteCoder);
    l.add("washer start", v.washerStartCoder);
    l.add("washer preset index", v.washerPresetIndexCoder);
    l.addAll("washer preset speed", v.washerPresetSpeedCoders);
    return l.fields;
}

// What the device answers to its feature queries, as names.
std::set<std::string> offeredFeatures(MessageDispatcher &d) {
    const DeviceDefinition_t &v = d.definition();
    std::set<std::string> features;
    auto add = [&](bool offered, const char *name) {
        if (offered) {
            features.insert(name);
        }
    };
    // The next four queries share these flags, so each query has to write its answer to them
    // before they are read.
    bool single = false, all = false, autostop = false;
    d.hasStimulusChannelSelection(single, all);
    // A feature counts as offered only when it works both for one channel and for all channels.
    add(single && all, "stimulus");
    d.hasDigitalOffsetCompensation(single, all, autostop);
    add(single && all, "compensation");
    add(autostop, "autostop");
    // Here the flag for all channels comes first, unlike in the two queries above.
    d.hasZap(all, single);
    add(single && all, "zap");
    d.hasChannelSwitches(all, single);
    add(single && all, "channelOn");
    add(d.hasDigitalOffsetCompensationReset() == Success, "compensationReset");
    add(d.hasAutoCurrentRange() == Success, "autoRange");
    add(d.hasFrontEndResetDenoiser() == Success, "denoiser");
    add(d.hasTemperatureController() == Success, "temperature");
    add(d.hasTtlPulseTrain() == Success, "ttl");
    add(d.hasDigitalTrigger() == Success, "digitalTrigger");
    add(d.hasCFastCompensation() == Success, "cFast");
    add(d.hasWasher() == Success, "washer");
    // These and the lists below only receive output that is thrown away; the return code alone
    // decides.
    RangedMeasurement_t r1, r2;
    add(d.getVoltageOffsetRange(r1) == Success, "voltageOffset");
    add(d.getInsertionPulseRanges(r1, r2) == Success, "insertionPulse");
    add(d.getReferencePulseRanges(r1, r2) == Success, "referencePulse");
    std::vector<Measurement_t> options;
    uint16_t defaultIdx = 0;
    int16_t offset = 0;
    add(d.getVoltageStimulusLpfs(options, defaultIdx, offset) == Success, "stimulusLpf");
    add(d.getVoltageReferenceLpfs(options, defaultIdx, offset) == Success, "referenceLpf");
    add(d.getVoltageReferenceRange(r1) == Success, "voltageReference");
    std::vector<uint16_t> ratios;
    add(d.getOversamplingRatios(ratios) == Success, "oversampling");
    // The vector gets one slot per current channel before the call.
    std::vector<Measurement_t> offsets(v.currentChannelsNum);
    add(d.getVoltageOffsets(offsets) == Success, "measuredOffsets");
    // The last two names come from the definition itself, as they have no query method here.
    add(v.txWithoutRxData, "sendsBeforeData");
    add(v.fpgaSyncResetCoder != nullptr, "syncReset");
    return features;
}

// A null coder fails both casts and gives an empty list, as does a coder that writes a plain index
// instead of a table code.
std::vector<uint32_t> codesOf(const BoolCoder *coder) {
    if (auto *ensemble = dynamic_cast<const EnsembleCoder *>(coder)) {
        return ensemble->getCodes();
    }
    auto *random = dynamic_cast<const BoolRandomArrayCoder *>(coder);
    return random != nullptr ? random->getCodes() : std::vector<uint32_t>{};
}

} // namespace vx4test
