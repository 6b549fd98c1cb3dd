// The libftdi back end's listing on a bus of our own: chips whose strings it
// reads are listed per interface; a chip whose open is refused as it is
// without the USB permission is reported as found but not accessible, and
// listed once the permission arrives; any other failure hides the chip.
#include "platform/ftdi/libftdidriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ftdi;

namespace {

constexpr int usbErrorNoDevice = -4; // libusb: the chip went away meanwhile

struct BusChip_t {
    UsbChip_t chip;
    std::string serial;
    int openResult; // what opening it gives: 0 or a libusb error code
};

// A bus whose chips and open results the test sets; the driver owns it, the
// test keeps a pointer to change it between listings.
class ScriptedBus final : public UsbBus {
public:
    std::vector<BusChip_t> chips;
    int findResult = 0;

    int findChips(std::vector<UsbChip_t> &found) override {
        found.clear();
        if (findResult != 0) {
            return findResult;
        }
        for (const BusChip_t &c : chips) {
            found.push_back(c.chip);
        }
        return 0;
    }

    int readStrings(size_t index, std::string &serial, std::string &description) override {
        const BusChip_t &c = chips.at(index);
        if (c.openResult != 0) {
            return c.openResult;
        }
        serial = c.serial;
        description = "Amplifier";
        return 0;
    }
};

class LibftdiListingTest : public ::testing::Test {
protected:
    LibftdiListingTest() {
        auto owned = std::make_unique<ScriptedBus>();
        bus = owned.get();
        driver = std::make_unique<LibftdiDriver>(std::move(owned));
    }

    std::vector<std::string> listed() {
        uint32_t count = 0;
        EXPECT_EQ(driver->listCount(count), StatusOk);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            EXPECT_EQ(driver->listSerial(i, name), StatusOk);
            names.push_back(name);
        }
        return names;
    }

    std::vector<std::string> inaccessible() {
        std::vector<InaccessibleChip_t> chips;
        EXPECT_EQ(driver->listInaccessible(chips), StatusOk);
        std::vector<std::string> out;
        for (const InaccessibleChip_t &chip : chips) {
            out.push_back(chip.location + " x" + std::to_string(chip.channels));
        }
        return out;
    }

    ScriptedBus *bus = nullptr;
    std::unique_ptr<LibftdiDriver> driver;
};

const UsbChip_t dualChip{0x6010, 0x0700, 1, 7};
const UsbChip_t quadChip{0x6011, 0x0800, 2, 12};
const UsbChip_t singleChip{0x6001, 0x0600, 3, 101};

TEST_F(LibftdiListingTest, ChipsThatMayNotBeOpenedAreReportedApartFromTheListedOnes) {
    struct Case_t {
        const char *name;
        std::vector<BusChip_t> chips;
        std::vector<std::string> listed;
        std::vector<std::string> inaccessible;
    };
    const Case_t cases[] = {
        {"nothing attached", {}, {}, {}},
        {"a readable dual chip", {{dualChip, "FT1", 0}}, {"FT1A", "FT1B"}, {}},
        {"a dual chip without permission", {{dualChip, "FT1", usbErrorAccess}}, {}, {"bus 001 device 007 x2"}},
        {"one of each",
         {{quadChip, "FT2", usbErrorAccess}, {dualChip, "FT1", 0}, {singleChip, "FT3", usbErrorAccess}},
         {"FT1A", "FT1B"},
         {"bus 002 device 012 x4", "bus 003 device 101 x1"}},
        {"a chip gone before its strings were read is neither", {{dualChip, "FT1", usbErrorNoDevice}}, {}, {}},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        bus->chips = c.chips;
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(inaccessible(), c.inaccessible);
    }
}

TEST_F(LibftdiListingTest, TheChipIsListedOnceThePermissionArrives) {
    bus->chips = {{dualChip, "FT1", usbErrorAccess}};
    EXPECT_EQ(listed(), std::vector<std::string>());
    Handle handle = nullptr;
    EXPECT_EQ(driver->openEx("FT1A", OpenBySerialNumber, handle), StatusDeviceNotFound)
        << "a chip that cannot be identified cannot be opened by its serial";

    bus->chips[0].openResult = 0;
    EXPECT_EQ(listed(), (std::vector<std::string>{"FT1A", "FT1B"}));
    EXPECT_EQ(inaccessible(), std::vector<std::string>());
}

TEST_F(LibftdiListingTest, AFailedSearchKeepsTheLastSnapshot) {
    bus->chips = {{dualChip, "FT1", usbErrorAccess}};
    EXPECT_EQ(listed(), std::vector<std::string>());
    bus->findResult = -1;
    uint32_t count = 99;
    EXPECT_EQ(driver->listCount(count), StatusIoError);
    EXPECT_EQ(count, 99u) << "out arguments are written only on success";
    EXPECT_EQ(inaccessible(), std::vector<std::string>{"bus 001 device 007 x2"});
}

} // namespace
