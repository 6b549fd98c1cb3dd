/*
 * Writes one ABF2 recording: an information block at offset 0, sections at the block positions set
 * in fileInfo, and a buffered stream of samples. Callers fill the public records and then call the
 * writers; a table passes through its encoder and writeSection to writeAt, while samples go from
 * WriteRawData through the buffer to storeData. A section or sample block that would overlap
 * another claimed span is refused. A failure sets damaged_, which lasts until the next Open and
 * makes Close return 0. WriteFileInfo has to follow the last change to the section map, because
 * its block carries that map.
 */
#include "platform/abf/abf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

// Records are serialised by copying each field's bytes: the file format is
// little-endian, and so must be the host.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the ABF writer serialises records for little-endian hosts only"
#endif

namespace {

constexpr char fileSignature[4] = {'A', 'B', 'F', '2'};
// Version bytes in file order: build, bugfix, minor, major (2.0.0.0).
constexpr std::uint8_t fileVersion[4] = {0, 0, 0, 2};
constexpr std::uint32_t fileInfoBytes = 512;
constexpr std::size_t sectionMapOffset = 76;
constexpr std::size_t sectionEntryBytes = 16;
constexpr char stringsSignature[4] = {'S', 'S', 'C', 'H'};
constexpr std::uint8_t stringsVersion[4] = {1, 0, 0, 0};
constexpr std::size_t dataBufferBytes = 64 * 1024;
const char *const emptyStringPlaceholder = " ";

// A zero-filled record of fixed size with typed little-endian stores.
class RecordBytes {
public:
    explicit RecordBytes(std::size_t size) : bytes_(size, 0) {}

