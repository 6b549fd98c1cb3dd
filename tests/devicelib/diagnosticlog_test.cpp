// The marker cache lives for the whole process: this executable points
// USERPROFILE at a temporary profile before the first look-up, with the
// transmit marker present, the raw-receive marker absent and a folder named
// like the documentation marker.
#include "devicelib/diagnosticlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

using namespace vx4CommLib;
namespace fs = std::filesystem;

namespace {

class DiagnosticLogs : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The process id keeps parallel runs apart, and
    // remove_all clears what an earlier run with the same id left.
    static void SetUpTestSuite() {
        profile = new fs::path(fs::temp_directory_path() / ("vx4-profile-" + std::to_string(::getpid())));
        fs::remove_all(*profile);
        // Creating the folder that looks like a marker also creates the profile above it, which
        // the file on the next line needs.
        fs::create_directories(*profile / "vx4_DOC.pls");
        std::ofstream(*profile / "vx4_TX.pls").put('\n');
        ::setenv("USERPROFILE", profile->c_str(), 1);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*profile);
        delete profile;
        profile = nullptr;
    }

    // Reads in binary so that bytes come back unchanged. A file that cannot be opened gives an
    // empty string, the same as an empty file.
    static std::string contents(DiagnosticLog_t log) {
        std::ifstream in(DiagnosticLogFile::path(log), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static inline fs::path *profile = nullptr;
};

TEST_F(DiagnosticLogs, MarkersAreRegularFilesLookedUpOnce) {
    EXPECT_TRUE(isLogEnabled(LogTx));
    EXPECT_FALSE(isLogEnabled(LogRxRaw));
    EXPECT_FALSE(isLogEnabled(LogDoc)) << "a folder is no marker";
    // Numbers just outside the categories, below and above, answer false.
    EXPECT_FALSE(isLogEnabled(-1));
    EXPECT_FALSE(isLogEnabled(logCategoriesNum));

    fs::remove(*profile / "vx4_TX.pls");
    std::ofstream(*profile / "vx4_RX_RAW.pls").put('\n');
    EXPECT_TRUE(isLogEnabled(LogTx)) << "deleting a marker takes effect at the next start";
    EXPECT_FALSE(isLogEnabled(LogRxRaw)) << "creating a marker takes effect at the next start";

    // Concurrent first look-ups agree.
    std::ofstream(*profile / "vx4_TEMP.pls").put('\n');
    // This category has not been looked up in this test yet, and its marker exists before the
    // threads start, so each of them must add 1.
    std::vector<std::thread> threads;
    std::atomic<int> enabled{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { enabled += isLogEnabled(LogTemp) ? 1 : 0; });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(enabled, 4);
}

TEST_F(DiagnosticLogs, ProfileFolderFallsBackToHome) {
    // Copied into a string at once, because the pointer getenv returns need not survive the
    // changes to the environment below.
    const std::string saved = std::getenv("USERPROFILE");
    const char *home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", "/home/somebody", 1);
    // The folder is read from the environment at each call, unlike the markers, and it need not
    // exist.
    EXPECT_EQ(profileFolder(), "/home/somebody");
    ::unsetenv("HOME");
    EXPECT_EQ(profileFolder(), "");
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("USERPROFILE", saved.c_str(), 1);
    EXPECT_EQ(profileFolder(), saved);
}

TEST_F(DiagnosticLogs, OnlyEnabledLogsAreCreated) {
    DiagnosticLogFile transmit(DiagnosticLog_t::Transmit);
    DiagnosticLogFile rawReceive(DiagnosticLog_t::RawReceive);
    // The marker test may already have deleted this log's marker and created the raw-receive one.
    // The expectations hold all the same, because the first look-up decides.
    transmit.openIfEnabled();
    rawReceive.openIfEnabled();
    EXPECT_TRUE(transmit.isOpen());
    EXPECT_FALSE(rawReceive.isOpen());
    EXPECT_TRUE(fs::exists(*profile / "vx4CommLib_tx.txt"));
    // open() does not ask for a marker, so this relies on the tests that open the raw-receive log
    // directly running later.
    EXPECT_FALSE(fs::exists(*profile / "vx4CommLib_rxRaw.txt"));
    rawReceive.writeRaw(reinterpret_cast<const uint8_t *>("x"), 1); // not held: nothing, no crash
}

TEST_F(DiagnosticLogs, TransmitRecordsAreByteExact) {
    const uint8_t three[] = {0x80, 0x20, 0x03};
    uint8_t seventeen[17];
    for (uint8_t i = 0; i < 17; ++i) {
        // The last value wraps: 0xF0 + 16 is 0x100, stored as 0x00. It shows up as entry 016:00
        // below.
        seventeen[i] = static_cast<uint8_t>(0xF0 + i);
    }
    DiagnosticLogFile log(DiagnosticLog_t::Transmit);
    log.open();
    ASSERT_TRUE(log.isOpen());
    log.writeTransmitRecord(three, 3, 3, 3);
    log.writeTransmitRecord(seventeen, 16, 16, 16);
    // Seventeen bytes spill one entry onto a second line, while exactly sixteen leave no empty
    // line behind. The 9 appears in the header only and does not limit the entries.
    log.writeTransmitRecord(seventeen, 17, 17, 9);
    log.writeDemoTransmitRecord(three, 2);
    log.close();
    const std::string sixteenEntries = "000:f0 001:f1 002:f2 003:f3 004:f4 005:f5 006:f6 007:f7 "
                                       "008:f8 009:f9 010:fa 011:fb 012:fc 013:fd 014:fe 015:ff \n";
    EXPECT_EQ(contents(DiagnosticLog_t::Transmit), "\n3 3 3\n000:80 001:20 002:03 \n"
                                                   "\n16 16 16\n" +
                                                       sixteenEntries + "\n" + "\n17 17 9\n" + sixteenEntries +
                                                       "016:00 \n"
                                                       "\n2 2\n000:80 001:20 \n");
}

TEST_F(DiagnosticLogs, OneFilePerProcessSharedByItsHolders) {
    const uint8_t a[] = {0xAA};
    const uint8_t b[] = {0xBB};
    DiagnosticLogFile first(DiagnosticLog_t::RawReceive);
    DiagnosticLogFile second(DiagnosticLog_t::RawReceive);
    first.open();
    first.writeRaw(a, 1);
    second.open(); // must not empty what the first holder wrote
    second.writeRaw(b, 1);
    // If this took another reference, the two closes below would leave the file open. The later
    // open would then not empty it, and the last check would find AA BB AA BB instead of BB.
    first.open(); // already held: no second reference
    first.close();
    second.writeRaw(a, 1);
    // The second holder still has the file open here, so written bytes must reach the disk without
    // waiting for close.
    EXPECT_EQ(contents(DiagnosticLog_t::RawReceive), "\xAA\xBB\xAA");
    second.close();
    second.writeRaw(b, 1);
    EXPECT_EQ(contents(DiagnosticLog_t::RawReceive), "\xAA\xBB\xAA");

    first.open(); // the next connection starts an empty file
    first.writeRaw(b, 1);
    first.close();
    EXPECT_EQ(contents(DiagnosticLog_t::RawReceive), "\xBB");
}

TEST_F(DiagnosticLogs, AFileThatCannotBeOpenedIsSkippedSilently) {
    const std::string saved = std::getenv("USERPROFILE");
    ::setenv("USERPROFILE", (*profile / "missing" / "folder").c_str(), 1);
    DiagnosticLogFile log(DiagnosticLog_t::Transmit);
    log.open();
    EXPECT_FALSE(log.isOpen());
    const uint8_t byte = 1;
    log.writeTransmitRecord(&byte, 1, 1, 1);
    log.close();
    ::setenv("USERPROFILE", saved.c_str(), 1);
}

} // namespace
