/*
 * Writes one two-signal ABF file per active channel, pairing the channel's own code with the row's
 * voltage code. open() creates the files, begin() lays out the header sections in front of the
 * samples, write() appends blocks of rows, and close() adds the sweep and tag tables and the
 * headers that point to them. The calls have to come in that order, with tags marked and saved
 * between begin() and close(). The row, sweep and tag counters are shared by all files, because
 * each file receives the same rows.
 */
#include "tests/platform/abf/abf_recording_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int rowsPerBlock = 2048;
// Goes into both the protocol's ADC range and the scale factors, so it cancels out when a reader
// turns codes into values.
constexpr float fullAdcRange = 0.45f;
constexpr int codesPerSide = 32768;

std::string channelNumber(int channel) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", channel + 1);
    return text;
}

} // namespace

// An empty active list means every channel. Otherwise it needs one entry per channel, currents
// first and then general-purpose, as isActive() indexes it unchecked.
AbfRecordingDriver::AbfRecordingDriver(TestRecording_t recording, std::string pathPattern)
    : rec_(std::move(recording)), pattern_(std::move(pathPattern)) {
    const std::size_t channels = rec_.current.size() + rec_.gp.size();
    if (rec_.active.empty()) {
        rec_.active.assign(channels, true);
    }
    files_.resize(channels);
    // Two values for each row of a full block, so write() can refill the buffer without growing
    // it.
    buffer_.reserve(2 * rowsPerBlock);
}

AbfRecordingDriver::~AbfRecordingDriver() = default;

bool AbfRecordingDriver::isActive(int channel) const {
    return rec_.active[static_cast<std::size_t>(channel)];
}

// Channels count through the currents and on into the general-purpose ranges: with four currents,
// channel 4 is gp[0].
const TestRange_t &AbfRecordingDriver::rangeOf(int channel) const {
    const auto c = static_cast<std::size_t>(channel);
    return c < rec_.current.size() ? rec_.current[c] : rec_.gp[c - rec_.current.size()];
}

// File numbers start at 1 and have three digits, so channel 0 turns "CH%1_000.abf" into
// "CH001_000.abf". The pattern must contain "%1": otherwise find() returns npos and replace()
// throws std::out_of_range.
std::string AbfRecordingDriver::pathOf(int channel) const {
    std::string path = pattern_;
    path.replace(path.find("%1"), 2, channelNumber(channel));
    return path;
}

int AbfRecordingDriver::openFiles() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto &f) { return f != nullptr; }));
}

bool AbfRecordingDriver::open() {
    for (int channel = 0; channel < static_cast<int>(files_.size()); ++channel) {
        // An inactive channel keeps a null pointer, which the other loops over files_ take as no
        // file.
        if (!isActive(channel)) {
            continue;
        }
        auto abf = std::make_unique<ABF>();
        if (abf->Open(pathOf(channel), 50) != 1) {
            for (auto &opened : files_) { // a partial open closes what it opened
                if (opened) {
                    opened->Close();
                    opened.reset();
                }
            }
            return false;
        }
        files_[static_cast<std::size_t>(channel)] = std::move(abf);
    }
    return true;
}

