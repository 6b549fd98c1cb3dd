// The library's command and query families over several devices, with the
// devices handed to the library directly (no driver): every function is one
// row of a table naming its shape, and each shape is checked once for all of
// its rows.
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"
#include "tests/devicelib/featuredevice.h"
#include "tests/devicelib/prefixedvalues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <typeinfo>

namespace {

using namespace vx4test;
namespace api = vx4CommLib;

// ---- Answers as comparable text ---------------------------------------------------

void describe(std::ostream &out, const std::string &v) {
    // Quotes keep an empty string visible in the text: it prints as a pair of quotes rather than
    // as nothing.
    out << '"' << v << '"';
}
void describe(std::ostream &out, const Measurement_t &m) {
    out << m.value << '/' << m.prefix << m.unit;
}
void describe(std::ostream &out, const RangedMeasurement_t &r) {
    out << r.min << ".." << r.max << '/' << r.step << '/' << r.prefix << r.unit;
}
void describe(std::ostream &out, const CompensationControl_t &c) {
    out << c.implemented << ' ' << c.min << ' ' << c.max << ' ' << c.steps << ' ' << c.prefix << c.unit << c.name;
}
// Unary plus promotes int8_t, uint8_t and bool to int, so a washer speed of 65 prints as 65 and
// not as the letter A. The overloads for strings and measurements have to be declared above the
// templates: the vector template finds only what is declared before it, because argument-dependent
// lookup does not search this unnamed namespace for a std::string.
template <class T> void describe(std::ostream &out, const T &v) {
    out << +v;
}
// Calls describe for each element and so recurses through nested vectors: {{1, 2}, {3}} gives "[[1
// 2 ] [3 ] ]". The space after each element keeps {1, 2} apart from {12}, and the brackets keep an
// empty vector visible.
template <class T> void describe(std::ostream &out, const std::vector<T> &values) {
    out << '[';
    for (const T &v : values) {
        describe(out, v);
        out << ' ';
    }
    out << ']';
}
// Being a plain function, this wins over the vector template for vector<bool>. The flags are
// written as bare digits, {false, true} as "01", without brackets or spaces; an empty vector
// writes nothing.
void describe(std::ostream &out, const std::vector<bool> &values) {
    for (bool v : values) {
        out << v;
    }
}

using Answer = std::string;

// The code an answer starts with.
ErrorCodes_t codeOf(const Answer &a) {
    // Reverses the head written by answer(): the digits before the first colon are read as base
    // 16, so "40003:" gives 0x40003. The text must come from answer(), since stol throws when
    // there is no number at the front.
    return static_cast<ErrorCodes_t>(std::stol(a.substr(0, a.find(':')), nullptr, 16));
}

// Puts the code and the outputs into one string, so a single comparison covers both and a failed
// check prints them readably. The comma fold runs left to right, so outputs appear in argument
// order, each followed by a space. With no outputs the text ends at the colon.
template <class... Outputs> Answer answer(ErrorCodes_t code, const Outputs &...outputs) {
    std::ostringstream out;
    // The stream has to go back to decimal before the outputs are written, because std::hex is
    // sticky: a default index of 12 would otherwise print as "c".
    out << std::hex << code << std::dec << ':';
    ((describe(out, outputs), out << ' '), ...);
    return out.str();
}

// ---- The table ----------------------------------------------------------------------

enum Shape_t {
    Broadcast,    // every device in order, the first refusal stops it
    BroadcastAll, // every device whatever each answers
    FirstDevice,  // the first device answers
    // C is the number of current channels of one device and N the number of devices. With two
    // devices of four channels, channel 6 is device 1, local channel 2; channel 8 means all of
    // them, and 9 is out of range.
    Channel,      // channel i·C + k, or C·N for all; beyond it 0x40003
    OneChannel,   // channel i·C + k only
    Compensated,  // the device of the compensated channel
};

// One row of the table. The tests filter rows by shape and put the name in each failure message.
// The name is also the key under which the tests store what a single device answered, so two rows
// must not share one.
struct ApiCase_t {
    const char *name;
    Shape_t shape;
    // The channel matters only to rows of the Channel and OneChannel shapes. Rows built with CALL
    // or QUERY ignore it, and the tests pass 0 for them.
    std::function<Answer(uint32_t channel)> call;
    // What a broadcast answers when every device is a FeatureDevice.
    ErrorCodes_t expected = Success;
};

// The expression sits inside a lambda, so it runs at each call and not while the table is being
// built, when no device may be connected. Commas in the arguments do no harm because the called
// function's own parentheses enclose them.
#define CALL(expr) [](uint32_t) { return answer(expr); }
// The declarations become locals of the lambda, so each call starts with new outputs and sees
// nothing of an earlier case. Several are joined by semicolons, as a bare comma would end the
// macro argument. Scalars mostly start at 9, which makes an output the library never wrote
// distinguishable from a written 0. At least one output must follow the expression.
#define QUERY(decl, expr, ...)                                                                                         \
    [](uint32_t) {                                                                                                     \
        decl;                                                                                                          \
        const ErrorCodes_t code = expr;                                                                                \
        return answer(code, __VA_ARGS__);                                                                              \
    }

// A function added here gets the checks of its shape without further code. For the broadcast
// shapes the argument values matter: an accepted call has to leave a FeatureDevice's snapshot
// different from that of a new one, so a row that merely sets a default fails. Rows a
// FeatureDevice refuses name the refusal as their third value after the shape.
const std::vector<ApiCase_t> &apiCases() {
    // Built at the first call and then shared by the tests. The rows hold no state of their own;
    // whatever a call changes lies in the library and its devices.
    static const std::vector<ApiCase_t> cases = {
        {"setVoltageRange", Broadcast, CALL(api::setVoltageRange(1))},
        {"setVoltageReferenceRange", Broadcast, CALL(api::setVoltageReferenceRange(1))},
        {"setVoltageReference", Broadcast, CALL(api::setVoltageReference(mV(5)))},
        {"setGpRange", Broadcast, CALL(api::setGpRange(0, 0))},
        {"setSamplingRate", BroadcastAll, CALL(api::setSamplingRate(2))},
        {"setOversamplingRatio", BroadcastAll, CALL(api::setOversamplingRatio(1))},
        {"setVoltageStimulusLpf", Broadcast, CALL(api::setVoltageStimulusLpf(1))},
        {"setVoltageReferenceLpf", Broadcast, CALL(api::setVoltageReferenceLpf(1))},
        {"setRawDataFilter", Broadcast, CALL(api::setRawDataFilter({1.0, kilo, "Hz"}, false, true))},
        {"digitalOffsetCompensationAutostop", Broadcast, CALL(api::digitalOffsetCompensationAutostop(true))},
        {"resetDigitalOffsetCompensations", Broadcast, CALL(api::resetDigitalOffsetCompensations())},
        {"enableFrontEndResetDenoiser", Broadcast, CALL(api::enableFrontEndResetDenoiser(true))},
        {"setCustomFlag", Broadcast, CALL(api::setCustomFlag(1, true))},
        {"setCustomOption", Broadcast, CALL(api::setCustomOption(0, 1))},
        {"setCustomDouble", Broadcast, CALL(api::setCustomDouble(0, 3.3))},
        {"switchLedOn", Broadcast, CALL(api::switchLedOn(0, true))},
        {"setDebugBit", Broadcast, CALL(api::setDebugBit(7, 2, true))},
        {"setDebugByte", Broadcast, CALL(api::setDebugByte(7, 0x2A))},
        {"holdFpgaReset", Broadcast, CALL(api::holdFpgaReset(true))},
        {"resetFpga", Broadcast, CALL(api::resetFpga())},
        {"quickResetFpga", Broadcast, CALL(api::quickResetFpga())},
        {"setTtlParameters", Broadcast, CALL(api::setTtlParameters(us(200), us(30), ms(5), 3))},
        {"enableTtlPulses", Broadcast, CALL(api::enableTtlPulses(true))},
        {"startTtlPulseTrain", Broadcast, CALL(api::startTtlPulseTrain())},
        {"applyInsertionPulse", Broadcast, CALL(api::applyInsertionPulse(mV(10), ms(2)))},
        {"applyReferencePulse", Broadcast, CALL(api::applyReferencePulse(mV(10), us(20)))},
        {"applyReferencePulseTrain", Broadcast, CALL(api::applyReferencePulseTrain(mV(10), us(20), us(50), 4))},
        {"overrideReferencePulse", Broadcast, CALL(api::overrideReferencePulse(true))},
        {"checkSelectedProtocol", Broadcast, QUERY(std::string m, api::checkSelectedProtocol(1, m), m)},
        {"checkProtocolVoltage", Broadcast, QUERY(std::string m, api::checkProtocolVoltage(1, mV(7), m), m)},
        {"checkProtocolTime", Broadcast, QUERY(std::string m, api::checkProtocolTime(1, ms(7), m), m)},
        {"checkProtocolSlope", Broadcast, QUERY(std::string m, api::checkProtocolSlope(0, {2, milli, "V/s"}, m), m)},
        {"checkProtocolFrequency", Broadcast,
         QUERY(std::string m, api::checkProtocolFrequency(0, {20, none, "Hz"}, m), m)},
        {"checkProtocolAdimensional", Broadcast,
         QUERY(std::string m, api::checkProtocolAdimensional(0, {3, none, ""}, m), m)},
        {"selectVoltageProtocol", Broadcast, CALL(api::selectVoltageProtocol(1))},
        {"setProtocolVoltage", Broadcast, CALL(api::setProtocolVoltage(1, mV(-3)))},
        {"setProtocolTime", Broadcast, CALL(api::setProtocolTime(1, ms(9)))},
        {"setProtocolSlope", Broadcast, CALL(api::setProtocolSlope(0, {2, milli, "V/s"}))},
        {"setProtocolFrequency", Broadcast, CALL(api::setProtocolFrequency(0, {20, none, "Hz"}))},
        {"setProtocolAdimensional", Broadcast, CALL(api::setProtocolAdimensional(0, {4, none, ""}))},
        {"applyProtocol", Broadcast, CALL(api::applyProtocol())},
        {"setFastPulsesWaveform1Voltage", Broadcast, CALL(api::setFastPulsesWaveform1Voltage(0, mV(3)))},
        {"setFastPulsesWaveform1Duration", Broadcast, CALL(api::setFastPulsesWaveform1Duration(1, ms(3)))},
        {"setFastPulsesWaveform2Voltage", Broadcast, CALL(api::setFastPulsesWaveform2Voltage(1, mV(3)))},
        {"setFastPulsesWaveform2WaitTime", Broadcast, CALL(api::setFastPulsesWaveform2WaitTime(0, ms(1)))},
        {"setFastPulsesWaveform2Duration", Broadcast, CALL(api::setFastPulsesWaveform2Duration(0, us(20)))},
        {"setFastPulsesWaveform2Period", Broadcast, CALL(api::setFastPulsesWaveform2Period(0, us(60)))},
        {"setFastPulsesWaveform2PulsesNumber", Broadcast, CALL(api::setFastPulsesWaveform2PulsesNumber(0, 3))},
        {"resetWasherError", Broadcast, CALL(api::resetWasherError()), ErrorFeatureNotImplemented},
        {"startWasher", Broadcast, CALL(api::startWasher(1)), ErrorFeatureNotImplemented},
        {"updateWasherStatus", Broadcast, CALL(api::updateWasherStatus()), ErrorFeatureNotImplemented},
        {"updateWasherPresetSpeeds", Broadcast, CALL(api::updateWasherPresetSpeeds()), ErrorFeatureNotImplemented},
        {"setWasherPresetSpeeds", Broadcast, CALL(api::setWasherPresetSpeeds({1, 2, 3, 4})),
         ErrorFeatureNotImplemented},

        {"getCurrentRanges", FirstDevice,
         QUERY(std::vector<RangedMeasurement_t> r; std::vector<uint16_t> d, api::getCurrentRanges(r, d), r, d)},
        {"getVoltageRanges", FirstDevice,
         QUERY(std::vector<RangedMeasurement_t> r; uint16_t d = 9; std::vector<std::string> e,
               api::getVoltageRanges(r, d, e), r, d, e)},
        {"getVoltageRange", FirstDevice, QUERY(RangedMeasurement_t r, api::getVoltageRange(r), r)},
        {"getVoltageReferenceRanges", FirstDevice,
         QUERY(std::vector<RangedMeasurement_t> r; uint16_t d = 9, api::getVoltageReferenceRanges(r, d), r, d)},
        {"getVoltageReferenceRange", FirstDevice, QUERY(RangedMeasurement_t r, api::getVoltageReferenceRange(r), r)},
        {"getGpRanges", FirstDevice,
         QUERY(std::vector<std::vector<RangedMeasurement_t>> r; std::vector<uint16_t> d; std::vector<std::string> n,
               api::getGpRanges(r, d, n), r, d, n)},
        {"getSamplingRates", FirstDevice,
         QUERY(std::vector<Measurement_t> r; uint16_t d = 9, api::getSamplingRates(r, d), r, d)},
        {"getRealSamplingRates", FirstDevice, QUERY(std::vector<Measurement_t> r, api::getRealSamplingRates(r), r)},
        {"getSamplingRate", FirstDevice, QUERY(Measurement_t r, api::getSamplingRate(r), r)},
        {"getOversamplingRatios", FirstDevice, QUERY(std::vector<uint16_t> r, api::getOversamplingRatios(r), r)},
        {"getOversamplingRatio", FirstDevice, QUERY(uint16_t r = 9, api::getOversamplingRatio(r), r)},
        {"getRawDataFilterCutoffFrequency", FirstDevice,
         QUERY(RangedMeasurement_t r; Measurement_t d, api::getRawDataFilterCutoffFrequency(r, d), r, d)},
        {"getVoltageStimulusLpfs", FirstDevice,
         QUERY(std::vector<Measurement_t> o; uint16_t d = 9; int16_t r = 9, api::getVoltageStimulusLpfs(o, d, r), o, d,
               r)},
        {"getVoltageReferenceLpfs", FirstDevice,
         QUERY(std::vector<Measurement_t> o; uint16_t d = 9; int16_t r = 9, api::getVoltageReferenceLpfs(o, d, r), o,
               d, r)},
        {"getCustomFlags", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<bool> d, api::getCustomFlags(n, d), n, d)},
        {"getCustomOptions", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<std::vector<std::string>> c; std::vector<uint16_t> d,
               api::getCustomOptions(n, c, d), n, c, d)},
        {"getCustomDoubles", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<double> d,
               api::getCustomDoubles(n, r, d), n, r, d)},
        {"getCFastCompensationControl", FirstDevice,
         QUERY(CompensationControl_t c, api::getCFastCompensationControl(c), c)},
        {"getCFastCompensationOptions", FirstDevice,
         QUERY(std::vector<std::string> o, api::getCFastCompensationOptions(o), o)},
        {"setCFastCompensationOptions", FirstDevice, CALL(api::setCFastCompensationOptions(1))},
        {"getInsertionPulseRanges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t d, api::getInsertionPulseRanges(v, d), v, d)},
        {"getReferencePulseRanges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t d, api::getReferencePulseRanges(v, d), v, d)},
        {"getReferencePulseTrainRanges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t d; RangedMeasurement_t p; uint16_t n = 9,
               api::getReferencePulseTrainRanges(v, d, p, n), v, d, p, n)},
        {"getVoltageOffsetRange", FirstDevice, QUERY(RangedMeasurement_t r, api::getVoltageOffsetRange(r), r)},
        {"getVoltageOffsetRampRanges", FirstDevice,
         QUERY(std::vector<RangedMeasurement_t> v; RangedMeasurement_t d, api::getVoltageOffsetRampRanges(v, d), v,
               d)},
        {"getLedsNumber", FirstDevice, QUERY(uint16_t n = 9, api::getLedsNumber(n), n)},
        {"getLedsColors", FirstDevice, QUERY(std::vector<uint32_t> c, api::getLedsColors(c), c)},
        {"getHeaderTemplate", FirstDevice, QUERY(std::string t, api::getHeaderTemplate(t), t)},
        {"getCommandMessageLength", FirstDevice, QUERY(uint32_t n = 9, api::getCommandMessageLength(n), n)},
        {"getProtocolList", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<std::string> i; std::vector<std::vector<uint16_t>> v;
               std::vector<std::vector<uint16_t>> t; std::vector<std::vector<uint16_t>> s;
               std::vector<std::vector<uint16_t>> f; std::vector<std::vector<uint16_t>> a,
               api::getProtocolList(n, i, v, t, s, f, a), n, i, v, t, s, f, a)},
        {"getProtocolVoltages", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<Measurement_t> d,
               api::getProtocolVoltages(n, r, d), n, r, d)},
        {"getProtocolTimes", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<Measurement_t> d,
               api::getProtocolTimes(n, r, d), n, r, d)},
        {"getProtocolSlopes", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<Measurement_t> d,
               api::getProtocolSlopes(n, r, d), n, r, d)},
        {"getProtocolFrequencies", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<Measurement_t> d,
               api::getProtocolFrequencies(n, r, d), n, r, d)},
        {"getProtocolAdimensionals", FirstDevice,
         QUERY(std::vector<std::string> n; std::vector<RangedMeasurement_t> r; std::vector<Measurement_t> d,
               api::getProtocolAdimensionals(n, r, d), n, r, d)},
        {"getREstimationProtocolIndex", FirstDevice, QUERY(uint16_t i = 9, api::getREstimationProtocolIndex(i), i)},
        {"getCEstimationProtocolIndex", FirstDevice, QUERY(uint16_t i = 9, api::getCEstimationProtocolIndex(i), i)},
        {"getFastPulsesWaveform1Ranges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t d; uint16_t n = 9, api::getFastPulsesWaveform1Ranges(v, d, n),
               v, d, n)},
        {"getFastPulsesWaveform2Ranges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t w; RangedMeasurement_t d; uint16_t n = 9,
               api::getFastPulsesWaveform2Ranges(v, w, d, n), v, w, d, n)},
        {"getFastPulsesTrainRanges", FirstDevice,
         QUERY(RangedMeasurement_t v; RangedMeasurement_t w; RangedMeasurement_t d; RangedMeasurement_t p;
               uint16_t t = 9; uint16_t n = 9, api::getFastPulsesTrainRanges(v, w, d, p, t, n), v, w, d, p, t, n)},
        {"getTemperatureControlRange", FirstDevice,
         QUERY(int32_t lo = 9; int32_t hi = 9, api::getTemperatureControlRange(lo, hi), lo, hi)},
        {"getTemperatures", FirstDevice, QUERY(std::vector<Measurement_t> t, api::getTemperatures(t), t)},
        {"getWasherSpeedRange", FirstDevice, QUERY(RangedMeasurement_t r, api::getWasherSpeedRange(r), r)},
        {"getWasherStatus", FirstDevice, QUERY(int s = 9; int e = 9, api::getWasherStatus(s, e), s, e)},
        {"getWasherPresetSpeeds", FirstDevice, QUERY(std::vector<int8_t> s, api::getWasherPresetSpeeds(s), s)},
        {"setEepromAccessMode", FirstDevice, CALL(api::setEepromAccessMode(true))},
        {"readEeprom", FirstDevice, QUERY(std::vector<uint32_t> v, api::readEeprom(v, {0}, {1}), v)},
        {"writeEeprom", FirstDevice, CALL(api::writeEeprom({1}, {0}, {1}))},
        {"hasCFastCompensation", FirstDevice, CALL(api::hasCFastCompensation())},
        {"hasDigitalTrigger", FirstDevice, CALL(api::hasDigitalTrigger())},
        {"hasDigitalOffsetCompensationReset", FirstDevice, CALL(api::hasDigitalOffsetCompensationReset())},
        {"hasFrontEndResetDenoiser", FirstDevice, CALL(api::hasFrontEndResetDenoiser())},
        {"hasAutoCurrentRange", FirstDevice, CALL(api::hasAutoCurrentRange())},
        {"hasTemperatureController", FirstDevice, CALL(api::hasTemperatureController())},
        {"hasTtlPulseTrain", FirstDevice, CALL(api::hasTtlPulseTrain())},
        {"hasWasher", FirstDevice, CALL(api::hasWasher())},
        {"hasStimulusChannelSelection", FirstDevice,
         QUERY(bool s = false; bool a = false, api::hasStimulusChannelSelection(s, a), s, a)},
        {"hasDigitalOffsetCompensation", FirstDevice,
         QUERY(bool s = false; bool a = false; bool t = false, api::hasDigitalOffsetCompensation(s, a, t), s, a, t)},
        {"hasZap", FirstDevice, QUERY(bool a = false; bool s = false, api::hasZap(a, s), a, s)},
        {"hasChannelSwitches", FirstDevice, QUERY(bool a = false; bool s = false, api::hasChannelSwitches(a, s), a, s)},

        {"setCurrentRange", Channel, [](uint32_t c) { return answer(api::setCurrentRange(0, c)); }},
        {"digitalOffsetCompensation", Channel,
         [](uint32_t c) { return answer(api::digitalOffsetCompensation(c, true)); }},
        {"selectStimulusChannel", Channel, [](uint32_t c) { return answer(api::selectStimulusChannel(c, true)); }},
        {"switchChannelOn", Channel, [](uint32_t c) { return answer(api::switchChannelOn(c, true)); }},
        {"zap", Channel, [](uint32_t c) { return answer(api::zap(c)); }},
        {"setVoltageOffset", Channel, [](uint32_t c) { return answer(api::setVoltageOffset(c, mV(-6))); }},
        {"setVoltageOffsetRamp", Channel,
         [](uint32_t c) { return answer(api::setVoltageOffsetRamp(c, mV(-6), mV(6), ms(4))); }},

        {"getCurrentRange", OneChannel,
         [](uint32_t c) {
             // Written out instead of using QUERY, because QUERY drops the channel and this query
             // needs it.
             RangedMeasurement_t r;
             const ErrorCodes_t code = api::getCurrentRange(r, c);
             return answer(code, r);
         }},
        {"checkVoltageOffset", OneChannel,
         [](uint32_t c) {
             // The message is part of the answer, so the channel test compares the text given for
             // a channel as well as its code.
             std::string m;
             const ErrorCodes_t code = api::checkVoltageOffset(c, mV(450), m);
             return answer(code, m);
         }},
        {"setCompensatedChannel", OneChannel, [](uint32_t c) { return answer(api::setCompensatedChannel(c)); }},

        {"setCFastCompensation", Compensated, CALL(api::setCFastCompensation({2.5, pico, "F"}))},
        {"switchCFastCompensationOn", Compensated, CALL(api::switchCFastCompensationOn(true))},
    };
    return cases;
}

