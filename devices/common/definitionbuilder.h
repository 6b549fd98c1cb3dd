#ifndef VX4_DEVICES_COMMON_DEFINITIONBUILDER_H
#define VX4_DEVICES_COMMON_DEFINITIONBUILDER_H

#include "devicelib/devicedefinition.h"
#include "devicelib/measurement.h"
#include "devices/common/standardprotocols.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Fills a device definition from tables: the device constructors of every
// family read as the list of their tables, a builder call per group and a
// coder per command field.
namespace vx4CommLib {

// Prefix indexes of the units the tables use.
constexpr int picoPrefix = noPrefixIndex - 4;
constexpr int nanoPrefix = noPrefixIndex - 3;
constexpr int microPrefix = noPrefixIndex - 2;
constexpr int milliPrefix = noPrefixIndex - 1;
constexpr int kiloPrefix = noPrefixIndex + 1;

// The step of a current range is its maximum divided by this: the largest
// positive 16-bit sample.
constexpr double currentRangeCodes = 32767.0;

// Where packets and commands travel and how they are framed.
struct Framing_t {
    char rxChannel;
    char txChannel;
    uint32_t rxSyncWord;
    uint8_t txSyncByte;
    bool legacyFrame;
    uint32_t packetSamplesNum;
    uint16_t voltageChannelsNum;
    uint16_t currentChannelsNum;
    uint16_t gpChannelsNum;
    uint32_t infoRegistersNum;
    uint16_t txDataBytes;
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

// A general-purpose channel: its name, its ranges (the first is the default)
// and the field that selects the range; a channel with a single range has
// no field (nullptr), so selecting it writes nothing.
struct GpChannel_t {
    std::string name;
    std::vector<RangedMeasurement_t> ranges;
    BoolCoder *rangeCoder;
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

// The catalogue, pools and check ranges of a device. Checks that read
// several voltage limits find the further ones after the first; the slope
// and frequency check ranges are those of the Slope and the Sine protocols.
struct ProtocolTables_t {
    const std::vector<ProtocolEntry_t> &catalog;
    std::vector<ProtocolPoolEntry_t> voltages;
    std::vector<ProtocolPoolEntry_t> times;
    std::vector<ProtocolPoolEntry_t> slopes;
    std::vector<ProtocolPoolEntry_t> frequencies;
    std::vector<ProtocolPoolEntry_t> adimensionals;
    RangedMeasurement_t voltageCheckRange;
    std::vector<RangedMeasurement_t> timeCheckRanges = standardTimeCheckRanges();
    std::vector<RangedMeasurement_t> slopeCheckRanges = {};
    std::vector<RangedMeasurement_t> frequencyCheckRanges = {};
    std::vector<RangedMeasurement_t> furtherVoltageCheckRanges = {};
};

// Writes the groups of one definition. Each call fills its group whole, so a
// derived board that calls it again replaces the group of its base; the
// selections follow the defaults only after selectDefaults().
class DefinitionBuilder {
public:
    explicit DefinitionBuilder(DeviceDefinition_t &definition) : d(definition) {}

    // ---- Groups of the definition ------------------------------------------
    // Channels, counts and sizes; the packet sizes follow from the counts.
    void setFraming(const Framing_t &framing);
    void setCurrentRanges(const std::vector<CurrentRange_t> &ranges, std::vector<uint16_t> defaults);
    // The one voltage range, named `name` where the device names it.
    void setVoltageRange(const RangedMeasurement_t &range, const std::string &name = {});
    // Several voltage ranges and the names the device gives them, in range
    // order (the list of names is kept as given, even when it is longer).
    void setVoltageRanges(const std::vector<RangedMeasurement_t> &ranges, std::vector<std::string> names,
                          uint16_t defaultIdx = 0);
    void setVoltageReferenceRange(const RangedMeasurement_t &range);
    // An adjustable voltage reference over `ranges` (the first is the
    // default). `negated`: the field receives -v; `shiftsSamples`: the applied
    // reference is added to every voltage sample.
    void offerVoltageReference(const std::vector<RangedMeasurement_t> &ranges, bool negated, bool shiftsSamples);
    // The general-purpose channels, replacing any the definition had.
    void setGpChannels(const std::vector<GpChannel_t> &channels);
    // The rates, without oversampling.
    void setSamplingRates(const std::vector<SamplingRate_t> &rates, uint16_t defaultIdx);
    // Oversampling ratios (the first is the default) written by `coder`;
    // offered when there is more than one. After setSamplingRates(), which
    // leaves the ratio list {1}.
    void offerOversampling(std::vector<uint16_t> ratios, BoolCoder *coder);
    // The selections and conversion steps derived from the defaults.
    void selectDefaults();