// Sections are placed in 512-byte blocks, each starting where the previous one ends, with block 0
// left to the file info. The file info and the protocol are filled in here but written by close(),
// once the sweep and tag counts are known.
bool AbfRecordingDriver::layOut(ABF &abf, int channel) {
    const bool isCurrent = channel < static_cast<int>(rec_.current.size());
    const std::string name = isCurrent ? "I" + std::to_string(channel)
                                       : "GP" + std::to_string(channel - static_cast<int>(rec_.current.size()));
    const TestRange_t &range = rangeOf(channel);
    // Microseconds per row, not per value: 20000 Hz gives 50.
    const float interval = static_cast<float>(1000000.0 / rec_.samplingRateHz);
    const bool sweeps = rec_.sweepSamples > 0;
    bool ok = true;
    // The result is an argument, so each step still runs after an earlier one has failed.
    const auto check = [&ok](int result) { ok = ok && result == 1; };

    check(abf.InitFileInfo());
    check(abf.InitStrings());
    std::uint32_t block = 1;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    abf.fileInfo.uFileStartDate =
        static_cast<std::uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    abf.fileInfo.uFileStartTimeMS =
        static_cast<std::uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000);
    std::random_device random;
    for (auto &byte : abf.fileInfo.FileGUID) {
        byte = static_cast<std::uint8_t>(random());
    }
    abf.fileInfo.uCreatorVersion = (1u << 24) + (11u << 16) + (8u << 8);

    check(abf.PutString("Vexa4"));
    // The number of strings so far serves as the index of the one just put, so it has to be read
    // before the next PutString().
    abf.fileInfo.uCreatorNameIndex = static_cast<std::uint32_t>(abf.GetStringNumber());

    check(abf.InitProtocolSection());
    abf.fileInfo.ProtocolSection = {block, 512, 1};
    block += 1;
    abf.protocol.nOperationMode = sweeps ? abfModeEpisodic : abfModeGapFree;
    abf.protocol.fSynchTimeUnit = interval; // tag times count rows, gap-free too
    abf.protocol.lNumberOfTrials = sweeps ? 1 : 0;
    abf.protocol.fADCSequenceInterval = interval;
    abf.protocol.fADCRange = fullAdcRange;

    check(abf.PutString("(untitled)"));
    check(abf.PutString(name.c_str()));
    const int nameIndex = abf.GetStringNumber();
    check(abf.PutString(range.unit.c_str()));
    const int unitIndex = abf.GetStringNumber();
    check(abf.PutString("V"));
    const int voltageNameIndex = abf.GetStringNumber();
    check(abf.PutString(rec_.voltage.unit.c_str()));
    const int voltageUnitIndex = abf.GetStringNumber();

    abf.fileInfo.ADCSection = {block, 128, 2};
    block += 1;
    check(abf.InitADCSection(0));
    AbfAdcInfo_t &signal = abf.adc[0];
    signal.nADCNum = 0;
    signal.nADCPtoLChannelMap = 0;
    signal.fADCProgrammableGain = 1.0f;
    // Chosen so that one code is worth range.step: 0.45 / 32768 / factor gives the step back. A
    // 200 pA range with a step of 200/32767 gets a factor of about 0.00225.
    signal.fInstrumentScaleFactor = static_cast<float>(fullAdcRange / (range.step * codesPerSide));
    // Undoes the shift by 32768 codes that write() gives general-purpose samples. With min -10 and
    // step 20/65535, code -32768 reads as -10 V and 32767 as 10 V.
    signal.fInstrumentOffset = isCurrent ? 0.0f : static_cast<float>(range.step * codesPerSide + range.min);
    signal.lADCChannelNameIndex = nameIndex;
    signal.lADCUnitsIndex = unitIndex;
    check(abf.InitADCSection(1));
    AbfAdcInfo_t &voltage = abf.adc[1];
    voltage.nADCNum = 1;
    voltage.nADCPtoLChannelMap = 1;
    voltage.fADCProgrammableGain = 1.0f;
    voltage.fInstrumentScaleFactor = static_cast<float>(fullAdcRange / (rec_.voltage.step * codesPerSide));
    voltage.fInstrumentOffset = 0.0f;
    voltage.lADCChannelNameIndex = voltageNameIndex;
    voltage.lADCUnitsIndex = voltageUnitIndex;

    abf.fileInfo.DACSection = {block, 256, 8};
    // Eight entries of 256 bytes fill four blocks.
    block += 4;
    for (int d = 0; d < 8; ++d) {
        check(abf.InitDACSection(d));
        abf.dac[static_cast<std::size_t>(d)].nDACNum = static_cast<std::int16_t>(d);
        abf.dac[static_cast<std::size_t>(d)].lDACChannelNameIndex = voltageNameIndex;
        abf.dac[static_cast<std::size_t>(d)].lDACChannelUnitsIndex = voltageUnitIndex;
    }

    check(abf.InitStatsRegionSection());
    abf.fileInfo.StatsRegionSection = {block, 128, 1};
    block += 1;

    // All strings must have been put by now, since their total length decides where the scope
    // section and the samples start.
    const auto stringBytes = static_cast<std::uint32_t>(abf.GetStringsTotLen());
    abf.fileInfo.StringsSection = {block, stringBytes, abf.GetStringNumber()};
    block += (stringBytes + 511) / 512;

    check(abf.InitScopeSection());
    abf.fileInfo.ScopeSection = {block, 769, 1};
    // 769 bytes need a second block.
    block += 2;
    abf.scope.fDisplayEnd = 1.0f;
    for (int t = 0; t < 2; ++t) {
        AbfScopeTrace_t &trace = abf.scope.TraceList[static_cast<std::size_t>(t)];
        trace.szName = t == 0 ? name : "V";
        trace.nMxOffset = static_cast<std::int16_t>(t);
        trace.rgbColor = abfRgb(0, 0, 255);
        trace.nPenWidth = 1;
        trace.bDrawPoints = 0;
        trace.bHidden = 0;
        trace.bFloatData = 0;
        trace.fVertProportion = 0.2f;
        trace.fDisplayGain = 1.0f;
        trace.fDisplayOffset = 0.0f;
    }
    abf.scope.nTraceCount = 2;

    // The entry count starts at zero; close() reads it to find the first free block after the
    // samples.
    abf.fileInfo.DataSection = {block, 2, 0};
    abf.fileInfo.TagSection = {0, 64, 0};
    dataBlock_ = block;

    check(abf.WriteADCInfo());
    check(abf.WriteDACInfo());
    check(abf.WriteStatsRegion());
    check(abf.WriteStrings());
    check(abf.WriteScopeInfo());
    return ok;
}