#undef CALL
#undef QUERY

// ---- Fixture: devices handed to the library ---------------------------------------------

class Api : public ::testing::Test {
protected:
    // The devices live in the library's global state and not in the fixture, so without this they
    // would carry over into the next test, and the test that expects no devices would fail. It
    // also runs when a fatal assertion has ended a test early.
    void TearDown() override { detail::releaseDevices(); }

    // The devices become the library's; the pointers stay valid until the next
    // install. A list of the same kinds as the present one only replaces the
    // objects: connecting several devices allocates the merge buffers, which
    // is slow under the sanitizers and tells the shapes nothing.
    template <class... Devices> void install(std::unique_ptr<Devices>... devices) {
        // The arguments are moved in order, so the first one becomes device 0. Each may be a
        // different class, since the list holds base pointers.
        std::vector<std::unique_ptr<MessageDispatcher>> list;
        (list.push_back(std::move(devices)), ...);
        auto &present = detail::libraryState.connectedDevices;
        // The sizes are compared first, which keeps present[i] in bounds in the loop below; the
        // loop ends at the first difference.
        bool sameKinds = present.size() == list.size();
        for (size_t i = 0; sameKinds && i < list.size(); i++) {
            // typeid on a reference to a polymorphic object gives its dynamic type, so an
            // OffsetDevice does not pass for the FeatureDevice it derives from. Only the class is
            // compared, not the device definition: DefinedDevice objects count as one kind, which
            // fits here because they are all built from emptyDefinition().
            const auto &had = *present[i];
            const auto &wanted = *list[i];
            sameKinds = typeid(had) == typeid(wanted);
        }
        if (sameKinds) {
            // Assigning the list destroys the previous devices, so a reference obtained from
            // featureAt() before this point is dangling afterwards.
            present = std::move(list);
            // The shortcut skips the release and adoption below, so library state that depends on
            // the devices is reset by hand. Without this line a test that chose channel 6 would
            // leave index 1 behind, and the next compensation case would start on the second
            // device instead of the first.
            detail::libraryState.compensatedDeviceIdx = 0;
            detail::resetSyncVariables();
            return;
        }
        // Reached when the number or the classes of the devices change: the old list is released
        // in full before the new one is adopted.
        detail::releaseDevices();
        // A fatal assertion returns only from install(), not from the test that called it, and it
        // needs the function to return void.
        ASSERT_EQ(detail::adoptDevices(std::move(list)), Success);
    }