    // The width in the file is the width of T, so the field types of the record structs are part
    // of the format: widening one would overwrite its neighbour. Copying bytes also allows
    // unaligned offsets.
    template <typename T> void put(std::size_t offset, T value) {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        putBytes(offset, &value, sizeof value);
    }
    void putBytes(std::size_t offset, const void *source, std::size_t size) {
        // A store that does not fit whole is dropped without an error: eight bytes at offset 508
        // of a 512-byte record change nothing. A record size set too small therefore loses fields
        // silently.
        if (offset + size <= bytes_.size() && size > 0) {
            std::memcpy(bytes_.data() + offset, source, size);
        }
    }
    // Text in a fixed field of `width` bytes, cut whole, padded with `pad`.
    void putText(std::size_t offset, const std::string &text, std::size_t width, char pad = '\0') {
        std::string cut = abfCutUtf8(text, width);
        cut.resize(width, pad);
        putBytes(offset, cut.data(), cut.size());
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A table of records written one after another.
template <typename Record, typename Encode>
std::vector<std::uint8_t> encodeTable(const Record *records, std::size_t count, std::size_t recordBytes,
                                      Encode encode) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * recordBytes);
    for (std::size_t i = 0; i < count; ++i) {
        RecordBytes record(recordBytes);
        encode(record, records[i]);
        const std::vector<std::uint8_t> one = record.take();
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// The order is the file's: encodeFileInfo gives entry i the 16 bytes at 76 + 16 * i, so
// StringsSection, at index 9, lands at 220. The 18 entries end at byte 364 of the 512; swapping
// two would send readers to the wrong sections.
constexpr AbfSection_t AbfFileInfo_t::*sectionMap[] = {
    &AbfFileInfo_t::ProtocolSection,   &AbfFileInfo_t::ADCSection,         &AbfFileInfo_t::DACSection,
    &AbfFileInfo_t::EpochSection,      &AbfFileInfo_t::ADCPerDACSection,   &AbfFileInfo_t::EpochPerDACSection,
    &AbfFileInfo_t::UserListSection,   &AbfFileInfo_t::StatsRegionSection, &AbfFileInfo_t::MathSection,
    &AbfFileInfo_t::StringsSection,    &AbfFileInfo_t::DataSection,        &AbfFileInfo_t::TagSection,
    &AbfFileInfo_t::ScopeSection,      &AbfFileInfo_t::DeltaSection,       &AbfFileInfo_t::VoiceTagSection,
    &AbfFileInfo_t::SynchArraySection, &AbfFileInfo_t::AnnotationSection,  &AbfFileInfo_t::StatsSection,
};

std::vector<std::uint8_t> encodeFileInfo(const AbfFileInfo_t &f) {
    RecordBytes r(fileInfoBytes);
    r.putBytes(0, fileSignature, sizeof fileSignature);
    r.putBytes(4, fileVersion, sizeof fileVersion);
    r.put(8, fileInfoBytes);
    r.put(12, f.uActualEpisodes);
    r.put(16, f.uFileStartDate);
    r.put(20, f.uFileStartTimeMS);
    r.put(24, f.uStopwatchTime);
    r.put(28, f.nFileType);
    r.put(30, f.nDataFormat);
    r.put(32, f.nSimultaneousScan);
    r.put(34, f.nCRCEnable);
    r.put(36, f.uFileCRC);
    r.putBytes(40, f.FileGUID.data(), f.FileGUID.size());
    r.put(56, f.uCreatorVersion);
    r.put(60, f.uCreatorNameIndex);
    r.put(64, f.uModifierVersion);
    r.put(68, f.uModifierNameIndex);
    r.put(72, f.uProtocolPathIndex);
    std::size_t offset = sectionMapOffset;
    for (const auto member : sectionMap) {
        const AbfSection_t &s = f.*member;
        r.put(offset, s.uBlockIndex);
        r.put(offset + 4, s.uBytes);
        r.put(offset + 8, s.llNumEntries);
        offset += sectionEntryBytes;
    }
    return r.take();
}

// Gaps between the offsets, such as the stretch between fFirstRunDelayS at 80 and fADCRange at
// 110, stay zero from the record's construction. The offsets are explicit, so reordering these
// lines moves nothing in the file.
void encodeProtocol(RecordBytes &r, const AbfProtocolInfo_t &p) {
    r.put(0, p.nOperationMode);
    r.put(2, p.fADCSequenceInterval);
    r.put(14, p.fSynchTimeUnit);
    r.put(18, p.fSecondsPerRun);
    r.put(22, p.lNumSamplesPerEpisode);
    r.put(26, p.lPreTriggerSamples);
    r.put(30, p.lEpisodesPerRun);
    r.put(34, p.lRunsPerTrial);
    r.put(38, p.lNumberOfTrials);
    r.put(42, p.nAveragingMode);
    r.put(44, p.nUndoRunCount);
    r.put(46, p.nFirstEpisodeInRun);
    r.put(48, p.fTriggerThreshold);
    r.put(52, p.nTriggerSource);
    r.put(54, p.nTriggerAction);
    r.put(56, p.nTriggerPolarity);
    r.put(58, p.fScopeOutputInterval);
    r.put(62, p.fEpisodeStartToStart);
    r.put(66, p.fRunStartToStart);
    r.put(70, p.lAverageCount);
    r.put(74, p.fTrialStartToStart);
    r.put(78, p.nAutoTriggerStrategy);
    r.put(80, p.fFirstRunDelayS);
    r.put(110, p.fADCRange);
    r.put(114, p.fDACRange);
    r.put(118, p.lADCResolution);
    r.put(122, p.lDACResolution);
    r.put(126, p.nExperimentType);
    r.put(132, p.lFileCommentIndex);
    r.put(198, p.nDigitizerADCs);
    r.put(200, p.nDigitizerDACs);
}

void encodeAdc(RecordBytes &r, const AbfAdcInfo_t &a) {
    r.put(0, a.nADCNum);
    r.put(2, a.nTelegraphEnable);
    r.put(4, a.nTelegraphInstrument);
    r.put(6, a.fTelegraphAdditGain);
    r.put(10, a.fTelegraphFilter);
    r.put(14, a.fTelegraphMembraneCap);
    r.put(18, a.nTelegraphMode);
    r.put(20, a.fTelegraphAccessResistance);
    r.put(24, a.nADCPtoLChannelMap);
    r.put(26, a.nADCSamplingSeq);
    r.put(28, a.fADCProgrammableGain);
    r.put(32, a.fADCDisplayAmplification);
    r.put(36, a.fADCDisplayOffset);
    r.put(40, a.fInstrumentScaleFactor);
    r.put(44, a.fInstrumentOffset);
    r.put(48, a.fSignalGain);
    r.put(52, a.fSignalOffset);
    r.put(56, a.fSignalLowpassFilter);
    r.put(60, a.fSignalHighpassFilter);
    r.put(64, a.nLowpassFilterType);
    r.put(65, a.nHighpassFilterType);
    r.put(66, a.fPostProcessLowpassFilter);
    r.put(70, a.nPostProcessLowpassFilterType);
    r.put(71, a.bEnabledDuringPN);
    r.put(72, a.nStatsChannelPolarity);
    r.put(74, a.lADCChannelNameIndex);
    r.put(78, a.lADCUnitsIndex);
}

void encodeDac(RecordBytes &r, const AbfDacInfo_t &d) {
    r.put(0, d.nDACNum);
    r.put(2, d.nTelegraphDACScaleFactorEnable);
    r.put(4, d.fInstrumentHoldingLevel);
    r.put(8, d.fDACScaleFactor);
    r.put(12, d.fDACHoldingLevel);
    r.put(16, d.fDACCalibrationFactor);
    r.put(20, d.fDACCalibrationOffset);
    r.put(24, d.lDACChannelNameIndex);
    r.put(28, d.lDACChannelUnitsIndex);
    r.put(32, d.lDACFilePtr);
    r.put(36, d.lDACFileNumEpisodes);
    r.put(40, d.nWaveformEnable);
    r.put(42, d.nWaveformSource);
    r.put(44, d.nInterEpisodeLevel);
    r.put(46, d.fDACFileScale);
    r.put(50, d.fDACFileOffset);
    r.put(54, d.lDACFileEpisodeNum);
    r.put(58, d.nDACFileADCNum);
}

void encodeStatsRegion(RecordBytes &r, const AbfStatsRegionInfo_t &s) {
    r.put(0, s.nRegionNum);
    r.put(2, s.nADCNum);
    r.put(4, s.nStatsActiveChannels);
    r.put(6, s.nStatsSearchRegionFlags);
    r.put(8, s.nStatsSelectedRegion);
    r.put(10, s.nStatsSmoothing);
    r.put(12, s.nStatsSmoothingEnable);
    r.put(14, s.nStatsBaseline);
    r.put(16, s.lStatsBaselineStart);
    r.put(20, s.lStatsBaselineEnd);
    r.put(24, s.lStatsMeasurements);
    r.put(28, s.lStatsStart);
    r.put(32, s.lStatsEnd);
    r.put(36, s.nRiseBottomPercentile);
    r.put(38, s.nRiseTopPercentile);
    r.put(40, s.nDecayBottomPercentile);
    r.put(42, s.nDecayTopPercentile);
}

// Scope record: flags, the colour table, the display span and window, then
// one 33-byte entry per trace and the trace count.
constexpr std::size_t scopeTraceListOffset = 96;
constexpr std::size_t scopeTraceBytes = 33;
// The added 2 leaves room for nYAxisWidth, which encodeScope stores between the last trace entry
// and the trace count.
constexpr std::size_t scopeTraceCountOffset = scopeTraceListOffset + abfAdcCount * scopeTraceBytes + 2;

void encodeScope(RecordBytes &r, const AbfScopeConfig_t &s) {
    r.put(0, s.dwFlags);
    r.put(36, s.fDisplayStart);
    r.put(40, s.fDisplayEnd);
    for (std::size_t i = 0; i < s.TraceList.size(); ++i) {
        const AbfScopeTrace_t &t = s.TraceList[i];
        const std::size_t at = scopeTraceListOffset + i * scopeTraceBytes;
        r.putText(at, t.szName, abfTraceNameBytes);
        r.put(at + 11, t.nMxOffset);
        r.put(at + 13, t.rgbColor);
        r.put(at + 17, t.nPenWidth);
        r.put(at + 18, t.bDrawPoints);
        r.put(at + 19, t.bHidden);
        r.put(at + 20, t.bFloatData);
        r.put(at + 21, t.fVertProportion);
        r.put(at + 25, t.fDisplayGain);
        r.put(at + 29, t.fDisplayOffset);
    }
    r.put(scopeTraceCountOffset - 2, s.nYAxisWidth);
    r.put(scopeTraceCountOffset, s.nTraceCount);
}

void encodeTag(RecordBytes &r, const AbfTag_t &t) {
    r.put(0, t.lTagTime);
    // Readers show the whole field: blanks, not NULs, after the text.
    r.putText(4, t.sComment, abfTagCommentBytes, ' ');
    r.put(60, t.nTagType);
    r.put(62, t.nVoiceTagNumber);
}

void encodeSynch(RecordBytes &r, const AbfSynch_t &s) {
    r.put(0, s.lStart);
    r.put(4, s.lLength);
}

// Entries to write from a table that holds `available` records, or -1 when
// the section map asks for more than the table holds.
long long entriesToWrite(const AbfSection_t &section, std::size_t available) {
    if (section.llNumEntries < 0 || static_cast<std::uint64_t>(section.llNumEntries) > available) {
        return -1;
    }
    return section.llNumEntries;
}

std::uint64_t blockOffset(std::uint32_t block) {
    // Widened before the product, which for a large block index would not fit in 32 bits.
    return static_cast<std::uint64_t>(block) * abfBlockSize;
}

} // namespace

// Cuts longer text to at most maxBytes without splitting a character. For the bytes 61 C3 A9 and a
// limit of 2, the byte at index 2 is a continuation byte, so the cut steps back to 1 and leaves
// only 61. The result can be shorter than the limit, even empty when the first character alone
// does not fit.
std::string abfCutUtf8(const std::string &text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Step back over continuation bytes (10xxxxxx) so the cut falls before
    // the lead byte of the character it would split; a character has at most
    // three continuation bytes.
    std::size_t cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u; ++back) {
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
        cut = maxBytes; // not UTF-8 here: a plain byte cut
    }
    return text.substr(0, cut);
}

void AbfTag_t::setComment(const std::string &utf8Text) {
    sComment = abfCutUtf8(utf8Text, abfTagCommentBytes);
}

ABF::ABF() {
    InitFileInfo();
    InitProtocolSection();
    for (int i = 0; i < abfAdcCount; ++i) {
        InitADCSection(i);
    }
    for (int i = 0; i < abfDacCount; ++i) {
        InitDACSection(i);
    }
    InitStatsRegionSection();
    InitScopeSection();
}

ABF::~ABF() {
    if (IsOpen()) {
        flushData(); // keep what was recorded; nobody is left to report to
        closeFile();
    }
}

// Returns 1 for a newly opened file and 0 on failure or when one is already open, which then stays
// as it is. An existing file at the path is truncated. The write state starts afresh, while the
// records, strings, tags and synch table keep what the caller has put there.
int ABF::Open(const std::string &path, int /*reserved*/) {
    if (IsOpen()) {
        return 0;
    }
    // Allocated before the file is opened, so that running out of memory neither truncates an
    // existing file nor leaves a descriptor open.
    dataBuffer_.assign(dataBufferBytes, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        dataBuffer_ = {};
        return 0;
    }
    fd_ = fd;
    damaged_ = false;
    regions_ = {};
    // Claimed up front, so a section or data left at block index 0 is refused before it can
    // overwrite the header.
    regions_[FileInfoRegion] = {0, fileInfoBytes}; // block 0 is always the file information
    dataStarted_ = false;
    dataBegin_ = dataStored_ = 0;
    dataPending_ = 0;
    fileEnd_ = 0;
    chosenSweepValues_ = -1;
    lastError_ = 0;
    return 1;
}

// Closes the descriptor even when the last store or the padding fails; the failure shows in the
// result, which is 0 if anything went wrong since Open. No header is written here, so
// WriteFileInfo and the section writers must have run before.
int ABF::Close() {
    if (!IsOpen()) {
        return 0;
    }
    if (!flushData()) {
        damaged_ = true;
    }
    // Readers expect whole blocks: extend the file to the end of its last one.
    const std::uint64_t padded = (fileEnd_ + abfBlockSize - 1) / abfBlockSize * abfBlockSize;
    if (padded > fileEnd_ && resizeFile(fd_, padded) != 0) {
        damaged_ = true;
    }
    closeFile();
    return damaged_ ? 0 : 1;
}

void ABF::closeFile() {
    // The descriptor is given up even when close reports an error. Closing it again could hit
    // another file that has since received the same number.
    if (::close(fd_) != 0) {
        damaged_ = true; // the kernel may report a failed delayed write here
    }
    fd_ = -1;
    dataBuffer_ = {};
    dataPending_ = 0;
}

int ABF::InitFileInfo() {
    fileInfo = AbfFileInfo_t{};
    // stfio rejects a DAC section whose entry size is not 256, even empty.
    fileInfo.DACSection.uBytes = abfDacBytes;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr) {
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        fileInfo.uFileStartDate =
            static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
        // Milliseconds since local midnight: 01:02:03.004 is 3723 whole seconds and so gives
        // 3723004. Should localtime_r fail, date and time keep their defaults.
        fileInfo.uFileStartTimeMS =
            static_cast<std::uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + millis);
    }
    return 1;
}

