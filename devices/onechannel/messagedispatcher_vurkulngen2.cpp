/*
 * Describes two boards to the base dispatcher through one shared sheet, ulnBoard, which
 * buildGen2Board turns into ranges, rates, filters and command fields. The PCBV067_FWV03
 * constructor then reworks that result: it lengthens the command, installs a catalogue with Sine
 * and adds two fields, so its steps must follow buildGen2Board. Both classes leave offset reading,
 * start-up, protocol checks and the denoiser window to shared helpers, which receive the object
 * the constructor filled.
 */
#include "devices/onechannel/messagedispatcher_vurkulngen2.h"

#include "devices/common/protocolchecks.h"
#include "devices/common/sharedoverrides.h"
#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {

using namespace onechannel;

namespace {

// The frequency counts steps of 10 MHz / 2^32 in 21 bits.
constexpr double frequencyStep = 10.0e6 / 4294967296.0;
// The largest 21-bit code, 2^21 - 1 = 2097151, gives about 4882.81 Hz; the protocol check range
// below stops earlier, at 4.5 kHz.
constexpr double maxFrequency = frequencyStep * 2097151.0;
constexpr DenoiserRule_t gen2Denoiser{DenoiserForm_t::RateOnly, 4};

// The false puts the 10 Hz and 10 kHz options on the voltage command filter, and range indexes 0
// to 3 are sent as 0, 2, 3 and 7. Members left out keep their defaults: no rate codes, 3 range
// bits, zap and denoiser offered.
Gen2Board_t ulnBoard() {
    return {decadeCurrentRanges(),
            {0, 2, 3, 7},
            700.0,
            false,
            {{10.0, noPrefixIndex, "Hz"}, {10.0, kiloPrefix, "Hz"}},
            3,
            0x0C,
            0.0625,
            millivoltRange(-700.0, 700.0, 0.0625),
            "Ostrevin Vurk ULN"};
}

// Voltage index 6 is Vsine, which the constructor appends after the six standard voltages, and the
// 0 is Frequency.
const std::vector<ProtocolEntry_t> &sineCatalog() {
    static const std::vector<ProtocolEntry_t> catalog = [] {
        std::vector<ProtocolEntry_t> entries = standardProtocolCatalog();
        entries.push_back({"Sine", "sineWave001", {VHoldIdx, 6}, {}, {}, {0}, {}});
        return entries;
    }();
    return catalog;
}

} // namespace

MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06(std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    buildGen2Board(*this, ulnBoard());
}

ErrorCodes_t
MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::checkProtocolValidity(std::string &message) {
    return checkOneChannelProtocol(*this, {voltageLimits700, OneChannelCatalog_t::Ramps, false}, message);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV06::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(gen2Denoiser, *this));
}

MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03::MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03(
    std::string deviceId)
    : MessageDispatcher(std::move(deviceId)) {
    buildGen2Board(*this, ulnBoard());
    // The Gen2 fields keep their places across the pools with Vsine and Frequency.
    const std::vector<DoubleCoder *> voltageCoders = protocolVoltageCoders;
    const std::vector<DoubleCoder *> timeCoders = protocolTimeCoders;
    const std::vector<DoubleCoder *> adimensionalCoders = protocolAdimensionalCoders;
    // Replaces the 67 bytes set by buildGen2Board: Frequency takes bytes 67 to 69 and Vsine 70 to
    // 72, seven bits to a byte.
    txDataBytes = 73;
    DefinitionBuilder b(*this);
    std::vector<ProtocolPoolEntry_t> voltages = standardVoltagePool(-700.0, 700.0, 0.0625);
    voltages.push_back({"Vsine", millivoltRange(-700.0, 700.0, 0.0625), millivolts(100.0)});
    b.setProtocols(
        {sineCatalog(),
         voltages,
         standardTimePool(),
         {},
         {{"Frequency", {0.0, maxFrequency, frequencyStep, noPrefixIndex, "Hz"}, {10.0, noPrefixIndex, "Hz"}}},
         standardAdimensionalPool(),
         millivoltRange(-700.0, 700.0, 0.0625),
         standardTimeCheckRanges(),
         {},
         {{0.0, 4.5, 0.001, kiloPrefix, "Hz"}}});
    protocolVoltageCoders = voltageCoders;
    // Coders follow pool order, so the one for Vsine goes last, at index 6.
    protocolVoltageCoders.push_back(b.doubleField(voltageField(70, 0, 16, 0.0625, 700.0)));
    protocolTimeCoders = timeCoders;
    protocolAdimensionalCoders = adimensionalCoders;
    protocolFrequencyCoders = {
        b.doubleField({DoubleCoding_t::OffsetBinary, 67, 0, 21, frequencyStep, 0.0, maxFrequency})};
    // The same byte 1 as in ulnBoard; the two must change together.
    b.setCommandTemplate({0x0C});
}

ErrorCodes_t
MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03::getVoltageOffsets(std::vector<Measurement_t> &voltageOffsets) {
    return voltageOffsetsFromRegisters(infoRegistersSnapshot(), *this, voltageOffsets);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03::initializeDevice() {
    initializeOneChannelDevice(*this);
}

bool MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03::checkProtocolValidity(std::string &message) {
    // The catalogue kind must match the one the constructor installed, here with Sine.
    return checkOneChannelProtocol(*this, {voltageLimits700, OneChannelCatalog_t::RampsAndSine, false}, message);
}

void MessageDispatcher_VurkULN_Gen2_KT03c_PCBV067_FWV03::setupRawDataFilter() {
    configureRawDataFilter(denoiserWindow(gen2Denoiser, *this));
}

} // namespace vx4CommLib
