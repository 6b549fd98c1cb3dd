#ifndef VX4_PLATFORM_ABF_ABF_H
#define VX4_PLATFORM_ABF_ABF_H

#include "platform/abf/abfrecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes one ABF version 2 file section by section. The caller fills the
// public records, lays the sections out in 512-byte blocks through the section
// map of `fileInfo`, and calls the Write operations; ABF turns the records
// into bytes at the positions the map gives.
//
// Results: operations return 1 on success and 0 on failure (Open: 1 when the
// file was created). Every write is checked. A write that fails, or that the
// layout forbids (a section in block 0, over another section or over the
// data), marks the file as damaged: Close then answers 0 as well. Data given
// to WriteRawData is buffered; a failure to store it is reported by the
// WriteRawData call that flushes the buffer, or by Close, and no more data is
// taken once the file is damaged.
//
// Counts follow the bytes that reached the file. When storing data fails,
// the data section's entry count falls back to the whole rows of all
// channels that are in the file (bytes of a partly stored row or value are
// not counted); a section whose write failed is dropped from the section
// map. Writing the file information and the protocol afterwards (they lie
// in blocks the file already holds) leaves a file that readers open, with
// the data recorded up to the failure.
//
// Not synchronised: callers that share one object between threads serialise
// every call and every access to the records themselves.
class ABF {
public:
    ABF();
    virtual ~ABF(); // closes the file if it is still open (without reporting)
    ABF(const ABF &) = delete;
    ABF &operator=(const ABF &) = delete;

    // Creates (or truncates) the file. `reserved` is accepted for the
    // callers' interface and not used. Fails when a file is already open.
    int Open(const std::string &path, int reserved);
    // Flushes the data, pads the file to whole blocks and closes it. Answers
    // 0 when anything written to this file failed.
    int Close();
    bool IsOpen() const { return fd_ >= 0; }

    int InitFileInfo();            // fileInfo := defaults, start date/time := now
    int InitStrings();             // empties the string table
    int InitProtocolSection();     // protocol := defaults
    int InitADCSection(int index); // 0..15: defaults, nADCNum = index; else 0
    int InitDACSection(int index); // 0..7: defaults, nDACNum = index; else 0
    int InitStatsRegionSection();
    int InitScopeSection();

    // Appends a string (1-based index = GetStringNumber() afterwards). An
    // empty text or null is stored as a single blank: an empty string breaks
    // some readers, and the string must still take its index.
    int PutString(const char *text);
    int GetStringNumber() const;
    // Bytes of the strings section: its header and every string with its NUL.
    int GetStringsTotLen() const;

    // Each writes its section at the block the section map gives, with as
    // many entries as the map states. The entry size in the map must be the
    // record's size (the strings section: GetStringsTotLen() bytes and
    // GetStringNumber() entries).
    int WriteADCInfo();
    int WriteDACInfo();
    int WriteStatsRegion();
    int WriteStrings();
    int WriteScopeInfo();
    int WriteSynchData();
    int WriteTagsInfo();
    int WriteProtocolInfo();
    // Block 0. Fills what the caller left open: the data format from the data
    // entry size; for gap-free files without a sweep size, one sweep of the
    // whole recording (stfio needs one). For fixed-length sweeps it counts in
    // uActualEpisodes only the sweeps the data holds whole: readers that cut
    // by the sweep size would otherwise read past the data (a shorter last
    // sweep stays in the synch table). Buffered data is stored first, so the
    // counts are those of the file. WriteProtocolInfo does the same.
    int WriteFileInfo();

    // Appends `count` values of `bytesPerValue` bytes (the data section's
    // entry size, 2 or 4) after those already written, starting at the data
    // section's block, and adds them to its entry count.
    int WriteRawData(const void *data, int bytesPerValue, int count);
    // Stores the buffered data now, so that the data section's entry count
    // is final before the sections behind the data are placed. Answers 0
    // when storing failed, now or before (the count then holds what
    // reached the file).
    int FlushData();
    // Keeps only the first `entries` values of the data (whole rows of all
    // channels): the count drops to them and the file is cut behind them, so
    // no new space is needed. Buffered data is dropped first when it lies
    // beyond the cut. Fails when the file is not open or the cut would keep
    // more than the data holds.
    int CutData(std::int64_t entries);
    // The error number of the first write that failed (0: none failed).
    int LastError() const { return lastError_; }

    // The records.
    AbfFileInfo_t fileInfo;
    AbfProtocolInfo_t protocol;
    std::array<AbfAdcInfo_t, abfAdcCount> adc;
    std::array<AbfDacInfo_t, abfDacCount> dac;
    AbfStatsRegionInfo_t statsRegion;
    AbfScopeConfig_t scope;
    std::vector<AbfTag_t> tags;    // entry i is tag i
    std::vector<AbfSynch_t> synch; // entry i is sweep i

    // Entry `index` of the tag or synch table, which grows to hold it.
    AbfTag_t &tagAt(std::size_t index);
    AbfSynch_t &synchAt(std::size_t index);

protected:
    // Writes up to `size` bytes at `offset`, as pwrite(2) does: the bytes
    // written, or -1 with errno set. The one place bytes go to the file.
    virtual long writeSome(int fd, const void *bytes, std::size_t size, std::uint64_t offset);
    // Sets the file's length to `size` bytes, as ftruncate(2) does: 0, or -1
    // with errno set. The one place a file is cut or extended.
    virtual int resizeFile(int fd, std::uint64_t size);

private:
    // Sections that occupy a place in the file, for the overlap checks.
    enum Region_t {
        FileInfoRegion,
        ProtocolRegion,
        AdcRegion,
        DacRegion,
        StatsRegionRegion,
        StringsRegion,
        ScopeRegion,
        SynchRegion,
        TagRegion,
        RegionCount
    };
    struct Span_t {
        std::uint64_t begin = 0;
        std::uint64_t end = 0; // empty when begin == end
    };

    int writeSection(Region_t region, AbfSection_t &section, std::uint32_t entryBytes,
                     const std::vector<std::uint8_t> &bytes);
    // Writes the first entries of a record table as its section describes
    // them (defined where the record encoders are).
    template <typename Record, typename Encoder>
    int writeTable(Region_t region, AbfSection_t &section, std::uint32_t entryBytes, const Record *records,
                   std::size_t available, Encoder encode);
    bool claim(Region_t region, Span_t span);
    bool overlapsOthers(Region_t region, Span_t span) const;
    std::uint64_t dataLimit() const;
    // False when not every byte was written; `written` then tells how many
    // were.
    bool writeAt(std::uint64_t offset, const void *bytes, std::size_t size, std::size_t *written = nullptr);
    bool storeData(const void *bytes, std::size_t size);
    bool flushData();
    int fail();
    void completeHeader();
    void closeFile();

    int fd_ = -1;
    bool damaged_ = false;
    std::vector<std::string> strings_;
    std::array<Span_t, RegionCount> regions_{};

    // Data: the first block is fixed by the first WriteRawData.
    bool dataStarted_ = false;
    std::uint64_t dataBegin_ = 0;
    std::uint64_t dataStored_ = 0; // bytes already in the file
    std::vector<std::uint8_t> dataBuffer_;
    std::size_t dataPending_ = 0; // bytes waiting in dataBuffer_
    std::uint64_t fileEnd_ = 0;
    std::int32_t chosenSweepValues_ = -1; // gap-free sweep size set by completeHeader
    int lastError_ = 0;
};

#endif