    // The command ring is prepared before the device is handed over, because the tests send
    // commands without first calling initialize() on the device themselves.
    static std::unique_ptr<FeatureDevice> feature() {
        auto device = std::make_unique<FeatureDevice>();
        device->prepareCommandRing();
        return device;
    }
    // The cast is unchecked: device i must be a FeatureDevice or derive from it. In lists headed
    // by a DefinedDevice, only the indexes behind it may be asked for. An index past the list
    // throws from at().
    FeatureDevice &featureAt(size_t i) {
        return static_cast<FeatureDevice &>(*detail::libraryState.connectedDevices.at(i));
    }
};

// Nothing is installed, so the table runs against an empty library. Whatever its shape, a row has
// to report the missing connection, whether it takes a channel, a value or only outputs.
TEST_F(Api, EveryFunctionAnswersNotConnectedWithoutDevices) {
    for (const ApiCase_t &c : apiCases()) {
        EXPECT_EQ(codeOf(c.call(0)), ErrorDeviceNotConnected) << c.name;
    }
    // These calls have no row in the table and are checked one by one. Resetting the
    // synchronisation is the one that succeeds with no device present.
    uint32_t v = 0, cur = 0, g = 0;
    EXPECT_EQ(api::getChannelsNumber(v, cur, g), ErrorDeviceNotConnected);
    std::vector<Measurement_t> offsets;
    EXPECT_EQ(api::getAutoVoltageOffsets(offsets), ErrorDeviceNotConnected);
    EXPECT_EQ(api::disconnect(), ErrorDeviceNotConnected);
    EXPECT_EQ(api::resetSynchronization(), Success);
}

