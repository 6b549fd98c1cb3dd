// The shared library for other programs: it carries the interface class and
// hides everything else.
#include "tclib/corveltemperaturecontrolinterface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(CorvelTcLibrary, ExportsTheInterfaceClassOnly) {
    void *library = dlopen(CORVELTCLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the test is linked against the shared library";
    EXPECT_NE(dlsym(library, "_ZN33CorvelTemperatureControlInterface12getInterfaceEv"), nullptr);
    EXPECT_NE(dlsym(library, "_ZN33CorvelTemperatureControlInterface7connectEv"), nullptr);
    // The library's own seams (clock, port factory, port search) stay inside.
    EXPECT_EQ(dlsym(library, "_ZN6corvel11activeClockEv"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN6corvel16createSerialPortEv"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN6corvel15listSerialPortsEv"), nullptr);
    dlclose(library);
}

TEST(CorvelTcLibrary, APortThatCannotBeOpenedIsReportedNotThrown) {
    CorvelTemperatureControlInterface tc("");
    EXPECT_FALSE(tc.connect());
    EXPECT_FALSE(tc.isConnected());
    double temperature = 0;
    EXPECT_FALSE(tc.getTemperature(0, temperature));
}

} // namespace
