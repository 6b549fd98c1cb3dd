// The dispatcher's diagnostic logs. Markers are looked up once per process,
// so this executable creates both in a temporary profile before its first
// dispatcher starts.
#include "devicelib/diagnosticlog.h"
#include "tests/support/dispatcherfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace vx4test;
namespace fs = std::filesystem;

// Gives the suite a profile directory of its own, with the process id in its name so that parallel
// runs do not share files. Markers and USERPROFILE are set once for the whole suite rather than
// per test, because a change made after the first lookup would go unseen.
class DispatcherLogs : public DispatcherTest {
protected:
    static void SetUpTestSuite() {
        profile = new fs::path(fs::temp_directory_path() / ("vx4-dispatcher-profile-" + std::to_string(::getpid())));
        fs::remove_all(*profile);
        fs::create_directories(*profile);
        // The temporary stream closes at the end of its statement, so the marker is on disk before
        // USERPROFILE points to its directory.
        std::ofstream(*profile / "vx4_TX.pls").put('\n');
        std::ofstream(*profile / "vx4_RX_RAW.pls").put('\n');
        ::setenv("USERPROFILE", profile->c_str(), 1);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*profile);
        delete profile;
        profile = nullptr;
    }

    static std::string contents(DiagnosticLog_t log) {
        std::ifstream in(DiagnosticLogFile::path(log), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static inline fs::path *profile = nullptr;
};

TEST_F(DispatcherLogs, CommandsWrittenAndBytesReadAreLogged) {
    ASSERT_EQ(connectDevice(), Success);
    // Enough packets for one read at once.
    std::vector<uint8_t> streamed;
    for (int p = 0; p < 12; p++) {
        const std::vector<uint8_t> packet = newFramePacket(std::vector<std::vector<int16_t>>(16, {1, 2, 3, 4, 5, 6}));
        streamed.insert(streamed.end(), packet.begin(), packet.end());
    }
    sim.queueReceiveBytes(serial, 'B', streamed);
    ASSERT_TRUE(waitFor([&] { return writes().size() >= 3; }));
    // Disconnect before reading the files: the exact sizes checked below hold only once the
    // session has stopped adding to them.
    ASSERT_EQ(device->disconnect(), Success);

    // The first record: the reset pulse, 16 bytes, all written.
    const std::string first = "\n16 16 16\n"
                              "000:80 001:42 002:00 003:00 004:00 005:00 006:00 007:00 "
                              "008:00 009:00 010:00 011:00 012:00 013:00 014:00 015:40 \n"
                              "\n";
    const std::string transmit = contents(DiagnosticLog_t::Transmit);
    EXPECT_EQ(transmit.substr(0, first.size()), first);
    // A record is 124 characters: a 10-character header, 16 entries of 7 and two line ends. Three
    // commands of 16 bytes therefore give 372.
    EXPECT_EQ(transmit.size(), 3 * first.size());
    EXPECT_EQ(contents(DiagnosticLog_t::RawReceive), std::string(streamed.begin(), streamed.end()));
}

} // namespace