// Only the second device receives bytes, so a listener attached to just the first device would
// never be called and the count would stay at 0.
TEST_F(Api, DataListenerIsCalledForNewFramesOfEveryDevice) {
    // Atomic, so that the count holds whichever thread the listener runs on. The lambda refers to
    // this local, and the listener is cleared before the test ends.
    std::atomic<int> calls{0};
    auto count = [&calls] { calls++; };
    // A listener offered without devices is refused, so it is set again once the devices are
    // installed.
    EXPECT_EQ(api::setDataListener(count), ErrorDeviceNotConnected);
    install(feature(), feature());
    ASSERT_EQ(featureAt(1).initialize(), Success);
    ASSERT_EQ(api::setDataListener(count), Success);
    // Two packets: the first is parsed once the second's sync word is there.
    const DeviceDefinition_t &d = featureAt(1).definition();
    // One packet's worth of samples: packetSamplesNum rows with totalChannelsNum values each, all
    // 5. The sizes come from the device's definition, so the packet fits what that device expects.
    const std::vector<std::vector<int16_t>> rows(d.packetSamplesNum, std::vector<int16_t>(d.totalChannelsNum, 5));
    std::vector<uint8_t> bytes = newFramePacket(rows);
    const std::vector<uint8_t> next = newFramePacket(rows);
    bytes.insert(bytes.end(), next.begin(), next.end());
    featureAt(1).feedReceivedBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Both packets have been fed, but only the first has a sync word behind it, hence exactly one
    // call of the listener.
    featureAt(1).frameReceivedBytes(false);
    EXPECT_EQ(calls.load(), 1) << "the second device's frames";
    // An empty function clears the listener. The framing that follows must leave the count at 1.
    ASSERT_EQ(api::setDataListener({}), Success);
    featureAt(1).frameReceivedBytes(true);
    EXPECT_EQ(calls.load(), 1) << "a cleared listener is not called";
    // Pairs with the initialize() above and runs while the device still exists, before TearDown
    // releases it.
    featureAt(1).deinitialize();
}