int ABF::InitStrings() {
    strings_.clear();
    return 1;
}

int ABF::InitProtocolSection() {
    protocol = AbfProtocolInfo_t{};
    return 1;
}

int ABF::InitADCSection(int index) {
    if (index < 0 || index >= abfAdcCount) {
        return 0;
    }
    AbfAdcInfo_t &a = adc[static_cast<std::size_t>(index)];
    a = AbfAdcInfo_t{};
    a.nADCNum = a.nADCPtoLChannelMap = a.nADCSamplingSeq = static_cast<std::int16_t>(index);
    return 1;
}

int ABF::InitDACSection(int index) {
    if (index < 0 || index >= abfDacCount) {
        return 0;
    }
    AbfDacInfo_t &d = dac[static_cast<std::size_t>(index)];
    d = AbfDacInfo_t{};
    d.nDACNum = static_cast<std::int16_t>(index);
    return 1;
}

int ABF::InitStatsRegionSection() {
    statsRegion = AbfStatsRegionInfo_t{};
    return 1;
}

int ABF::InitScopeSection() {
    scope = AbfScopeConfig_t{};
    for (std::size_t i = 0; i < scope.TraceList.size(); ++i) {
        scope.TraceList[i].nMxOffset = static_cast<std::int16_t>(i);
    }
    return 1;
}