bool AbfRecordingDriver::begin() {
    valuesWritten_ = 0;
    rowsWritten_ = 0;
    sweepIndex_ = 0;
    sweepStart_ = 0;
    tagCount_ = 0;
    bool ok = true;
    for (int channel = 0; channel < static_cast<int>(files_.size()); ++channel) {
        if (files_[static_cast<std::size_t>(channel)]) {
            ok = layOut(*files_[static_cast<std::size_t>(channel)], channel) && ok;
        }
    }
    return ok;
}

// Enters each finished sweep in every file's synch table. The start counts rows, while the length
// counts values of both signals, so a sweep of 100 rows has length 200. With three values per row,
// a read of 1000 rows ends ten such sweeps at once.
void AbfRecordingDriver::recordSweepEnds() {
    if (rec_.sweepSamples <= 0) {
        return;
    }
    const std::int64_t sweepValues = static_cast<std::int64_t>(rec_.sweepSamples) * rowValues();
    while (valuesWritten_ >= (sweepIndex_ + 1) * sweepValues) { // every sweep that ended in this read
        for (auto &abf : files_) {
            if (abf) {
                abf->synchAt(static_cast<std::size_t>(sweepIndex_)) = {sweepStart_, rec_.sweepSamples * 2};
            }
        }
        sweepStart_ += rec_.sweepSamples;
        ++sweepIndex_;
    }
}

// Each row holds the voltage, then one code for every channel, inactive ones included. Values
// after the last whole row are not written.
bool AbfRecordingDriver::write(const std::vector<std::int16_t> &rows) {
    const int t = rowValues();
    const int rowCount = static_cast<int>(rows.size()) / t;
    const int c = static_cast<int>(rec_.current.size());
    bool ok = true;
    for (int first = 0; first < rowCount; first += rowsPerBlock) {
        const int blockRows = std::min(rowsPerBlock, rowCount - first);
        for (int channel = 0; channel < static_cast<int>(files_.size()); ++channel) {
            ABF *abf = files_[static_cast<std::size_t>(channel)].get();
            if (abf == nullptr) {
                continue;
            }
            buffer_.clear();
            for (int r = first; r < first + blockRows; ++r) {
                const std::int16_t *row = &rows[static_cast<std::size_t>(r * t)];
                const std::int16_t code = row[1 + channel];
                // General-purpose codes are unsigned, but the file holds signed ones. Flipping the
                // top bit subtracts 32768: 0 becomes -32768 and 65535 becomes 32767.
                buffer_.push_back(channel < c ? code
                                              : static_cast<std::int16_t>(static_cast<std::uint16_t>(code) ^ 0x8000u));
                buffer_.push_back(row[0]);
            }
            // The call stands before "&& ok" so that a failure in one file does not keep the block
            // from the others.
            ok = abf->WriteRawData(buffer_.data(), 2, static_cast<int>(buffer_.size())) == 1 && ok;
        }
        rowsWritten_ += blockRows;
    }
    // Counts the values of whole input rows, not the two per row that a file gets;
    // recordSweepEnds() and close() divide by the same row width.
    valuesWritten_ += static_cast<std::int64_t>(rowCount) * t;
    recordSweepEnds();
    return ok;
}