// The tests below go through the cases once per device list, so that the
// list is connected once and only its objects are replaced between cases.

TEST_F(Api, BroadcastsReachEveryDeviceAndStopAtTheFirstRefusal) {
    // This device never had prepareCommandRing() called, yet its snapshot is compared with those
    // of installed devices. The test therefore relies on snapshot() not showing what that call
    // sets up.
    const std::string fresh = FeatureDevice().snapshot();
    // All accept: every device ends as the first.
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape == Broadcast || c.shape == BroadcastAll) {
            // New devices for each case, so that a setting left by one row cannot hide or fake the
            // effect of the next.
            install(feature(), feature());
            EXPECT_EQ(codeOf(c.call(0)), c.expected) << c.name;
            // Equal snapshots alone would also hold if the command had reached neither device. The
            // check against a new device below rules that out; it is limited to accepted rows, as
            // a refused command has no change to show.
            EXPECT_EQ(featureAt(1).snapshot(), featureAt(0).snapshot()) << c.name;
            if (c.expected == Success) {
                EXPECT_NE(featureAt(0).snapshot(), fresh) << c.name << " changes nothing visible";
            }
        }
    }
    // The first device refuses: the others are untouched, except for a rate,
    // which every device must take.
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape == Broadcast || c.shape == BroadcastAll) {
            // The device with the empty definition comes first and refuses, with two accepting
            // devices behind it to show how far the command went.
            install(std::make_unique<DefinedDevice>(emptyDefinition()), feature(), feature());
            // This holds for BroadcastAll rows too: the two later devices accept the rate, and
            // their success must not replace the first one's refusal in the answer.
            EXPECT_NE(codeOf(c.call(0)), Success) << c.name;
            for (size_t i : {1, 2}) {
                if (c.shape == Broadcast) {
                    EXPECT_EQ(featureAt(i).snapshot(), fresh) << c.name << " reached device " << i;
                } else {
                    EXPECT_NE(featureAt(i).snapshot(), fresh) << c.name << " missed device " << i;
                }
            }
        }
    }
}

