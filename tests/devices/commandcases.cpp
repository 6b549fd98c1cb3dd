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
        ASSERT_TRUE(construct);
        std::unique_ptr<MessageDispatcher> d(construct("CMD00001"));
        ASSERT_NE(d, nullptr);
        const std::vector<uint8_t> before = d->getTxMessage();
        EXPECT_EQ(c.action(*d), c.code);
        const std::vector<uint8_t> &after = d->getTxMessage();
        ASSERT_EQ(after.size(), before.size());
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

} // namespace vx4test