int ABF::PutString(const char *text) {
    // A null or empty text is stored as one blank, so each call adds exactly one string, and
    // GetStringNumber right after it gives that string's position, counted from 1.
    strings_.emplace_back(text != nullptr && *text != '\0' ? text : emptyStringPlaceholder);
    return 1;
}

int ABF::GetStringNumber() const {
    return static_cast<int>(strings_.size());
}

int ABF::GetStringsTotLen() const {
    // WriteStrings expects this same sum in StringsSection.uBytes: the header plus each string
    // with its NUL, so "pA" and "mV" add 6 bytes.
    std::size_t total = abfStringsHeaderBytes;
    for (const std::string &s : strings_) {
        total += s.size() + 1;
    }
    return static_cast<int>(total);
}

// Grows the list with default tags up to the index. TagSection.llNumEntries is not touched and has
// to be set for the tags to be written. Growing may move the list, which makes references from
// earlier calls invalid.
AbfTag_t &ABF::tagAt(std::size_t index) {
    if (index >= tags.size()) {
        tags.resize(index + 1);
    }
    return tags[index];
}

// Follows the same rules as tagAt: the count in SynchArraySection is the caller's to set, and a
// reference lasts until the list grows.
AbfSynch_t &ABF::synchAt(std::size_t index) {
    if (index >= synch.size()) {
        synch.resize(index + 1);
    }
    return synch[index];
}