TEST_F(Api, QueriesAnswerFromTheFirstDevice) {
    // Each query's answer from one device alone, then from lists it heads.
    std::map<std::string, Answer> featureAlone, emptyAlone;
    // The baselines are recorded with one device connected, when there is no doubt about who
    // answers. Both kinds of device are recorded because each of them heads one of the lists
    // below.
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape == FirstDevice) {
            install(feature());
            featureAlone[c.name] = c.call(0);
            install(std::make_unique<DefinedDevice>(emptyDefinition()));
            emptyAlone[c.name] = c.call(0);
        }
    }
    // With the FeatureDevice first, an answer taken from or mixed with the empty device's would
    // differ from the baseline wherever the two devices answer differently.
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape == FirstDevice) {
            install(feature(), std::make_unique<DefinedDevice>(emptyDefinition()));
            EXPECT_EQ(c.call(0), featureAlone[c.name]) << c.name;
        }
    }
    // The reverse order: when the first device refuses or has nothing to report, the library must
    // return that answer and not go on to the second device, which could give a better one.
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape == FirstDevice) {
            install(std::make_unique<DefinedDevice>(emptyDefinition()), feature());
            EXPECT_EQ(c.call(0), emptyAlone[c.name]) << c.name;
        }
    }
}

TEST_F(Api, ChannelsAreNumberedAcrossDevices) {
    // A FeatureDevice has 4 current channels, so two of them cover channels 0 to 7, and 8 is the
    // index that stands for all of them.
    constexpr uint32_t perDevice = 4, all = 8;
    auto channelShaped = [](const ApiCase_t &c) { return c.shape == Channel || c.shape == OneChannel; };
    // What one device answers and becomes for each local channel index, fresh
    // or `prepared` as device 1 is below.
    std::map<std::tuple<std::string, uint32_t, bool>, std::pair<Answer, std::string>> alone;
    for (const ApiCase_t &c : apiCases()) {
        // The shape test in the loop condition skips rows of other shapes. The range includes 4,
        // the single device's own all-channels index, which is needed when channel 8 is checked
        // below. For OneChannel rows that entry is recorded but not read, since 8 counts as beyond
        // for them.
        for (uint32_t local = 0; channelShaped(c) && local <= perDevice; local++) {
            for (bool prepared : {false, true}) {
                install(feature());
                if (prepared) {
                    // Must stay the same call as the one made on device 1 below, or the recorded
                    // snapshots would not match.
                    featureAt(0).setCurrentRange(1, 3, false);
                }
                // The call has to come before the snapshot, as the stored pair is the answer and
                // the state the call left behind.
                const Answer result = c.call(local);
                alone[{c.name, local, prepared}] = {result, featureAt(0).snapshot()};
            }
        }
    }
    const std::string fresh = FeatureDevice().snapshot();
    for (const ApiCase_t &c : apiCases()) {
        // Runs from 0 to 9: single channels up to 7, then 8 for all channels, then 9, which is
        // beyond for both shapes.
        for (uint32_t channel = 0; channelShaped(c) && channel <= all + 1; channel++) {
            // Channel 8 is valid for Channel rows and out of range for OneChannel rows, which need
            // exactly one channel.
            const bool beyond = channel > all || (c.shape == OneChannel && channel == all);
            install(feature(), feature());
            // Device 1 differs from device 0, so that an answer tells which device gave it.
            featureAt(1).setCurrentRange(1, 3, false);
            // Taken after the preparation and before the call, so it is the state device 1 must
            // keep whenever the call is not meant for it.
            const std::string device1 = featureAt(1).snapshot();
            const Answer result = c.call(channel);
            const std::string after0 = featureAt(0).snapshot();
            const std::string after1 = featureAt(1).snapshot();
            if (beyond) {
                // An index out of range must be refused before any device is touched, so both
                // snapshots are compared as well as the code.
                EXPECT_EQ(codeOf(result), ErrorValueOutOfRange) << c.name << " channel " << channel;
                EXPECT_EQ(after0, fresh) << c.name << " channel " << channel;
                EXPECT_EQ(after1, device1) << c.name << " channel " << channel;
            } else if (channel == all) {
                // Every device with its own all-channels index; the last one answers.
                const auto &expected = alone[{c.name, perDevice, true}];
                // Device 0 was not prepared, so its state is compared with the unprepared
                // baseline, while the answer and device 1's state come from the prepared one.
                const auto &first = alone[{c.name, perDevice, false}];
                EXPECT_EQ(result, expected.first) << c.name;
                EXPECT_EQ(after0, first.second) << c.name;
                EXPECT_EQ(after1, expected.second) << c.name;
            } else {
                // Device channel / C, local channel channel mod C; the other is untouched.
                const bool second = channel >= perDevice;
                // Channel 6 gives second = true and 6 % 4 = 2, so the baseline is the prepared
                // device called with local channel 2. Channel 3 gives the unprepared device with
                // local channel 3.
                const auto &expected = alone[{c.name, channel % perDevice, second}];
                EXPECT_EQ(result, expected.first) << c.name << " channel " << channel;
                EXPECT_EQ(second ? after1 : after0, expected.second) << c.name << " channel " << channel;
                // The device that was not addressed keeps its state: a new device's for device 0,
                // the prepared one for device 1.
                EXPECT_EQ(second ? after0 : after1, second ? fresh : device1) << c.name << " channel " << channel;
            }
        }
    }
}