    // Catalogue, pools (values start as the defaults) and check ranges; the
    // holding protocol is "Constant", the estimations use "Triangular" and
    // "Square wave".
    void setProtocols(const ProtocolTables_t &tables);
    // The same for a derived board that replaces its base's catalogue and
    // pools but keeps the fields: every entry the base had keeps its coder.
    void setProtocolsKeepingFields(const ProtocolTables_t &tables);
    // The standard catalogue over voltage entries spanning min..max with
    // `step` (Vamp aside), checked against `voltageCheckRange`.
    void setStandardProtocols(double voltageMin, double voltageMax, double voltageStep,
                              const RangedMeasurement_t &voltageCheckRange);

    // The channel-mask features offered per channel and for all channels;
    // their states start all false.
    void offerStimulusSelection();
    void offerOffsetCompensation();
    void offerZap();
    void offerChannelOn();
    // Offsets within `range`, starting at 0 on every current channel.
    void offerVoltageOffsets(const RangedMeasurement_t &range);
    void offerInsertionPulse(const RangedMeasurement_t &voltage, const RangedMeasurement_t &duration);
    // Low-pass filter options of the stimulus and of the voltage reference; the first is the default.
    void offerStimulusLpf(std::vector<Measurement_t> options);
    void offerVoltageReferenceLpf(std::vector<Measurement_t> options);
    // The front-end reset denoiser, up to `rowLength` samples per window.
    void offerDenoiser(uint32_t rowLength = 512);
    // LEDs of the given colours (0xRRGGBB), each switched by its field.
    void offerLeds(const std::vector<uint32_t> &colors, const std::vector<BoolCoder *> &coders);
    // A named on/off switch, off by default, written by `coder`.
    void addDeviceSwitch(const std::string &name, BoolCoder *coder);
    // A named value the user sets within `range`, starting at `defaultValue`, written by `coder`.
    void addDeviceNumericParameter(const std::string &name, const RangedMeasurement_t &range, double defaultValue,
                                   DoubleCoder *coder);
    // The recording header of `model` over every current and general-purpose
    // channel; with `oversamplingLine` it names the oversampling state.
    void setDataHeader(const std::string &model, bool oversamplingLine = false);

    // ---- Coders -------------------------------------------------------------
    // A field of `bits` bits from `bit` of byte `byte`, coded by `Coder`.
    template <class Coder> Coder *boolField(uint16_t byte, uint8_t bit, uint8_t bits) {
        return d.makeCoder<Coder>(fieldWord(byte, bit, bits));
    }
    // A field that carries codes[index] for a table index.
    BoolRandomArrayCoder *codedField(uint16_t byte, uint8_t bit, uint8_t bits, std::initializer_list<uint32_t> codes);
    BoolRandomArrayCoder *codedField(uint16_t byte, uint8_t bit, uint8_t bits, const std::vector<uint32_t> &codes);
    // A field whose code is split over several fields: the code's low bits go
    // to the first part, each part taking as many bits as it is wide.
    EnsembleCoder *ensembleField(std::initializer_list<BoolCoder *> parts, std::initializer_list<uint32_t> codes);
    DoubleCoder *doubleField(const DoubleField_t &field);
    std::vector<DoubleCoder *> doubleFields(std::initializer_list<DoubleField_t> fields);
    // One voltage-offset field per channel, every `stride` bytes from
    // field.byte, all with the coding and limits of `field`.
    void setVoltageOffsetFields(DoubleField_t field, uint16_t channelsNum, uint16_t stride);
    // The command template: byte 0 is the sync byte, `bytes` follow it.
    void setCommandTemplate(const std::vector<uint8_t> &bytes);

private:
    // Sets both flags of a channel-mask feature and one false state per current channel.
    void offerChannelMask(bool &implemented, bool &allImplemented, std::vector<bool> &states);

    DeviceDefinition_t &d;
};

} // namespace vx4CommLib

#endif