void AbfRecordingDriver::markTag() {
    if (openFiles() == 0) {
        return;
    }
    if (tagPending_) {
        // Saving moves tagCount_ on, so the new mark gets its own slot instead of overwriting the
        // pending one.
        saveTag("Empty tag " + std::to_string(emptyTagCounter_++));
    }
    tagPending_ = true;
    for (auto &abf : files_) {
        if (abf) {
            // The time is fixed when the tag is marked; rows written before its text arrives do
            // not move it.
            abf->tagAt(static_cast<std::size_t>(tagCount_)).lTagTime = rowsWritten_;
        }
    }
}

void AbfRecordingDriver::saveTag(const std::string &text) {
    // The marker text leaves the tag pending, so the next save still fills the same slot.
    if (openFiles() == 0 || text == "__INVALIDTAG__") {
        return;
    }
    tagPending_ = false;
    for (auto &abf : files_) {
        if (abf) {
            abf->tagAt(static_cast<std::size_t>(tagCount_)).setComment(text);
        }
    }
    ++tagCount_;
}

bool AbfRecordingDriver::close() {
    const bool sweeps = rec_.sweepSamples > 0;
    const int t = rowValues();
    const std::int64_t sweepValues = static_cast<std::int64_t>(rec_.sweepSamples) * t;
    // Values of both signals since the last full sweep. For 3500 rows in sweeps of 1000 with three
    // values per row, (10500 - 9000) / 3 * 2 = 1000, which is 500 rows.
    const int lastLength = sweeps ? static_cast<int>((valuesWritten_ - sweepIndex_ * sweepValues) / t * 2) : 0;
    // A recording that stops right at a sweep end has no sweep in progress:
    // no empty sweep is added.
    const int sweepCount = lastLength > 0 || sweepIndex_ == 0 ? sweepIndex_ + 1 : sweepIndex_;
    // Has to come before the loop: saveTag() needs open files, and the tag section needs the final
    // count.
    if (tagPending_) {
        saveTag("Empty tag " + std::to_string(emptyTagCounter_++));
    }
    bool ok = true;
    const auto check = [&ok](int result) { ok = ok && result == 1; };
    for (auto &abf : files_) {
        if (!abf) {
            continue;
        }
        const AbfSection_t &data = abf->fileInfo.DataSection;
        // Rounds up to whole blocks: 3000 rows take 12000 bytes, so the next section starts 24
        // blocks on.
        std::uint32_t block = dataBlock_ + static_cast<std::uint32_t>((data.uBytes * data.llNumEntries + 511) / 512);
        if (sweeps) {
            if (sweepCount > sweepIndex_) {
                abf->synchAt(static_cast<std::size_t>(sweepIndex_)) = {sweepStart_, lastLength};
            }
            // The last sweep may be cut short, so the episode length is the longest one in the
            // table.
            int longest = 0;
            for (int s = 0; s < sweepCount; ++s) {
                longest = std::max(longest, abf->synch[static_cast<std::size_t>(s)].lLength);
            }
            abf->fileInfo.uActualEpisodes = static_cast<std::uint32_t>(sweepCount);
            abf->fileInfo.SynchArraySection = {block, 8, sweepCount};
            block += static_cast<std::uint32_t>((sweepCount * 8 + 511) / 512);
            check(abf->WriteSynchData());
            abf->protocol.lEpisodesPerRun = sweepCount;
            abf->protocol.lNumSamplesPerEpisode = longest;
        }
        if (tagCount_ > 0) {
            abf->fileInfo.TagSection = {block, 64, tagCount_};
            block += static_cast<std::uint32_t>((tagCount_ * 64 + 511) / 512);
            check(abf->WriteTagsInfo());
        }
        // Written last because the section positions and episode counts above go into these two
        // headers.
        check(abf->WriteFileInfo());
        check(abf->WriteProtocolInfo());
        check(abf->Close());
        // With the pointer gone, later calls to markTag() and saveTag() do nothing.
        abf.reset();
    }
    return ok;
}