// These calls carry no channel; the target is the library's stored choice of device together with
// that device's own compensated channel.
TEST_F(Api, CompensationGoesToTheCompensatedChannelsDevice) {
    for (const ApiCase_t &c : apiCases()) {
        if (c.shape != Compensated) {
            continue;
        }
        install(feature(), feature());
        const std::string fresh = FeatureDevice().snapshot();
        // Before any choice: the first device, its channel 0.
        EXPECT_EQ(c.call(0), answer(Success)) << c.name;
        EXPECT_NE(featureAt(0).snapshot(), fresh) << c.name;
        EXPECT_EQ(featureAt(1).snapshot(), fresh) << c.name;

        // Reinstalling also returns the library's choice to the first device, so the second half
        // does not depend on the first.
        install(feature(), feature());
        // With four channels per device, 6 is device 1, local channel 2.
        ASSERT_EQ(api::setCompensatedChannel(6), Success);
        // The refused choice must not disturb the earlier one: the next check still finds local
        // channel 2 on device 1.
        EXPECT_EQ(api::setCompensatedChannel(8), ErrorValueOutOfRange) << "no all-channels index";
        EXPECT_EQ(featureAt(1).compensatedChannel(), 2);
        // Taken after the choice, which may itself show in the snapshot, so that the difference
        // checked below comes from the compensation call alone.
        const std::string chosen = featureAt(1).snapshot();
        EXPECT_EQ(c.call(0), answer(Success)) << c.name;
        EXPECT_EQ(featureAt(0).snapshot(), fresh) << c.name;
        EXPECT_NE(featureAt(1).snapshot(), chosen) << c.name;
    }
    install(feature(), feature());
    ASSERT_EQ(api::setCompensatedChannel(6), Success);
    // The library has to convert the prefix: three steps below none is nano, and 0.0025 nF is 2.5
    // pF. The value must land at index 2 of device 1, since 6 % 4 = 2, with the other channels
    // still at 0.
    ASSERT_EQ(api::setCFastCompensation({0.0025, noPrefixIndex - 3, "F"}), Success);
    EXPECT_EQ(featureAt(1).cFastValues(), (std::vector<double>{0, 0, 2.5, 0}));
}

// Current channels add up over the devices, 2 × 4 = 8, while the voltage and general-purpose
// counts stay at 1 with two devices connected.
TEST_F(Api, CountsAndCFastOptions) {
    install(feature(), feature());
    uint32_t v = 0, c = 0, g = 0;
    ASSERT_EQ(api::getChannelsNumber(v, c, g), Success);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(c, 8u);
    EXPECT_EQ(g, 1u);
    RangedMeasurement_t range;
    // Matches the count above: only general-purpose channel 0 exists, however many devices are
    // connected.
    EXPECT_EQ(api::getGpRange(range, 0), Success);
    EXPECT_EQ(api::getGpRange(range, 1), ErrorValueOutOfRange);
    // No device implements a CFast option.
    EXPECT_EQ(api::setCFastCompensationOptions(1), ErrorCommandNotImplemented);
    // The index is checked against the device's options first, so 2 is out of range, while the
    // valid index 1 gets as far as the answer that the command is not implemented.
    EXPECT_EQ(api::setCFastCompensationOptions(2), ErrorValueOutOfRange);
    install(std::make_unique<DefinedDevice>(emptyDefinition()));
    EXPECT_EQ(api::setCFastCompensationOptions(0), ErrorCommandNotImplemented);
}

TEST_F(Api, CommandMessageLengthIsTheBoundOfTheDebugIndexes) {
    install(feature());
    uint32_t length = 0;
    ASSERT_EQ(api::getCommandMessageLength(length), Success);
    EXPECT_EQ(length, FeatureDevice::featureMessageBytes);
    // Debug indexes start at 0, so the last valid one is the length minus 1.
    const auto last = static_cast<uint16_t>(length - 1);
    EXPECT_EQ(api::setDebugByte(last, 0x55), Success);
    EXPECT_EQ(api::setDebugBit(last, 6, true), Success);
    // 0x55 is 0101 0101 and already contains bit 6, so the expected value is 0x55: setting the bit
    // must leave the other six as the byte call wrote them. The mask takes bit 7 out of the
    // comparison.
    EXPECT_EQ(featureAt(0).getTxMessage()[last] & 0x7F, 0x55 | 0x40);
    // The two calls with an index equal to the length must be refused without changing the device.
    const std::string before = featureAt(0).snapshot();
    EXPECT_EQ(api::setDebugByte(static_cast<uint16_t>(length), 0x55), ErrorValueOutOfRange);
    EXPECT_EQ(api::setDebugBit(static_cast<uint16_t>(length), 0, true), ErrorValueOutOfRange);
    EXPECT_EQ(featureAt(0).snapshot(), before);
    // A device without a message: no index is valid.
    install(std::make_unique<DefinedDevice>(emptyDefinition()));
    // Set to something other than 0, so that the 0 expected below has to be written by the
    // library.
    length = 9;
    EXPECT_EQ(api::getCommandMessageLength(length), Success);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(api::setDebugByte(0, 1), ErrorValueOutOfRange);
}

// A device that measures its own offsets: channel k of device d reports d·10 + k mV.
class OffsetDevice : public FeatureDevice {
public:
    // The result is given per device, so a test can tell whose code the library passes on.
    OffsetDevice(int number, ErrorCodes_t result) : number(number), result(result) {}
    // Fills the vector at the size it arrives with and does not resize it, so the library has to
    // pass one that already has a place for each channel. The values are written even when the
    // result is an error, which lets a test check both. Device 2, channel 3 gives 23 mV.
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &offsets) override {
        for (size_t k = 0; k < offsets.size(); k++) {
            offsets[k] = mV(number * 10.0 + static_cast<double>(k));
        }
        return result;
    }
    int number;
    ErrorCodes_t result;
};

