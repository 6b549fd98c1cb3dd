#ifndef VX4_TESTS_DEVICES_COMMANDCASES_H
#define VX4_TESTS_DEVICES_COMMANDCASES_H

#include "devicelib/messagedispatcher.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// Golden command bytes as a table: a setting applied to a fresh device of a
// type code and the bits it must write, every other bit unchanged.
namespace vx4test {

using namespace vx4CommLib;

using Action_t = std::function<ErrorCodes_t(MessageDispatcher &)>;

// Bits of one message byte: (byte & mask) must equal value.
struct Bits_t {
    size_t byte;
    uint8_t mask;
    uint8_t value;
};

struct CommandCase_t {
    int type;
    const char *what;
    Action_t action;
    ErrorCodes_t code;
    // The bits the action writes; every other bit keeps its value.
    std::vector<Bits_t> bits;
};

inline Measurement_t mV(double value) {
    return {value, 4, "V"};
}
inline Measurement_t ms(double value) {
    return {value, 4, "s"};
}
inline Measurement_t us(double value) {
    return {value, 3, "s"};
}

// Several actions in a row; the first refusal is the answer.
inline Action_t steps(std::vector<Action_t> actions) {
    return [actions](MessageDispatcher &d) {
        for (const Action_t &a : actions) {
            const ErrorCodes_t code = a(d);
            if (code != Success) {
                return code;
            }
        }
        return Success;
    };
}
inline Action_t range(uint16_t idx, uint16_t channel) {
    return [=](MessageDispatcher &d) { return d.setCurrentRange(idx, channel, false); };
}
inline Action_t rate(uint16_t idx) {
    return [=](MessageDispatcher &d) { return d.setSamplingRate(idx, false); };
}
inline Action_t voltage(uint16_t idx, double millivolts) {
    return [=](MessageDispatcher &d) { return d.setProtocolVoltage(idx, mV(millivolts), false); };
}
inline Action_t time(uint16_t idx, double milliseconds) {
    return [=](MessageDispatcher &d) { return d.setProtocolTime(idx, ms(milliseconds), false); };
}

// A command message of `length` bytes: the start byte 0x80, the given bytes,
// every other byte 0.
inline std::vector<uint8_t> messageOf(size_t length, const std::vector<std::pair<size_t, uint8_t>> &bytes) {
    std::vector<uint8_t> message(length, 0);
    message[0] = 0x80;
    for (const auto &[byte, value] : bytes) {
        message[byte] = value;
    }
    return message;
}

// `message` with the given bytes replaced.
inline std::vector<uint8_t> withBytes(std::vector<uint8_t> message,
                                      const std::vector<std::pair<size_t, uint8_t>> &bytes) {
    for (const auto &[byte, value] : bytes) {
        message[byte] = value;
    }
    return message;
}

// Runs every case on a fresh device built by the registered constructor.
void expectCommandCases(const std::vector<CommandCase_t> &cases);

// The same cases as plain data, for long tables: a row holds numbers, texts,
// function pointers and lists in static arrays, and is turned into a
// CommandCase_t only when it runs. (In a long table of CommandCase_t in
// braces every std::function and vector of every row is a temporary of one
// huge function, slow to compile under the sanitizers.)
using Call_t = ErrorCodes_t (*)(MessageDispatcher &);
using Setter_t = ErrorCodes_t (*)(MessageDispatcher &, double, double);

// One setting: set(d, a, b), or call(d) when set is null.
struct Step_t {
    Setter_t set;
    double a;
    double b;
    Call_t call;
};

struct PlainCase_t {
    int type;
    const char *what;
    std::initializer_list<Step_t> steps; // in order; the first refusal is the answer
    ErrorCodes_t code;
    std::initializer_list<Bits_t> bits;
};

namespace setters {
inline ErrorCodes_t range(MessageDispatcher &d, double idx, double channel) {
    return d.setCurrentRange(uint16_t(idx), uint16_t(channel), false);
}
inline ErrorCodes_t rate(MessageDispatcher &d, double idx, double) {
    return d.setSamplingRate(uint16_t(idx), false);
}
inline ErrorCodes_t voltage(MessageDispatcher &d, double idx, double millivolts) {
    return d.setProtocolVoltage(uint16_t(idx), mV(millivolts), false);
}
inline ErrorCodes_t time(MessageDispatcher &d, double idx, double milliseconds) {
    return d.setProtocolTime(uint16_t(idx), ms(milliseconds), false);
}
} // namespace setters

// The steps of range(), rate(), voltage() and time() above, and of any call.
constexpr Step_t rangeStep(uint16_t idx, uint16_t channel) {
    return {&setters::range, double(idx), double(channel), nullptr};
}
constexpr Step_t rateStep(uint16_t idx) {
    return {&setters::rate, double(idx), 0, nullptr};
}
constexpr Step_t voltageStep(uint16_t idx, double millivolts) {
    return {&setters::voltage, double(idx), millivolts, nullptr};
}
constexpr Step_t timeStep(uint16_t idx, double milliseconds) {
    return {&setters::time, double(idx), milliseconds, nullptr};
}
constexpr Step_t callStep(Call_t call) {
    return {nullptr, 0, 0, call};
}

void expectCommandCases(const PlainCase_t *cases, size_t count);
template <size_t N> void expectCommandCases(const PlainCase_t (&cases)[N]) {
    expectCommandCases(cases, N);
}

} // namespace vx4test

#endif
