/*
 * Runs each table row's settings on a newly built dispatcher and compares the outgoing message
 * before and after. Plain rows are first converted to CommandCase_t, so both table forms end in
 * the same check.
 */
#include "tests/devices/commandcases.h"

#include "devicelib/devicetyperegistry.h"
#include "devices/devicefamilies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx4test {

void expectCommandCases(const std::vector<CommandCase_t> &cases) {
    for (const CommandCase_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + c.what);
        registerDeviceFamilies();
        DeviceConstructor_t construct = deviceConstructor(c.type);
        // A failed ASSERT returns from the function, so the remaining cases are skipped too.
        ASSERT_TRUE(construct);
        std::unique_ptr<MessageDispatcher> d(construct("CMD00001"));
        ASSERT_NE(d, nullptr);
        // Copied, so the baseline stays fixed while the action runs.
        const std::vector<uint8_t> before = d->getTxMessage();
        EXPECT_EQ(c.action(*d), c.code);
        const std::vector<uint8_t> &after = d->getTxMessage();
        ASSERT_EQ(after.size(), before.size());
        // Masks for the same byte accumulate: 0x03 and 0x10 leave 0xEC to compare with the old
        // byte. A case listing no bits requires an unchanged message.
        std::vector<uint8_t> written(before.size(), 0);
        for (const Bits_t &b : c.bits) {
            ASSERT_LT(b.byte, after.size());
            EXPECT_EQ(after[b.byte] & b.mask, b.value) << "byte " << b.byte;
            written[b.byte] |= b.mask;
        }
        for (size_t i = 0; i < before.size(); i++) {
            EXPECT_EQ(after[i] & ~written[i], before[i] & ~written[i]) << "byte " << i << " changed";
        }
    }
}

void expectCommandCases(const PlainCase_t *cases, size_t count) {
    std::vector<CommandCase_t> built;
    for (size_t i = 0; i < count; i++) {
        const PlainCase_t &c = cases[i];
        // The lambda captures this vector by value, so the stored action owns its steps.
        const std::vector<Step_t> steps(c.steps);
        Action_t action = [steps](MessageDispatcher &d) {
            for (const Step_t &s : steps) {
                const ErrorCodes_t code = s.set ? s.set(d, s.a, s.b) : s.call(d);
                if (code != Success) {
                    return code;
                }
            }
            return Success;
        };
        built.push_back({c.type, c.what, action, c.code, std::vector<Bits_t>(c.bits)});
    }
    expectCommandCases(built);
}

} // namespace vx4test