// Nothing but Open clears the mark, so one failed call makes Close return 0 and stops further
// samples.
int ABF::fail() {
    damaged_ = true;
    return 0;
}

// Spans are half open: [512, 1024) and [1024, 2048) do not overlap. A region is not compared with
// its own old span, so a section can be written again. RegionCount stands for the sample data,
// which has no entry in regions_ and is compared through dataBegin_ and its lengths; buffered
// bytes count because they reach the file later.
bool ABF::overlapsOthers(Region_t region, Span_t span) const {
    if (span.begin == span.end) {
        return false;
    }
    const auto overlaps = [&span](const Span_t &other) {
        return other.begin != other.end && span.begin < other.end && other.begin < span.end;
    };
    for (int r = 0; r < RegionCount; ++r) {
        if (r != region && overlaps(regions_[static_cast<std::size_t>(r)])) {
            return true;
        }
    }
    return region != RegionCount && dataStarted_ && overlaps({dataBegin_, dataBegin_ + dataStored_ + dataPending_});
}

bool ABF::claim(Region_t region, Span_t span) {
    if (overlapsOthers(region, span)) {
        return false;
    }
    regions_[region] = span;
    return true;
}

long ABF::writeSome(int fd, const void *bytes, std::size_t size, std::uint64_t offset) {
    return static_cast<long>(::pwrite(fd, bytes, size, static_cast<off_t>(offset)));
}

int ABF::resizeFile(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size));
}

