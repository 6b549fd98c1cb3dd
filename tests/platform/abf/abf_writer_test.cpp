// The ABF writer's own guarantees: the bytes readers depend on, refused
// layouts, failed writes reported, no handle left open.
#include "platform/abf/abf.h"
#include "tests/platform/abf/fulldiskabf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <signal.h>
#include <stdlib.h> // mkdtemp
#include <sys/resource.h>
#include <unistd.h>

namespace {

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/vx4_abf_XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T> T at(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

int openDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// A small but complete layout: protocol in block 1, one ADC in 2, the DACs
// in 3-6, the strings in 7, the data from block 8 on.
constexpr std::uint32_t dataBlock = 8;

bool layOut(ABF &abf, int channels = 1) {
    abf.InitFileInfo();
    abf.InitStrings();
    abf.InitProtocolSection();
    for (int i = 0; i < channels; ++i) {
        abf.InitADCSection(i);
    }
    abf.PutString("Vexa4");
    abf.fileInfo.uCreatorNameIndex = 1;
    abf.PutString("I0");
    abf.adc[0].lADCChannelNameIndex = abf.GetStringNumber();
    abf.PutString("pA");
    abf.adc[0].lADCUnitsIndex = abf.GetStringNumber();
    abf.fileInfo.ProtocolSection = {1, abfProtocolBytes, 1};
    abf.fileInfo.ADCSection = {2, abfAdcBytes, channels};
    abf.fileInfo.DACSection = {3, abfDacBytes, abfDacCount};
    abf.fileInfo.StringsSection = {7, static_cast<std::uint32_t>(abf.GetStringsTotLen()), abf.GetStringNumber()};
    abf.fileInfo.DataSection = {dataBlock, 2, 0};
    return abf.WriteADCInfo() == 1 && abf.WriteDACInfo() == 1 && abf.WriteStrings() == 1;
}

bool finish(ABF &abf) {
    return abf.WriteFileInfo() == 1 && abf.WriteProtocolInfo() == 1;
}

TEST(AbfWriter, WritesTheHeaderStringsAndDataReadersRelyOn) {
    TempDir dir;
    const std::string path = dir.file("a.abf");
    ABF abf;
    ASSERT_EQ(abf.Open(path, 50), 1);
    ASSERT_TRUE(layOut(abf));
    // An empty string must still take its index, or every later index is off.
    ASSERT_EQ(abf.PutString(""), 1);
    ASSERT_EQ(abf.PutString(nullptr), 1);
    ASSERT_EQ(abf.PutString("mV"), 1);
    EXPECT_EQ(abf.GetStringNumber(), 6);
    EXPECT_EQ(abf.GetStringsTotLen(), 44 + 6 + 3 + 3 + 2 + 2 + 3);
    abf.fileInfo.StringsSection = {7, static_cast<std::uint32_t>(abf.GetStringsTotLen()), abf.GetStringNumber()};
    ASSERT_EQ(abf.WriteStrings(), 1);
    ASSERT_TRUE(finish(abf)); // a header written early must not freeze the sweep size

    // Small writes that fill the buffer, one larger than the buffer, small again.
    std::vector<std::int16_t> expected;
    const auto put = [&](int count) {
        std::vector<std::int16_t> values(static_cast<std::size_t>(count));
        for (auto &v : values) {
            v = static_cast<std::int16_t>(expected.size() * 7 + 3);
            expected.push_back(v);
        }
        return abf.WriteRawData(values.data(), 2, count);
    };
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(put(1001), 1);
    }
    ASSERT_EQ(put(70000), 1);
    ASSERT_EQ(put(5), 1);
    ASSERT_EQ(put(0), 1);
    EXPECT_EQ(abf.fileInfo.DataSection.llNumEntries, static_cast<std::int64_t>(expected.size()));
    ASSERT_TRUE(finish(abf));
    ASSERT_EQ(abf.Close(), 1);

    const std::vector<std::uint8_t> bytes = readFile(path);
    EXPECT_EQ(bytes.size() % abfBlockSize, 0u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ABF2");
    EXPECT_EQ(at<std::uint32_t>(bytes, 8), 512u);
    EXPECT_GE(at<std::uint32_t>(bytes, 16) / 10000, 2024u) << "a real start date";
    EXPECT_EQ(at<std::uint32_t>(bytes, 108 + 4), abfDacBytes);

    const std::size_t strings = 7 * abfBlockSize;
    EXPECT_EQ(std::string(bytes.begin() + strings, bytes.begin() + strings + 4), "SSCH");
    EXPECT_EQ(at<std::uint32_t>(bytes, strings + 8), 6u);
    const std::string table(bytes.begin() + strings + 44, bytes.begin() + strings + abf.GetStringsTotLen());
    EXPECT_EQ(table, std::string("Vexa4\0I0\0pA\0 \0 \0mV\0", 19));

    // Gap-free: stfio needs a sweep size; one sweep holds the whole recording.
    EXPECT_EQ(at<std::int32_t>(bytes, abfBlockSize + 22), static_cast<std::int32_t>(expected.size()));

    const std::size_t data = dataBlock * abfBlockSize;
    ASSERT_GE(bytes.size(), data + expected.size() * 2);
    std::vector<std::int16_t> stored(expected.size());
    std::memcpy(stored.data(), bytes.data() + data, stored.size() * 2);
    EXPECT_EQ(stored, expected);
}

TEST(AbfWriter, CutsTagCommentsWithoutSplittingACharacter) {
    const std::string a56(56, 'a');
    const std::string smiley = "\xF0\x9F\x98\x80";
    struct Cut_t {
        const char *name;
        std::string text;
        std::string kept;
    } cuts[] = {
        {"short text", "tag", "tag"},
        {"exactly 56 bytes", a56, a56},
        {"80 bytes of ASCII", std::string(80, 'b'), std::string(56, 'b')},
        {"two-byte character across the end", std::string(55, 'a') + "\xC3\xA9", std::string(55, 'a')},
        {"three-byte character across the end", std::string(54, 'a') + "\xE2\x82\xAC", std::string(54, 'a')},
        {"four-byte character across the end", std::string(53, 'a') + smiley + "z", std::string(53, 'a')},
        {"four-byte character ending at 56", std::string(52, 'a') + smiley + "z", std::string(52, 'a') + smiley},
        {"stray continuation bytes", std::string(50, 'a') + std::string(10, '\x80'),
         std::string(50, 'a') + std::string(6, '\x80')},
    };
    for (const Cut_t &c : cuts) {
        SCOPED_TRACE(c.name);
        AbfTag_t tag;
        tag.setComment(c.text);
        EXPECT_EQ(tag.sComment, c.kept);
    }
}

// Each case lays out a valid file, then breaks one thing; the operation that
// meets it answers 0 and the file is reported as damaged at Close.
TEST(AbfWriter, RefusesALayoutThatWouldCorruptTheFile) {
    const std::vector<std::int16_t> block(600, 1); // 1200 bytes: more than two blocks
    struct Refusal_t {
        const char *name;
        std::function<int(ABF &)> act;
        int closeResult = 0; // a refused Init writes nothing: the file stays whole
    } refusals[] = {
        {"a section in block 0",
         [](ABF &abf) {
             abf.fileInfo.ADCSection.uBlockIndex = 0;
             return abf.WriteADCInfo();
         }},
        {"a DAC entry size other than 256",
         [](ABF &abf) {
             abf.fileInfo.DACSection.uBytes = 255;
             return abf.WriteDACInfo();
         }},
        {"more sweeps than the synch table holds",
         [](ABF &abf) {
             abf.synchAt(1) = {100, 200};
             abf.fileInfo.SynchArraySection = {30, abfSynchBytes, 3};
             return abf.WriteSynchData();
         }},
        {"tags over the strings",
         [](ABF &abf) {
             abf.tagAt(0).setComment("x");
             abf.fileInfo.TagSection = {7, abfTagBytes, 1};
             return abf.WriteTagsInfo();
         }},
        {"a strings count that differs from the table",
         [](ABF &abf) {
             abf.PutString("late");
             return abf.WriteStrings();
         }},
        {"data running into a section after it",
         [&block](ABF &abf) {
             abf.synchAt(0) = {0, 2};
             abf.fileInfo.SynchArraySection = {dataBlock + 2, abfSynchBytes, 1};
             if (abf.WriteSynchData() != 1) {
                 return -1;
             }
             return abf.WriteRawData(block.data(), 2, static_cast<int>(block.size()));
         }},
        {"a section over data already written",
         [&block](ABF &abf) {
             if (abf.WriteRawData(block.data(), 2, static_cast<int>(block.size())) != 1) {
                 return -1;
             }
             abf.synchAt(0) = {0, 2};
             abf.fileInfo.SynchArraySection = {dataBlock + 1, abfSynchBytes, 1};
             return abf.WriteSynchData();
         }},
        {"values of another size than the data entries",
         [&block](ABF &abf) { return abf.WriteRawData(block.data(), 4, 10); }},
        {"an ADC index beyond the records", [](ABF &abf) { return abf.InitADCSection(abfAdcCount); }, 1},
    };
    TempDir dir;
    for (const Refusal_t &r : refusals) {
        SCOPED_TRACE(r.name);
        ABF abf;
        ASSERT_EQ(abf.Open(dir.file("r.abf"), 50), 1);
        ASSERT_TRUE(layOut(abf));
        EXPECT_EQ(r.act(abf), 0);
        finish(abf);
        EXPECT_EQ(abf.Close(), r.closeResult);
    }
}

TEST(AbfWriter, AFullDiskIsReportedByTheWriteThatMeetsItAndByClose) {
    const std::vector<std::int16_t> large(40000, 7); // more than the data buffer
    const std::vector<std::int16_t> small(100, 7);
    struct Case_t {
        const char *name;
        std::function<int(ABF &)> act;
        int expected;
    } cases[] = {
        {"a header section", [](ABF &abf) { return abf.WriteADCInfo(); }, 0},
        {"data beyond the buffer", [&large](ABF &abf) { return abf.WriteRawData(large.data(), 2, 40000); }, 0},
        {"data still buffered", [&small](ABF &abf) { return abf.WriteRawData(small.data(), 2, 100); }, 1},
        {"the file information", [](ABF &abf) { return abf.WriteFileInfo(); }, 0},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        ABF abf;
        ASSERT_EQ(abf.Open("/dev/full", 50), 1);
        abf.fileInfo.ADCSection = {2, abfAdcBytes, 1};
        abf.fileInfo.DataSection = {dataBlock, 2, 0};
        EXPECT_EQ(c.act(abf), c.expected);
        EXPECT_EQ(abf.Close(), 0);
    }
}

// Runs in a child process under a file-size limit that cuts the data off
// part-way; exits 0 when the failing WriteRawData answered 0, no later one
// succeeded, and Close answered 0.
[[noreturn]] void writePastFileSizeLimit(const std::string &path) {
    signal(SIGXFSZ, SIG_IGN); // report EFBIG instead of killing the process
    const rlimit limit{200 * 1024, 200 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(10);
    }
    ABF abf;
    if (abf.Open(path, 50) != 1 || !layOut(abf)) {
        _exit(11);
    }
    const std::vector<std::int16_t> block(4096, 3);
    int firstFailure = -1;
    for (int i = 0; i < 64; ++i) { // 512 KiB of data
        const int result = abf.WriteRawData(block.data(), 2, static_cast<int>(block.size()));
        if (result != 1 && firstFailure < 0) {
            firstFailure = i;
        }
        if (result == 1 && firstFailure >= 0) {
            _exit(12); // data taken after the failure
        }
    }
    finish(abf);
    if (firstFailure < 0) {
        _exit(13);
    }
    _exit(abf.Close() == 0 ? 0 : 14);
}

TEST(AbfWriter, AFileSizeLimitIsReportedAndNoDataIsTakenAfterIt) {
    TempDir dir;
    EXPECT_EXIT(writePastFileSizeLimit(dir.file("limited.abf")), ::testing::ExitedWithCode(0), "");
}

// The header counts the data that reached the file, in whole rows of both
// channels, and a section that could not be written is not in the map; the
// file information and protocol, rewritten in blocks the file already holds,
// make the file readable up to the failure.
TEST(AbfWriter, AfterAFullDiskTheHeaderCountsWhatIsInTheFile) {
    constexpr std::uint64_t data = dataBlock * abfBlockSize;
    constexpr std::size_t dataMapEntries = 76 + 10 * 16 + 8, tagMapBlock = 76 + 11 * 16,
                          tagMapEntries = tagMapBlock + 8;
    const std::vector<std::int16_t> values(40000, 9); // more than the data buffer
    struct Case_t {
        const char *name;
        std::uint64_t room;   // bytes of data the disk takes
        int written;          // values given to WriteRawData
        int answer;           // of WriteRawData
        std::int64_t counted; // values in the header
        bool tagged;          // the tag section reached the file
    } cases[] = {
        {"a write past the buffer cut inside a value", 1001, 40000, 0, 500, false},
        {"a write past the buffer cut between the values of a row", 1002, 40000, 0, 500, false},
        {"a write past the buffer cut at a row's end", 1004, 40000, 0, 502, false},
        {"buffered data cut when the header is written", 1500, 1000, 1, 750, false},
        {"no room left at the file's first data byte", 0, 1000, 1, 0, false},
        {"the data whole, no room for the tags behind it", 2000, 1000, 1, 1000, false},
        {"room for everything", 100000, 1000, 1, 1000, true},
    };
    for (const Case_t &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("full.abf");
        {
            FullDiskAbf abf(c.room);
            ASSERT_EQ(abf.Open(path, 50), 1);
            ASSERT_TRUE(layOut(abf, 2));
            EXPECT_EQ(abf.WriteRawData(values.data(), 2, c.written), c.answer);
            const bool stored = abf.FlushData() == 1;
            EXPECT_EQ(stored, c.counted == c.written);
            abf.tagAt(0).setComment("tag");
            const auto end = static_cast<std::uint32_t>((data + 2 * c.counted) / abfBlockSize + 1);
            abf.fileInfo.TagSection = {end, abfTagBytes, 1};
            EXPECT_EQ(abf.WriteTagsInfo(), c.tagged ? 1 : 0);
            // The cause of the first failure is kept for the user.
            EXPECT_EQ(abf.LastError(), c.tagged ? 0 : ENOSPC);
            EXPECT_TRUE(finish(abf)) << "the header's blocks are already in the file";
            EXPECT_EQ(abf.Close(), c.tagged ? 1 : 0);
        }
        const std::vector<std::uint8_t> bytes = readFile(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ABF2");
        EXPECT_EQ(at<std::int64_t>(bytes, dataMapEntries), c.counted);
        EXPECT_GE(bytes.size(), data + 2 * c.counted);
        EXPECT_EQ(at<std::int64_t>(bytes, tagMapEntries), c.tagged ? 1 : 0);
        EXPECT_EQ(at<std::uint32_t>(bytes, tagMapBlock) != 0, c.tagged);
        // Gap-free: the one sweep covers the counted data, no more.
        EXPECT_EQ(at<std::int32_t>(bytes, abfBlockSize + 22), std::max<std::int64_t>(c.counted, 2));
    }
}

// Cutting the data keeps its first values, counted in the header, and
// shortens the file behind them (buffered values beyond the cut are never
// stored); sections placed behind the new end then fit. A cut beyond the
// data is refused and changes nothing.
TEST(AbfWriter, CutDataKeepsTheFirstValuesAndShortensTheFile) {
    constexpr std::uint64_t data = dataBlock * abfBlockSize;
    constexpr std::size_t dataMapEntries = 76 + 10 * 16 + 8;
    std::vector<std::int16_t> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>(i % 30000);
    }
    const struct {
        const char *name;
        int written;
        std::int64_t cut;
        int answer;
        std::int64_t counted;
    } cases[] = {
        {"within buffered data", 1000, 600, 1, 600},
        {"within stored data", 40000, 1000, 1, 1000},
        {"to nothing", 40000, 0, 1, 0},
        {"at the end", 1000, 1000, 1, 1000},
        {"beyond the data", 1000, 1002, 0, 1000},
        {"a negative count", 1000, -2, 0, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("cut.abf");
        {
            ABF abf;
            ASSERT_EQ(abf.Open(path, 50), 1);
            ASSERT_TRUE(layOut(abf, 2));
            ASSERT_EQ(abf.WriteRawData(values.data(), 2, c.written), 1);
            EXPECT_EQ(abf.CutData(c.cut), c.answer);
            ASSERT_EQ(abf.FlushData(), 1);
            abf.tagAt(0).setComment("tag");
            const auto end = static_cast<std::uint32_t>((data + 2 * c.counted + abfBlockSize - 1) / abfBlockSize);
            abf.fileInfo.TagSection = {end, abfTagBytes, 1};
            EXPECT_EQ(abf.WriteTagsInfo(), 1);
            EXPECT_TRUE(finish(abf));
            EXPECT_EQ(abf.Close(), 1);
        }
        const std::vector<std::uint8_t> bytes = readFile(path);
        EXPECT_EQ(at<std::int64_t>(bytes, dataMapEntries), c.counted);
        const std::uint64_t tagEnd = (data + 2 * c.counted + abfBlockSize - 1) / abfBlockSize * abfBlockSize + 512;
        EXPECT_EQ(bytes.size(), tagEnd) << "the file ends with the tag block behind the kept data";
        for (std::int64_t i = 0; i < c.counted; i += 97) {
            EXPECT_EQ(at<std::int16_t>(bytes, data + 2 * static_cast<std::size_t>(i)),
                      values[static_cast<std::size_t>(i)])
                << "value " << i;
        }
    }
}

TEST(AbfWriter, LeavesNoDescriptorOpenOnAnyPath) {
    TempDir dir;
    const int before = openDescriptors();
    const std::vector<std::int16_t> values(10, 5);
    {
        ABF missing;
        EXPECT_EQ(missing.Open(dir.file("no/such/folder.abf"), 50), 0);
        EXPECT_EQ(missing.Close(), 0);
        EXPECT_EQ(missing.WriteFileInfo(), 0);
        EXPECT_EQ(missing.WriteRawData(values.data(), 2, 10), 0);
    }
    {
        ABF twice;
        ASSERT_EQ(twice.Open(dir.file("a.abf"), 50), 1);
        EXPECT_EQ(twice.Open(dir.file("b.abf"), 50), 0);
        EXPECT_EQ(twice.Close(), 1);
        EXPECT_EQ(twice.Close(), 0);
        EXPECT_EQ(twice.WriteADCInfo(), 0);
    }
    {
        // Deleted while open, as the recording writer does on its error
        // paths: the handle is closed and the data written so far kept.
        ABF dropped;
        ASSERT_EQ(dropped.Open(dir.file("c.abf"), 50), 1);
        ASSERT_TRUE(layOut(dropped));
        ASSERT_EQ(dropped.WriteRawData(values.data(), 2, 10), 1);
    }
    EXPECT_EQ(openDescriptors(), before);
    const std::vector<std::uint8_t> kept = readFile(dir.file("c.abf"));
    EXPECT_EQ(kept.size(), dataBlock * abfBlockSize + 20);
}

} // namespace
