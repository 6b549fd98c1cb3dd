// The protocol checks of the two- and four-channel devices: a table of staged
// values per protocol and the verdict with its exact message.
#include "devicelib/devicetyperegistry.h"
#include "devicelib/messagedispatcher.h"
#include "devices/twofour/twofourdevices.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx4test {
namespace twofourprotocolchecks {
namespace {

using namespace vx4CommLib;

// One value to stage on a device. The pool decides which check call stage() makes, and idx is the
// position inside that pool, so the same idx names another parameter in another pool: 1 is Vpulse
// among the voltages and Tpulse among the times.
struct Edit_t {
    ProtocolParameterKind_t pool;
    uint32_t idx;
    Measurement_t value;
};

// One row of the table: a device type, a protocol number, the edits and the expected text. A row
// with two bad values also fixes which one is reported: Vhold 505 mV with N 0 must name Vhold.
// Sums use N-1 steps, so a Tstep of -30 ms with the default Tpulse 100 ms and N 5 gives 100 - 4 *
// 30 = -20 ms, under the 1 ms limit.
struct CheckCase_t {
    int type;
    uint16_t protocol;
    std::vector<Edit_t> edits; // staged over the defaults
    const char *message;       // "Valid protocol" when valid
};

// Prefix 4 is milli and 5 is no prefix. Rows that write 0.505 with prefix 5 by hand stage the same
// 505 mV as v(0, 505), and so show that the checks compare values across prefixes instead of
// comparing raw numbers.
Edit_t v(uint32_t idx, double millivolts) {
    return {ProtocolVoltages, idx, {millivolts, 4, "V"}};
}
// The unit is seconds with the milli prefix, so the argument counts milliseconds: t(3, 30000001)
// lies 1 ms above the 30e6 ms limit of Tramp.
Edit_t t(uint32_t idx, double milliseconds) {
    return {ProtocolTimes, idx, {milliseconds, 4, "s"}};
}
// Index 0 is fixed because N is the one adimensional value these rows change. Prefix 5 leaves the
// number unscaled, so n(0) stages exactly zero.
Edit_t n(double count) {
    return {ProtocolAdimensionals, 0, {count, 5, ""}};
}
// The prefix scales the volts of V/ms, which makes the argument mV/ms: slope(1001) is one step
// above the limit of 1000 mV/ms.
Edit_t slope(double mvPerMs) {
    return {ProtocolSlopes, 0, {mvPerMs, 4, "V/ms"}};
}
// Plain hertz on frequency index 0. The rows use 35 and 35.5 to meet the upper limit from both
// sides.
Edit_t hz(double frequency) {
    return {ProtocolFrequencies, 0, {frequency, 5, "Hz"}};
}

// Doubles as a marker: the test compares a row's message with this text to decide whether it
// expects Success or an error.
constexpr const char *valid = "Valid protocol";
// Standard pools: Vhold 0, Vpulse 1, Vstep 2, Vamp 3, Vfinal 4, Vinit 5 (Vsine 6);
// Thold 0, Tpulse 1, Tstep 2, Tramp 3, TPeriod 4. Defaults: Vpulse 100,
// Vstep 20, Vamp 100 mV, Tpulse 100, Tstep 20, Tramp 1000, TPeriod 100 ms, N 5.
const std::vector<CheckCase_t> &checkCases() {
    // clang-format off
    static const std::vector<CheckCase_t> cases = {
        // The ±500 mV body (Quibn).
        {36, 0, {}, valid},
        {36, 0, {v(0, 505)}, "Vhold\nmust be within [-500,500]mV"},
        {36, 0, {{ProtocolVoltages, 0, {0.505, 5, "V"}}}, "Vhold\nmust be within [-500,500]mV"},
        {36, 0, {{ProtocolVoltages, 0, {0.5, 5, "V"}}}, valid},
        {36, 1, {v(0, 450)}, "Vhold+Vamp\nmust be within [-500,500]mV"},
        {36, 1, {v(0, -450)}, "Vhold-Vamp\nmust be within [-500,500]mV"},
        {36, 1, {{ProtocolVoltages, 3, {0.1, 5, "V"}}, v(0, 401)}, "Vhold+Vamp\nmust be within [-500,500]mV"},
        {36, 1, {t(4, 0)}, "TPeriod\nmust be within [1,1000]ms"},
        {36, 1, {t(4, 1001)}, "TPeriod\nmust be within [1,1000]ms"},
        {36, 2, {v(0, 450)}, "Vhold+Vpulse\nmust be within [-500,500]mV"},
        {36, 2, {v(0, -450)}, "Vhold-Vpulse\nmust be within [-500,500]mV"},
        {36, 2, {t(1, 0)}, "Tpulse\nmust be within [1, 200e6]ms"},
        {36, 3, {v(2, 120)}, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-500,500]mV"},
        {36, 3, {v(0, -100), v(2, 100)}, "Vhold-Vpulse-Vstep(N-1)\nmust be within [-500,500]mV"},
        {36, 3, {n(0)}, "N\nmust be at least 1"},
        {36, 4, {n(0)}, "N\nmust be at least 1"},
        {36, 4, {v(0, 505), n(0)}, "Vhold\nmust be within [-500,500]mV"},
        {36, 5, {t(2, -100000001)}, "Tstep\nmust be within [-100e6, 100e6]ms"},
        {36, 5, {t(2, -30)}, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {36, 5, {n(0)}, "N\nmust at least 1"},
        {36, 6, {v(4, 600)}, "Vfinal\nmust be within [-500,500]mV"},
        {36, 6, {v(5, -600)}, "Vinit\nmust be within [-500,500]mV"},
        {36, 6, {t(3, 0)}, "Tramp\nmust be within [1, 30e6]ms"},
        {36, 6, {n(0)}, valid},
        {36, 7, {n(0)}, "N\nmust at least 1"},
        {36, 7, {t(3, 30000001), n(0)}, "Tramp\nmust be within [1, 30e6]ms"},
        // Classes that differ only in their check ranges.
        {56, 0, {v(0, 500)}, valid},
        {31, 0, {v(0, 505)}, "Vhold\nmust be within [-500,500]mV"},
        {39, 2, {v(0, 400.125)}, "Vhold+Vpulse\nmust be within [-500,500]mV"},
        {35, 0, {v(0, 505)}, "Vhold\nmust be within [-500,500]mV"},
        {68, 0, {v(0, 505)}, "Vhold\nmust be within [-500,500]mV"},
        // The ±700 mV body (Doskuln).
        {69, 0, {v(0, 650)}, valid},
        {69, 0, {v(0, 705)}, "Vhold\nmust be within [-700,700]mV"},
        {69, 2, {v(0, 650)}, "Vhold+Vpulse\nmust be within [-700,700]mV"},
        {69, 3, {v(2, 200)}, "Vhold+Vpulse+Vstep(N-1)\nmust be within [-700,700]mV"},
        {69, 6, {v(5, -701)}, "Vinit\nmust be within [-700,700]mV"},
        {69, 5, {t(1, 0)}, "Tpulse\nmust be within [1, 200e6]ms"},
        // The legacy Quibn board: Vmax, Vmin and the slope; TPeriod at time index 3.
        {33, 0, {v(0, 505)}, "Vhold\nmust be within [-500,500]mV"},
        {33, 1, {t(3, 0)}, "TPeriod\nmust be within [1,1000]ms"},
        {33, 1, {t(2, 0)}, valid},
        {33, 6, {slope(1001)}, "Slope\nmust be within [0, 1000]mV/ms"},
        {33, 6, {v(4, 600), slope(1001)}, "Vmax\nmust be within [-500,500]mV"},
        {33, 6, {v(5, -600)}, "Vmin\nmust be within [-500,500]mV"},
        {33, 7, {n(0)}, "N\nmust at least 1"},
        {33, 5, {t(2, -30)}, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        // The sine-input board: Vsine 6 (default 100 mV), frequency default 10 Hz.
        {64, 3, {n(0)}, "N\nmust be at least 1"},
        {64, 8, {hz(35)}, valid},
        {64, 8, {hz(35.5)}, "Frequency\nmust be within [0,35]Hz"},
        {64, 14, {hz(35.5)}, valid},
        {64, 8, {v(0, 450)}, "Vhold+Vsine\nmust be within [-500,500]mV"},
        {64, 8, {v(0, -450)}, "Vhold-Vsine\nmust be within [-500,500]mV"},
        {64, 9, {v(0, 300), v(6, 150)}, "Vhold+Vamp+Vsine\nmust be within [-500,500]mV"},
        {64, 9, {v(0, 300), v(6, -150)}, "Vhold+Vamp-Vsine\nmust be within [-500,500]mV"},
        {64, 9, {v(0, -300), v(6, -150)}, "Vhold-Vamp+Vsine\nmust be within [-500,500]mV"},
        {64, 9, {v(0, -300), v(6, 150)}, "Vhold-Vamp-Vsine\nmust be within [-500,500]mV"},
        {64, 9, {t(4, 0)}, "TPeriod\nmust be within [1,1000]ms"},
        {64, 10, {v(0, -300), v(6, 150)}, "Vhold-Vpulse-Vsine\nmust be within [-500,500]mV"},
        {64, 10, {v(0, 300), v(6, -150)}, "Vhold+Vpulse-Vsine\nmust be within [-500,500]mV"},
        {64, 10, {t(1, 0)}, "Tpulse\nmust be within [1, 200e6]ms"},
        {64, 11, {v(1, 0), v(2, 101)}, "Vhold+Vpulse+Vsine+Vstep(N-1)\nmust be within [-500,500]mV"},
        {64, 11, {v(1, 0), v(2, 101), v(6, -100)}, "Vhold+Vpulse-Vsine+Vstep(N-1)\nmust be within [-500,500]mV"},
        {64, 11, {v(0, -300), v(1, 0), v(6, 0), v(2, 75)}, "Vhold-Vpulse+Vsine-Vstep(N-1)\nmust be within [-500,500]mV"},
        {64, 11, {v(0, -300), v(1, 0), v(6, 50), v(2, 55)}, "Vhold-Vpulse-Vsine-Vstep(N-1)\nmust be within [-500,500]mV"},
        {64, 11, {n(0)}, "N\nmust be at least 1"},
        {64, 12, {v(0, 450)}, "Vhold+Vsine\nmust be within [-500,500]mV"},
        {64, 12, {n(0)}, "N\nmust be at least 1"},
        {64, 13, {t(2, -30)}, "Tpulse+Tstep(N-1)\nmust be at least 1ms"},
        {64, 13, {n(0)}, "N\nmust at least 1"},
        {64, 14, {v(4, 450)}, "Vfinal+Vsine\nmust be within [-500,500]mV"},
        {64, 14, {v(4, -450)}, "Vfinal-Vsine\nmust be within [-500,500]mV"},
        {64, 15, {v(5, -450)}, "Vinit-Vsine\nmust be within [-500,500]mV"},
        {64, 15, {v(5, 450)}, "Vinit+Vsine\nmust be within [-500,500]mV"},
        {64, 15, {n(0)}, "N\nmust at least 1"},
        {64, 14, {t(3, 0)}, "Tramp\nmust be within [1, 30e6]ms"},
    };
    // clang-format on
    return cases;
}

// Sends an edit to the check call of its pool. The row relies on that call keeping the value on
// the device, since checkSelectedProtocol() later receives a protocol number and no values. The
// message written here is a by-product that the final check replaces.
ErrorCodes_t stage(MessageDispatcher &d, const Edit_t &e, std::string &message) {
    switch (e.pool) {
    case ProtocolVoltages:
        return d.checkProtocolVoltage(e.idx, e.value, message);
    case ProtocolTimes:
        return d.checkProtocolTime(e.idx, e.value, message);
    case ProtocolSlopes:
        return d.checkProtocolSlope(e.idx, e.value, message);
    case ProtocolFrequencies:
        return d.checkProtocolFrequency(e.idx, e.value, message);
    // N shares its branch with default, so every path returns a code and a pool without a case of
    // its own ends up in the adimensional check.
    case ProtocolAdimensionals:
    default:
        return d.checkProtocolAdimensional(e.idx, e.value, message);
    }
}

// Runs each row in the same way: build a device, stage the edits in order, then ask for the
// verdict of the row's protocol. For Vhold -100 and Vstep 100 mV with the default Vpulse 100 and N
// 5, the sum with plus signs is 400 mV and passes, while -100 - 100 - 400 = -600 mV fails, so the
// message must name the minus form.
TEST(TwoFourProtocolChecks, VerdictsAndMessages) {
    // Must come before the first deviceConstructor() call, which looks the classes up by type
    // number.
    registerTwoFourDevices();
    for (const CheckCase_t &c : checkCases()) {
        // All rows share this one test body, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(std::to_string(c.type) + " protocol " + std::to_string(c.protocol) + ": " + c.message);
        // A new device per row, so edits of an earlier row can't leak in and parameters that are
        // not edited keep their defaults. The unique_ptr takes ownership of the device that the
        // constructor function returns.
        std::unique_ptr<MessageDispatcher> d(deviceConstructor(c.type)("CHK00001"));
        std::string message;
        for (const Edit_t &e : c.edits) {
            const ErrorCodes_t code = stage(*d, e, message);
            // An edit may make the device's parameters invalid, which is the purpose of the
            // failing rows, so that error is accepted here. Another code means the value itself
            // was not taken, and the verdict below would then judge the wrong parameters. The
            // assertion ends the whole test, not just the row.
            ASSERT_TRUE(code == Success || code == ErrorInvalidProtocolParameters) << code;
        }
        // The std::string makes this a comparison of characters. Two const char pointers would
        // compare addresses, which need not match for equal texts.
        const bool isValid = std::string(c.message) == valid;
        EXPECT_EQ(d->checkSelectedProtocol(c.protocol, message), isValid ? Success : ErrorInvalidProtocolParameters);
        // message still held the text of the last edit before the final check, so this also proves
        // that the final check writes its own text, on valid protocols too.
        EXPECT_EQ(message, c.message);
    }
}

} // namespace
} // namespace twofourprotocolchecks
} // namespace vx4test