TEST_F(Api, AutoVoltageOffsetsAreConcatenatedInConnectOrder) {
    install(std::make_unique<OffsetDevice>(1, Success), std::make_unique<OffsetDevice>(2, ErrorFeatureNotImplemented));
    std::vector<Measurement_t> offsets(3); // too short: sized by the library
    // The first device succeeds and the last one does not, so the code tells which answer is
    // returned. The offsets of both devices must be filled in all the same.
    EXPECT_EQ(api::getAutoVoltageOffsets(offsets), ErrorFeatureNotImplemented) << "the last device's answer";
    ASSERT_EQ(offsets.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
        // Index 5 belongs to the second device, local channel 1: 20 + 5 % 4 = 21 mV.
        EXPECT_DOUBLE_EQ(offsets[i].value, (i < 4 ? 10.0 : 20.0) + static_cast<double>(i % 4)) << i;
    }
    install(std::make_unique<OffsetDevice>(3, Success));
    // The vector now starts empty, so its size must again come from the library: 4 for a single
    // device, with 3 × 10 + 3 = 33 mV at the end.
    offsets.clear();
    EXPECT_EQ(api::getAutoVoltageOffsets(offsets), Success);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_DOUBLE_EQ(offsets[3].value, 33.0);
}

TEST_F(Api, ConversionsUseTheChannelsDevice) {
    install(feature(), feature());
    // Gives channel 7, that is device 1, local channel 3, a different range from channel 3 on
    // device 0. A conversion that looked at the wrong device would be off by the ratio of the two
    // ranges.
    featureAt(1).setCurrentRange(0, 3, false);
    featureAt(0).setGpRange(0, 0, false);
    double value = 0.0;
    // The raw word arrives as uint16_t but is read as two's complement: 32769 stands for -32767,
    // and -32767 × 200 / 32767 = -200.
    ASSERT_EQ(api::convertCurrentValue(static_cast<uint16_t>(-32767), 7, value), Success);
    EXPECT_DOUBLE_EQ(value, -200.0) << "device 1, channel 3, 200 pA range";
    ASSERT_EQ(api::convertCurrentValue(32767, 3, value), Success);
    EXPECT_DOUBLE_EQ(value, 20.0) << "device 0, channel 3, default 20 nA range";
    ASSERT_EQ(api::convertCurrentValue(16384, 0, value), Success);
    // Channel 0 is on device 0 and keeps its initial range, with a full scale of 200: 16384 × 200
    // / 32767 is about 100.003.
    EXPECT_DOUBLE_EQ(value, 16384 * 200.0 / 32767.0);
    // Voltage reaches its negative full scale at -32768, whereas the current conversions above
    // reach theirs at 32767 counts.
    ASSERT_EQ(api::convertVoltageValue(static_cast<uint16_t>(-32768), value), Success);
    EXPECT_DOUBLE_EQ(value, -500.0);
    // General-purpose words are unsigned: step × raw + minimum of the 0-5 V range.
    ASSERT_EQ(api::convertGpValue(65535, 0, value), Success);
    // About 4.99992, one step below 5. Read as signed, the word 65535 would be -1 and give a value
    // just below 0.
    EXPECT_DOUBLE_EQ(value, 65535 * 5.0 / 65536.0);
    // Channel 8 stands for all channels in the setters, but a conversion needs a single one.
    // General-purpose channel 1 is refused although two devices are connected.
    EXPECT_EQ(api::convertCurrentValue(0, 8, value), ErrorValueOutOfRange);
    EXPECT_EQ(api::convertGpValue(0, 1, value), ErrorValueOutOfRange);
}

TEST_F(Api, DataReaderRunsBesideTheSettersWithoutRaces) {
    // The data reader's calls on one thread, settings and a synchronisation
    // reset on another (the race detector checks the shared values).
    install(feature(), feature());
    // Both atomics are shared by the two threads and captured by reference, so the reader has to
    // be joined before they go out of scope.
    std::atomic<bool> stop{false};
    std::atomic<int> strayValues{0};
    std::thread reader([&] {
        while (!stop) {
            QueueStatus_t status;
            api::getQueueStatus(status);
            uint32_t frames = 0;
            int16_t *rows = nullptr;
            int16_t *unfiltered = nullptr;
            api::readData(16, frames, rows, unfiltered);
            // Starting from 0 makes a failed conversion count as a stray value too, since 0 is not
            // one of the accepted full scales.
            double value = 0.0;
            api::convertCurrentValue(32767, 5, value);
            // One of the three full scales, never a value of no range.
            if (value != 200.0 && value != 2.0 && value != 20.0) {
                // Counted here and checked after the join, which keeps the test's assertions on
                // the main thread.
                strayValues++;
            }
            api::convertVoltageValue(100, value);
            api::convertGpValue(100, 0, value);
        }
    });
    // The remainders cycle through three current ranges and two voltage and general-purpose
    // ranges. The current range is changed on channel 5, the same one the reader converts. The
    // device list must not be replaced in this loop, because the reader is using it.
    for (int i = 0; i < 200; i++) {
        api::setCurrentRange(static_cast<uint16_t>(i % 3), 5);
        api::setVoltageRange(static_cast<uint16_t>(i % 2));
        api::setGpRange(static_cast<uint16_t>(i % 2), 0);
        api::resetSynchronization();
        featureAt(0).clearQueue();
        featureAt(1).clearQueue();
    }
    // The flag has to be set before the join, or the reader would never leave its loop. No fatal
    // assertion may stand between the thread's start and this point: returning with the thread
    // unjoined would run its destructor and terminate the process.
    stop = true;
    reader.join();
    EXPECT_EQ(strayValues, 0);
}

} // namespace