bool ABF::writeAt(std::uint64_t offset, const void *bytes, std::size_t size, std::size_t *written) {
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::size_t left = size;
    bool complete = true;
    // pwrite may take fewer bytes than asked, so the loop advances by what it took. An interrupted
    // call is repeated, while a result of 0 counts as an error, since repeating it might never
    // end.
    while (left > 0) {
        const long n = writeSome(fd_, p, left, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (lastError_ == 0) {
                lastError_ = n < 0 && errno != 0 ? errno : EIO;
            }
            complete = false;
            break;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        left -= static_cast<std::size_t>(n);
    }
    // Bytes a failed write left behind are part of the file all the same.
    if (left < size) {
        fileEnd_ = std::max(fileEnd_, offset);
    }
    if (written != nullptr) {
        *written = size - left;
    }
    return complete;
}

// The caller sets uBlockIndex and uBytes; they are checked here against the encoder's record size
// and the space already taken. An empty table succeeds without claiming space, whatever its block
// index. The claim comes before the write, so a refused section leaves the file untouched.
int ABF::writeSection(Region_t region, AbfSection_t &section, std::uint32_t entryBytes,
                      const std::vector<std::uint8_t> &bytes) {
    if (!IsOpen() || section.llNumEntries < 0) {
        return fail();
    }
    if (bytes.empty()) {
        return 1; // no entries: nothing occupies the file
    }
    if (section.uBytes != entryBytes) {
        return fail();
    }
    const Span_t span{blockOffset(section.uBlockIndex), blockOffset(section.uBlockIndex) + bytes.size()};
    if (!claim(region, span)) {
        return fail();
    }
    if (!writeAt(span.begin, bytes.data(), bytes.size())) {
        // Not in the file: the map must not send a reader there.
        regions_[region] = {};
        section.uBlockIndex = 0;
        section.llNumEntries = 0;
        return fail();
    }
    return 1;
}

template <typename Record, typename Encoder>
int ABF::writeTable(Region_t region, AbfSection_t &section, std::uint32_t entryBytes, const Record *records,
                    std::size_t available, Encoder encode) {
    const long long n = entriesToWrite(section, available);
    if (n < 0) {
        return fail();
    }
    return writeSection(region, section, entryBytes,
                        encodeTable(records, static_cast<std::size_t>(n), entryBytes, encode));
}

int ABF::WriteADCInfo() {
    return writeTable(AdcRegion, fileInfo.ADCSection, abfAdcBytes, adc.data(), adc.size(), encodeAdc);
}

int ABF::WriteDACInfo() {
    return writeTable(DacRegion, fileInfo.DACSection, abfDacBytes, dac.data(), dac.size(), encodeDac);
}

int ABF::WriteStatsRegion() {
    return writeTable(StatsRegionRegion, fileInfo.StatsRegionSection, abfStatsRegionBytes, &statsRegion, 1,
                      encodeStatsRegion);
}

int ABF::WriteScopeInfo() {
    return writeTable(ScopeRegion, fileInfo.ScopeSection, abfScopeBytes, &scope, 1, encodeScope);
}

int ABF::WriteSynchData() {
    return writeTable(SynchRegion, fileInfo.SynchArraySection, abfSynchBytes, synch.data(), synch.size(), encodeSynch);
}

int ABF::WriteTagsInfo() {
    return writeTable(TagRegion, fileInfo.TagSection, abfTagBytes, tags.data(), tags.size(), encodeTag);
}

int ABF::WriteProtocolInfo() {
    if (fileInfo.ProtocolSection.llNumEntries != 1) {
        return fail();
    }
    // The sweep size in the protocol record depends on how much data there is, so it is settled
    // before encoding. A protocol written ahead of the data has to be written again at the end.
    completeHeader();
    return writeSection(ProtocolRegion, fileInfo.ProtocolSection, abfProtocolBytes,
                        encodeTable(&protocol, 1, abfProtocolBytes, encodeProtocol));
}

int ABF::WriteStrings() {
    AbfSection_t &section = fileInfo.StringsSection;
    const auto total = static_cast<std::uint32_t>(GetStringsTotLen());
    // For this section uBytes is the size of the whole section and llNumEntries the number of
    // strings. Both are checked, the size in writeSection, so the caller sets them after the last
    // PutString.
    if (section.llNumEntries != GetStringNumber()) {
        return fail();
    }
    // Header: signature, version, string count, longest string with its NUL,
    // bytes of the strings, six unused words; then the strings.
    std::uint32_t longest = 0;
    for (const std::string &s : strings_) {
        longest = std::max(longest, static_cast<std::uint32_t>(s.size() + 1));
    }
    RecordBytes header(abfStringsHeaderBytes);
    header.putBytes(0, stringsSignature, sizeof stringsSignature);
    header.putBytes(4, stringsVersion, sizeof stringsVersion);
    header.put(8, static_cast<std::uint32_t>(strings_.size()));
    header.put(12, longest);
    header.put(16, static_cast<std::int32_t>(total - abfStringsHeaderBytes));
    std::vector<std::uint8_t> bytes = header.take();
    for (const std::string &s : strings_) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    return writeSection(StringsRegion, section, total, bytes);
}

void ABF::completeHeader() {
    // The counts below are those of data in the file, not in the buffer (a
    // failed store corrects the data count itself).
    flushData();
    fileInfo.nDataFormat = fileInfo.DataSection.uBytes == 4 ? 1 : 0;
    if (fileInfo.DACSection.llNumEntries == 0) {
        fileInfo.DACSection.uBytes = abfDacBytes;
    }
    // A sweep size this object chose earlier (the header written before the
    // data was complete) is chosen again.
    const bool chooseSweepSize =
        protocol.lNumSamplesPerEpisode == 0 || protocol.lNumSamplesPerEpisode == chosenSweepValues_;
    if (protocol.nOperationMode == abfModeGapFree && chooseSweepSize) {
        // stfio cuts gap-free data into sweeps of this many values (and
        // refuses 0), and reads only so much of one sweep: the whole
        // recording when it is short, else sweeps of the longest size it
        // reads whole; always whole rows of all channels.
        const std::int64_t channels = std::max<std::int64_t>(1, fileInfo.ADCSection.llNumEntries);
        // Integer division rounds the limit down to whole rows: with 3 channels, a limit of 1000
        // would give 999. The outer max keeps one full row when there are more channels than the
        // limit.
        const std::int64_t maxValues = std::max<std::int64_t>(channels, abfGapFreeSweepValues / channels * channels);
        const std::int64_t values = std::min(std::max(fileInfo.DataSection.llNumEntries, channels), maxValues);
        protocol.lNumSamplesPerEpisode = chosenSweepValues_ = static_cast<std::int32_t>(values);
    }
    const bool fixedLength = protocol.nOperationMode == abfModeEpisodic || protocol.nOperationMode == abfModeEventFixed;
    if (fixedLength && protocol.lNumSamplesPerEpisode > 0) {
        // Readers of fixed-length sweeps (stfio) read episodes x sweep size
        // values from the data and fail, or return whatever follows the
        // data, when there are fewer. Only whole sweeps are counted; a
        // shorter last sweep stays in the synch table for the readers that
        // cut by it.
        const std::int64_t whole = fileInfo.DataSection.llNumEntries / protocol.lNumSamplesPerEpisode;
        // 2500 values in sweeps of 1000 make 2 whole sweeps, so a count of 3 becomes 2. The count
        // is lowered but never raised, so it has to be set again when a header was written before
        // the data was complete.
        fileInfo.uActualEpisodes = static_cast<std::uint32_t>(std::min<std::int64_t>(fileInfo.uActualEpisodes, whole));
    }
}

// Can be called repeatedly: a first header may precede the data and a later one replace it in
// place. Whatever changes the section map afterwards, more samples included, needs another call.
int ABF::WriteFileInfo() {
    if (!IsOpen()) {
        return 0;
    }
    completeHeader();
    const std::vector<std::uint8_t> bytes = encodeFileInfo(fileInfo);
    return writeAt(0, bytes.data(), bytes.size()) ? 1 : fail();
}

bool ABF::storeData(const void *bytes, std::size_t size) {
    std::size_t written = 0;
    const bool ok = writeAt(dataBegin_ + dataStored_, bytes, size, &written);
    dataStored_ += written;
    if (!ok) {
        // Count what reached the file, in whole rows of all channels: a
        // reader takes the counted values as rows, and a partial row would
        // shift every channel of the rows read after it.
        damaged_ = true;
        const std::uint64_t valueBytes = std::max<std::uint32_t>(1, fileInfo.DataSection.uBytes);
        const std::uint64_t channels =
            static_cast<std::uint64_t>(std::max<std::int64_t>(1, fileInfo.ADCSection.llNumEntries));
        // With two-byte values and 4 channels, 30 stored bytes are 15 values, of which 12 make
        // whole rows.
        fileInfo.DataSection.llNumEntries = static_cast<std::int64_t>(dataStored_ / valueBytes / channels * channels);
    }
    return ok;
}

bool ABF::flushData() {
    if (dataPending_ == 0) {
        return true;
    }
    const std::size_t pending = dataPending_;
    // Cleared before the store, so that bytes a failed store did write are not appended a second
    // time by a later flush.
    dataPending_ = 0;
    return storeData(dataBuffer_.data(), pending);
}

// Passes the buffer to the operating system, without fsync. The result covers earlier failures
// since Open as well, not just this store.
int ABF::FlushData() {
    if (!IsOpen()) {
        return 0;
    }
    return flushData() && !damaged_ ? 1 : 0;
}

// Keeps the first `entries` values, counted over all channels, so whole rows need a multiple of
// the channel count. A count beyond what was recorded is refused without marking the file damaged.
// Samples written later continue at the cut.
int ABF::CutData(std::int64_t entries) {
    AbfSection_t &section = fileInfo.DataSection;
    if (!IsOpen() || entries < 0 || entries > section.llNumEntries) {
        return 0;
    }
    const std::uint64_t valueBytes = std::max<std::uint32_t>(1, section.uBytes);
    const std::uint64_t keep = static_cast<std::uint64_t>(entries) * valueBytes;
    // With two-byte values, 1000 bytes stored and 200 buffered, a cut to 550 values keeps 1100
    // bytes: 100 stay buffered and the file is not touched. A cut to 300 keeps 600: the buffer is
    // dropped and the file ends after those bytes, or after the last section if that lies further
    // on.
    if (keep < dataStored_ + dataPending_) {
        // Buffered values beyond the cut are never stored; those before it
        // still are.
        dataPending_ = keep > dataStored_ ? static_cast<std::size_t>(keep - dataStored_) : 0;
        if (keep < dataStored_) {
            dataStored_ = keep;
            const std::uint64_t end = dataBegin_ + keep;
            // Sections behind the data keep their blocks: only the data's
            // own tail goes.
            std::uint64_t sectionsEnd = 0;
            for (const Span_t &span : regions_) {
                sectionsEnd = std::max(sectionsEnd, span.end);
            }
            const std::uint64_t newEnd = std::max(end, sectionsEnd);
            if (newEnd < fileEnd_) {
                if (resizeFile(fd_, newEnd) != 0) {
                    return fail();
                }
                fileEnd_ = newEnd;
            }
        }
    }
    section.llNumEntries = entries;
    return 1;
}

// `count` is in values, not rows or bytes, and bytesPerValue must equal DataSection.uBytes. A
// refusal counts as damage, so after one wrong argument later writes are refused too.
int ABF::WriteRawData(const void *data, int bytesPerValue, int count) {
    const AbfSection_t &section = fileInfo.DataSection;
    // Once anything failed, no more data is taken: what follows would sit
    // behind a gap or a broken layout.
    if (!IsOpen() || damaged_ || count < 0 || (data == nullptr && count > 0) ||
        (bytesPerValue != 2 && bytesPerValue != 4) || section.uBytes != static_cast<std::uint32_t>(bytesPerValue)) {
        return fail();
    }
    if (count == 0) {
        return 1;
    }
    if (!dataStarted_) {
        // The first samples fix the start. Changing uBlockIndex afterwards would not move the data
        // but would point readers elsewhere.
        dataBegin_ = blockOffset(section.uBlockIndex);
        dataStarted_ = true;
    }
    const std::size_t size = static_cast<std::size_t>(count) * static_cast<std::size_t>(bytesPerValue);
    const Span_t grown{dataBegin_, dataBegin_ + dataStored_ + dataPending_ + size};
    if (overlapsOthers(RegionCount, grown)) {
        return fail(); // the data would run over a section
    }
    // With 40000 bytes buffered, 30000 more exceed the buffer's 65536, so the old ones are stored
    // first and the new ones then buffered.
    if (dataPending_ + size > dataBuffer_.size() && !flushData()) {
        return fail();
    }
    // A block this large goes straight to the file. The buffer is empty by now: had it held
    // anything, the sum above would have exceeded its size and flushed it, which keeps the samples
    // in order.
    if (size >= dataBuffer_.size()) {
        if (!storeData(data, size)) {
            return fail();
        }
    } else {
        std::memcpy(dataBuffer_.data() + dataPending_, data, size);
        dataPending_ += size;
    }
    // Counted last, because a failed store has already set the count from what reached the file,
    // and adding to it would overstate the data.
    fileInfo.DataSection.llNumEntries += count;
    return 1;
}
