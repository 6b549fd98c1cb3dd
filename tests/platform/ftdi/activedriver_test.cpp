// Runs with VEXA4_FTDI_BACKEND=sim and VEXA4_SIM_DEVICES set (see CMakeLists.txt).
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"

#include <gtest/gtest.h>

using namespace ftdi;

namespace {

// The address of the first result is kept, so the later checks compare object identity, not just
// names: a second call must return the same driver.
TEST(ActiveDriver, ChosenOnceFromTheEnvironmentAndReplaceableByTests) {
    Driver &chosen = activeDriver();
    EXPECT_EQ(chosen.name(), "sim");
    uint32_t count = 0;
    ASSERT_EQ(chosen.listCount(count), StatusOk);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(&activeDriver(), &chosen) << "created once";

    SimDriver installed;
    setActiveDriver(&installed);
    EXPECT_EQ(&activeDriver(), &installed);
    // Null lifts the override and brings back the earlier object. This must happen before the test
    // ends, because installed lives on the stack and its pointer would dangle.
    setActiveDriver(nullptr);
    EXPECT_EQ(&activeDriver(), &chosen);
}

TEST(ActiveDriver, BackEndsByName) {
    EXPECT_TRUE(backendAvailable("sim"));
    EXPECT_FALSE(backendAvailable("d2xx"));
    // A back end that is not available yields null, not a substitute driver.
    EXPECT_EQ(createDriver("d2xx"), nullptr);
    ASSERT_TRUE(backendAvailable(defaultBackendName()));
    const std::unique_ptr<Driver> driver = createDriver(defaultBackendName());
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name(), defaultBackendName());
    UnavailableDriver none;
    uint32_t count = 0;
    EXPECT_NE(none.listCount(count), StatusOk);
}

} // namespace
