/*
 * Tests the way from a listed chip to a device object: channels are paired into serials, an EEPROM
 * reader gives a serial's identity (version, subversion, firmware version), a table turns the
 * identity into a type code, and a registry turns the code into a constructor. The detection tests
 * run on a simulated driver that can be told to fail a call, so they need no hardware. The table
 * tests need no driver at all. The registry is shared by the whole process, so the test that
 * replaces and drops constructors registers the families again before it ends.
 */
#include "devicelib/devicedetection.h"
#include "devicelib/deviceidtable.h"
#include "devicelib/devicetyperegistry.h"
#include "devicelib/ftdieeprom56.h"
#include "devicelib/ftdieepromdemo.h"
#include "devicelib/messagedispatcher.h"
#include "tests/support/inaccessiblechipsdriver.h"
#include "tests/support/simdriverfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>

using namespace vx4CommLib;
using ftdi::SimCall_t;

namespace {

using Ids = std::vector<std::string>;

// The fixture supplies sim, the simulated driver the code under test talks to, and device(), which
// describes a chip to add to it.
class Detection : public vx4test::SimDriverTest {};

TEST_F(Detection, PairsChannelsSortsAndListsEachSerialOnce) {
    struct Case_t {
        const char *what;
        std::vector<std::pair<std::string, std::string>> devices; // serial, channel letters
        ErrorCodes_t result;
        Ids ids;
    };
    // The result depends on the number of channels, the list on pairing. Channel A of one serial
    // and B of another are two channels, so detection succeeds with an empty list; one channel
    // alone is ErrorNoDeviceFound. Byte-wise order puts capitals first: 'B' is 0x42, 'a' 0x61, 'b'
    // 0x62.
    const Case_t cases[] = {
        {"two devices, listed out of order",
         {{"SIM00002", "AB"}, {"SIM00001", "AB"}},
         Success,
         {"SIM00001", "SIM00002"}},
        {"three and four channels", {{"QUAD", "ABCD"}, {"TRI", "ABC"}}, Success, {"QUAD", "TRI"}},
        {"byte-wise order", {{"b1", "AB"}, {"a", "AB"}, {"B2", "AB"}}, Success, {"B2", "a", "b1"}},
        {"single channels do not pair", {{"ONE", "A"}, {"TWO", "B"}}, Success, {}},
        {"one channel", {{"ONE", "A"}}, ErrorNoDeviceFound, {}},
        {"nothing", {}, ErrorNoDeviceFound, {}},
    };
    for (const Case_t &c : cases) {
        // Each case gets a driver of its own, so devices do not pile up from case to case. It is
        // declared before the guard that installs it and so outlives that guard.
        ftdi::SimDriver driver;
        vx4test::ScopedDriver installed(driver);
        for (const auto &[serial, channels] : c.devices) {
            driver.addDevice(device(serial, 8, 2, 129, channels));
        }
        // The old entry must go even when the answer is ErrorNoDeviceFound; only a failed count,
        // tested below, keeps the list.
        Ids ids = {"stale"};
        EXPECT_EQ(detectDeviceIdentifiers(ids), c.result) << c.what;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST_F(Detection, SkipsUnlistableChannelsAndKeepsTheListWhenCountingFails) {
    sim.addDevice(device("SIM00001"));
    sim.addDevice(device("SIM00002"));
    // Only channel B of the first device fails to give its serial. Channel A is then left without
    // a partner and the device drops out, while the call still succeeds.
    sim.injectFault({SimCall_t::ListSerial, ftdi::StatusIoError, "SIM00001B", 0, 1, 0});
    Ids ids;
    EXPECT_EQ(detectDeviceIdentifiers(ids), Success);
    EXPECT_EQ(ids, Ids{"SIM00002"}) << "a device seen on one channel only is missing";

    sim.injectFault({SimCall_t::ListCount, ftdi::StatusIoError, "", 0, 1, 0});
    EXPECT_EQ(detectDeviceIdentifiers(ids), ErrorListDeviceFailed);
    EXPECT_EQ(ids, Ids{"SIM00002"});
    // The injected faults are used up by now, so the same call finds both devices again.
    EXPECT_EQ(detectDeviceIdentifiers(ids), Success);
    EXPECT_EQ(ids, (Ids{"SIM00001", "SIM00002"}));
}

TEST_F(Detection, ChipsThatMayNotBeOpenedAreReportedBesideTheDevices) {
    sim.addDevice(device("SIM00001"));
    Ids locations = {"stale"};
    EXPECT_EQ(detectInaccessibleDevices(locations), Success);
    EXPECT_EQ(locations, Ids{}) << "a back end that opens whatever it finds has none";

    // The wrapper adds inaccessible chips on top of sim and passes the rest on, which is why the
    // devices stay visible and a fault injected into sim further down still takes effect.
    vx4test::InaccessibleChipsDriver withChips(sim);
    vx4test::ScopedDriver withChipsInstalled(withChips);
    struct Case_t {
        const char *what;
        std::vector<ftdi::InaccessibleChip_t> chips;
        Ids locations;
    };
    // Each chip is a location with its number of channels. Unlike the serials, locations are not
    // sorted: bus 002 stays ahead of bus 001 when the driver names it first.
    const Case_t cases[] = {
        {"none", {}, {}},
        {"a dual chip", {{"bus 001 device 007", 2}}, {"bus 001 device 007"}},
        {"in the driver's order",
         {{"bus 002 device 003", 4}, {"bus 001 device 007", 2}},
         {"bus 002 device 003", "bus 001 device 007"}},
        {"a single-channel chip cannot be a device",
         {{"bus 001 device 009", 1}, {"bus 001 device 007", 2}},
         {"bus 001 device 007"}},
    };
    for (const Case_t &c : cases) {
        withChips.setInaccessible(c.chips);
        locations = {"stale"};
        EXPECT_EQ(detectInaccessibleDevices(locations), Success) << c.what;
        EXPECT_EQ(locations, c.locations) << c.what;
        Ids ids;
        EXPECT_EQ(detectDeviceIdentifiers(ids), Success) << c.what;
        EXPECT_EQ(ids, Ids{"SIM00001"}) << c.what << ": the devices are listed as before";
    }

    sim.injectFault({SimCall_t::ListCount, ftdi::StatusIoError, "", 0, 1, 0});
    EXPECT_EQ(detectInaccessibleDevices(locations), ErrorListDeviceFailed);
    // The entry is what the last case of the loop left behind, so reordering the cases changes the
    // value expected here.
    EXPECT_EQ(locations, Ids{"bus 001 device 007"}) << "a failed count leaves the list as it was";
}

TEST_F(Detection, DemonstrationIdentifierNeedsNoDriver) {
    const std::unique_ptr<FtdiEeprom> demo = createEepromReader("Zoph Demo");
    EXPECT_NE(dynamic_cast<FtdiEepromDemo *>(demo.get()), nullptr);
    EXPECT_EQ(demo->getDeviceTuple(), (DeviceTuple_t{253, 3, 129}));
    EXPECT_EQ(findDeviceType(demo->getDeviceTuple()), 71);
    // This must be checked before the readers below are made, since those go through the driver
    // and may open a device.
    EXPECT_EQ(sim.callCount(SimCall_t::Open), 0u);

    // The match is exact: a different case, a trailing space or a missing letter each give the
    // ordinary reader. No such device exists in sim, so its identity stays at the unread value.
    for (const char *nearMiss : {"Zoph demo", "Zoph Demo ", "Zoph Dem"}) {
        const std::unique_ptr<FtdiEeprom> reader = createEepromReader(nearMiss);
        EXPECT_NE(dynamic_cast<FtdiEeprom56 *>(reader.get()), nullptr) << nearMiss;
        EXPECT_EQ(reader->getDeviceTuple(), FtdiEeprom::unreadTuple) << nearMiss;
    }
    sim.addDevice(device("SIM00001", 254, 21, 129));
    EXPECT_EQ(createEepromReader("SIM00001")->getDeviceTuple(), (DeviceTuple_t{254, 21, 129}));
}

TEST(DeviceIdTable, HoldsEveryIdentityOnceInVersionOrder) {
    std::set<std::tuple<int, int, int>> identities;
    std::set<int> types;
    std::vector<int> versionGroups;
    for (const DeviceTypeEntry_t &row : deviceIdTable) {
        // emplace reports false when the identity is already in the set, which is how a duplicate
        // row shows up.
        EXPECT_TRUE(identities.emplace(row.version, row.subversion, row.fwVersion).second)
            << row.version << "/" << row.subversion << "/" << row.fwVersion << " twice";
        EXPECT_GE(row.type, 0);
        EXPECT_LT(row.type, deviceTypesNum);
        types.insert(row.type);
        // Versions 11 and 12 count as one group, so their rows may be mixed. A group is noted
        // whenever it differs from the previous row's; rows of one group that were split up would
        // therefore appear twice in the list and fail the comparison.
        const int group = row.version == 12 ? 11 : row.version;
        if (versionGroups.empty() || versionGroups.back() != group) {
            versionGroups.push_back(group);
        }
    }
    EXPECT_EQ(versionGroups, (std::vector<int>{9, 8, 4, 3, 11, 6, 254, 253}));
    // The 71 codes in use and the four unused ones make 75, the codes 0 to 74. This agrees with
    // registerDeviceType refusing 75.
    EXPECT_EQ(types.size(), 71u);
    for (int unused : {65, 72, 73, 74}) {
        EXPECT_EQ(types.count(unused), 0u) << unused;
    }
    const DeviceTypeEntry_t &last = deviceIdTable.back();
    EXPECT_EQ(std::make_tuple(last.version, last.subversion, last.fwVersion, last.type),
              std::make_tuple(253, 3, 129, 71));
}

TEST(DeviceIdTable, MapsIdentitiesToTypeCodes) {
    // Several identities may share a type, as the three that give 12 do. All three numbers must
    // match: {9, 10, 129} is type 12, but {9, 10, 130} is unknown and gives -1.
    const std::pair<DeviceTuple_t, int> cases[] = {
        {{254, 21, 129}, 12}, {{9, 10, 129}, 12},  {{254, 23, 129}, 12}, {{9, 8, 1}, 5},     {{9, 2, 6}, 1},
        {{9, 5, 6}, 2},       {{3, 5, 135}, 44},   {{8, 2, 129}, 27},    {{12, 1, 130}, 46}, {{254, 15, 131}, 58},
        {{255, 255, 0}, -1},  {{253, 1, 129}, -1}, {{253, 2, 129}, -1},  {{9, 10, 130}, -1},
    };
    for (const auto &[tuple, type] : cases) {
        EXPECT_EQ(findDeviceType(tuple), type) << tuple.version << "/" << tuple.subversion << "/" << tuple.fwVersion;
    }
}

TEST(DeviceTypeRegistry, KnowsEveryBuiltFamilyWithoutACall) {
    // Nothing in this process registered a family: the registry did so
    // itself on first use. One identity per family, and the demonstration
    // device's.
    for (const DeviceTuple_t tuple :
         {DeviceTuple_t{4, 3, 129}, DeviceTuple_t{9, 10, 129}, DeviceTuple_t{8, 2, 129}, DeviceTuple_t{3, 5, 135},
          DeviceTuple_t{3, 4, 130}, DeviceTuple_t{6, 12, 1}, DeviceTuple_t{253, 3, 129}}) {
        DeviceConstructor_t constructor;
        EXPECT_EQ(findDeviceConstructor(tuple, constructor), Success)
            << tuple.version << "/" << tuple.subversion << "/" << tuple.fwVersion;
        // ASSERT, because the next line calls the constructor and an empty one cannot be called.
        ASSERT_TRUE(constructor);
        // The constructor returns a plain pointer that the caller owns; the unique_ptr deletes the
        // device at the end of each pass.
        const std::unique_ptr<MessageDispatcher> device(constructor("SIM00001"));
        EXPECT_NE(device, nullptr);
    }
    // Registering the families again changes nothing that was built in.
    const DeviceConstructor_t before = deviceConstructor(44);
    registerDeviceFamilies();
    EXPECT_TRUE(deviceConstructor(44));
    EXPECT_TRUE(before);
}

TEST(DeviceTypeRegistry, ConstructorsComeFromRegistrationOnly) {
    int built = 0;
    // This takes the place of the constructor for type 12. The lambda refers to the local counter,
    // so it must be out of the registry before the test returns.
    ASSERT_TRUE(registerDeviceType(12, [&](std::string id) {
        EXPECT_EQ(id, "SIM00001");
        ++built;
        return static_cast<MessageDispatcher *>(nullptr);
    }));
    EXPECT_FALSE(registerDeviceType(75, [](std::string) { return static_cast<MessageDispatcher *>(nullptr); }));
    EXPECT_FALSE(registerDeviceType(-1, [](std::string) { return static_cast<MessageDispatcher *>(nullptr); }));
    EXPECT_FALSE(registerDeviceType(3, nullptr));

    // Two identities of type 12 reach the same constructor, hence two builds. It returns null, so
    // there is nothing to delete.
    for (const DeviceTuple_t tuple : {DeviceTuple_t{9, 10, 129}, DeviceTuple_t{254, 21, 129}}) {
        DeviceConstructor_t constructor;
        int type = -2;
        ASSERT_EQ(findDeviceConstructor(tuple, constructor, &type), Success);
        EXPECT_EQ(type, 12);
        constructor("SIM00001");
    }
    EXPECT_EQ(built, 2);

    // A constructor that is not empty, so that a failed look-up which cleared the output would be
    // noticed.
    DeviceConstructor_t untouched = [](std::string) { return static_cast<MessageDispatcher *>(nullptr); };
    int type = -2;
    unregisterDeviceType(27);
    EXPECT_EQ(findDeviceConstructor({8, 2, 129}, untouched, &type), ErrorDeviceTypeNotRecognized)
        << "a known identity whose class was dropped";
    // Both failures give the same error code; the type tells them apart. It is 27 for a known
    // identity without a constructor and -1 for an identity that is not in the table.
    EXPECT_EQ(type, 27);
    EXPECT_TRUE(untouched);
    EXPECT_EQ(findDeviceConstructor(FtdiEeprom::unreadTuple, untouched, &type), ErrorDeviceTypeNotRecognized);
    EXPECT_EQ(type, -1);

    unregisterDeviceType(12);
    EXPECT_EQ(findDeviceConstructor({9, 10, 129}, untouched), ErrorDeviceTypeNotRecognized);
    EXPECT_FALSE(deviceConstructor(99));
    // Puts back types 12 and 27 for whatever runs later in this process.
    registerDeviceFamilies();
    EXPECT_EQ(findDeviceConstructor({9, 10, 129}, untouched), Success) << "registered again";
}

} // namespace
