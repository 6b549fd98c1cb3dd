#ifndef VX4_PLATFORM_ABF_ABFRECORDS_H
#define VX4_PLATFORM_ABF_ABFRECORDS_H

// The records of an ABF version 2 file as the caller fills them. Member names
// are the field names of the file format; the byte layout is written by
// ABF (abf.cpp), little-endian, one record per fixed-size entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t abfBlockSize = 512;
constexpr int abfAdcCount = 16; // ADC records a file can describe
constexpr int abfDacCount = 8;  // DAC records of every file

// Sizes of one entry of each section, as the section map must state them.
constexpr std::uint32_t abfProtocolBytes = 512;
constexpr std::uint32_t abfAdcBytes = 128;
constexpr std::uint32_t abfDacBytes = 256;
constexpr std::uint32_t abfStatsRegionBytes = 128;
constexpr std::uint32_t abfScopeBytes = 769;
constexpr std::uint32_t abfTagBytes = 64;
constexpr std::uint32_t abfSynchBytes = 8;
constexpr std::uint32_t abfStringsHeaderBytes = 44;
constexpr std::size_t abfTagCommentBytes = 56;
constexpr std::size_t abfTraceNameBytes = 10;

// Operation modes of the protocol record.
constexpr std::int16_t abfModeEventVariable = 1;
constexpr std::int16_t abfModeEventFixed = 2;
constexpr std::int16_t abfModeGapFree = 3;
constexpr std::int16_t abfModeEpisodic = 5;

// The longest sweep, in values of all channels, that a gap-free file is cut
// into: stfio reads at most 2 064 516 values of a two-signal file as one
// section and drops whatever a longer sweep holds beyond that; sweeps of at
// most this many values (in whole rows) are read whole, however many there
// are.
constexpr std::int32_t abfGapFreeSweepValues = 2000000;

// One entry of the section map: where a section starts, how large one entry
// is and how many entries it holds.
struct AbfSection_t {
    std::uint32_t uBlockIndex = 0;
    std::uint32_t uBytes = 0;
    std::int64_t llNumEntries = 0;
};

// Block 0. The signature, the file version and the record size are not
// fields: ABF writes them itself.
struct AbfFileInfo_t {
    std::uint32_t uActualEpisodes = 0;
    std::uint32_t uFileStartDate = 0;   // YYYYMMDD
    std::uint32_t uFileStartTimeMS = 0; // milliseconds since midnight
    std::uint32_t uStopwatchTime = 0;
    std::int16_t nFileType = 1;
    std::int16_t nDataFormat = 0; // 0 int16, 1 float32; follows DataSection.uBytes
    std::int16_t nSimultaneousScan = 1;
    std::int16_t nCRCEnable = 0;
    std::uint32_t uFileCRC = 0;
    std::array<std::uint8_t, 16> FileGUID{};
    std::uint32_t uCreatorVersion = 0; // major << 24 | minor << 16 | bugfix << 8 | build
    std::uint32_t uCreatorNameIndex = 0;
    std::uint32_t uModifierVersion = 0;
    std::uint32_t uModifierNameIndex = 0;
    std::uint32_t uProtocolPathIndex = 0;

    // The section map, in file order.
    AbfSection_t ProtocolSection;
    AbfSection_t ADCSection;
    AbfSection_t DACSection;
    AbfSection_t EpochSection;
    AbfSection_t ADCPerDACSection;
    AbfSection_t EpochPerDACSection;
    AbfSection_t UserListSection;
    AbfSection_t StatsRegionSection;
    AbfSection_t MathSection;
    AbfSection_t StringsSection;
    AbfSection_t DataSection;
    AbfSection_t TagSection;
    AbfSection_t ScopeSection;
    AbfSection_t DeltaSection;
    AbfSection_t VoiceTagSection;
    AbfSection_t SynchArraySection;
    AbfSection_t AnnotationSection;
    AbfSection_t StatsSection;
};

struct AbfProtocolInfo_t {
    std::int16_t nOperationMode = abfModeGapFree;
    float fADCSequenceInterval = 0.0f; // microseconds between two samples of one channel
    float fSynchTimeUnit = 0.0f;       // microseconds per synch/tag time unit; 0 means samples
    float fSecondsPerRun = 0.0f;
    std::int32_t lNumSamplesPerEpisode = 0; // all channels together
    std::int32_t lPreTriggerSamples = 0;
    std::int32_t lEpisodesPerRun = 1;
    std::int32_t lRunsPerTrial = 1;
    std::int32_t lNumberOfTrials = 1;
    std::int16_t nAveragingMode = 0;
    std::int16_t nUndoRunCount = 0;
    std::int16_t nFirstEpisodeInRun = 0;
    float fTriggerThreshold = 0.0f;
    std::int16_t nTriggerSource = 0;
    std::int16_t nTriggerAction = 0;
    std::int16_t nTriggerPolarity = 0;
    float fScopeOutputInterval = 0.0f;
    float fEpisodeStartToStart = 0.0f;
    float fRunStartToStart = 0.0f;
    std::int32_t lAverageCount = 0;
    float fTrialStartToStart = 0.0f;
    std::int16_t nAutoTriggerStrategy = 0;
    float fFirstRunDelayS = 0.0f;
    float fADCRange = 10.0f;
    float fDACRange = 10.0f;
    std::int32_t lADCResolution = 32768;
    std::int32_t lDACResolution = 32768;
    std::int16_t nExperimentType = 0;
    std::int32_t lFileCommentIndex = 0;
    std::int16_t nDigitizerADCs = abfAdcCount;
    std::int16_t nDigitizerDACs = abfDacCount;
};

// One input signal. A reader turns a code into a value as
// code · fADCRange / (lADCResolution · fInstrumentScaleFactor · fSignalGain ·
// fADCProgrammableGain) + fInstrumentOffset − fSignalOffset.
struct AbfAdcInfo_t {
    std::int16_t nADCNum = 0;
    std::int16_t nTelegraphEnable = 0;
    std::int16_t nTelegraphInstrument = 0;
    float fTelegraphAdditGain = 1.0f;
    float fTelegraphFilter = 100000.0f;
    float fTelegraphMembraneCap = 0.0f;
    std::int16_t nTelegraphMode = 0;
    float fTelegraphAccessResistance = 0.0f;
    std::int16_t nADCPtoLChannelMap = 0;
    std::int16_t nADCSamplingSeq = 0;
    float fADCProgrammableGain = 1.0f;
    float fADCDisplayAmplification = 1.0f;
    float fADCDisplayOffset = 0.0f;
    float fInstrumentScaleFactor = 1.0f;
    float fInstrumentOffset = 0.0f;
    float fSignalGain = 1.0f;
    float fSignalOffset = 0.0f;
    float fSignalLowpassFilter = 100000.0f;
    float fSignalHighpassFilter = 0.0f;
    std::int8_t nLowpassFilterType = 0;
    std::int8_t nHighpassFilterType = 0;
    float fPostProcessLowpassFilter = 100000.0f;
    std::int8_t nPostProcessLowpassFilterType = 0;
    std::int8_t bEnabledDuringPN = 0;
    std::int16_t nStatsChannelPolarity = 1;
    std::int32_t lADCChannelNameIndex = 0; // 1-based string index
    std::int32_t lADCUnitsIndex = 0;       // 1-based string index
};

// One output signal (holding levels, waveforms; all off by default).
struct AbfDacInfo_t {
    std::int16_t nDACNum = 0;
    std::int16_t nTelegraphDACScaleFactorEnable = 0;
    float fInstrumentHoldingLevel = 0.0f;
    float fDACScaleFactor = 1.0f;
    float fDACHoldingLevel = 0.0f;
    float fDACCalibrationFactor = 1.0f;
    float fDACCalibrationOffset = 0.0f;
    std::int32_t lDACChannelNameIndex = 0;
    std::int32_t lDACChannelUnitsIndex = 0;
    std::int32_t lDACFilePtr = 0;
    std::int32_t lDACFileNumEpisodes = 0;
    std::int16_t nWaveformEnable = 0;
    std::int16_t nWaveformSource = 0;
    std::int16_t nInterEpisodeLevel = 0;
    float fDACFileScale = 1.0f;
    float fDACFileOffset = 0.0f;
    std::int32_t lDACFileEpisodeNum = 0;
    std::int16_t nDACFileADCNum = 0;
};

struct AbfStatsRegionInfo_t {
    std::int16_t nRegionNum = 0;
    std::int16_t nADCNum = 0;
    std::int16_t nStatsActiveChannels = 0;
    std::int16_t nStatsSearchRegionFlags = 0;
    std::int16_t nStatsSelectedRegion = 0;
    std::int16_t nStatsSmoothing = 1;
    std::int16_t nStatsSmoothingEnable = 0;
    std::int16_t nStatsBaseline = 0;
    std::int32_t lStatsBaselineStart = 0;
    std::int32_t lStatsBaselineEnd = 0;
    std::int32_t lStatsMeasurements = 0;
    std::int32_t lStatsStart = 0;
    std::int32_t lStatsEnd = 0;
    std::int16_t nRiseBottomPercentile = 10;
    std::int16_t nRiseTopPercentile = 90;
    std::int16_t nDecayBottomPercentile = 10;
    std::int16_t nDecayTopPercentile = 90;
};

// Colours are 0x00BBGGRR.
constexpr std::uint32_t abfRgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFFu) | (green & 0xFFu) << 8 | (blue & 0xFFu) << 16;
}

// One trace of the scope window.
struct AbfScopeTrace_t {
    std::string szName; // at most abfTraceNameBytes bytes are stored (UTF-8 kept whole)
    std::int16_t nMxOffset = 0;
    std::uint32_t rgbColor = abfRgb(0, 0, 255);
    std::int8_t nPenWidth = 1;
    std::int8_t bDrawPoints = 0;
    std::int8_t bHidden = 0;
    std::int8_t bFloatData = 0;
    float fVertProportion = 0.0f;
    float fDisplayGain = 1.0f;
    float fDisplayOffset = 0.0f;
};

// How the acquisition program showed the signals (readers may ignore it).
struct AbfScopeConfig_t {
    std::uint32_t dwFlags = 0;
    float fDisplayStart = 0.0f;
    float fDisplayEnd = 1.0f;
    std::int16_t nYAxisWidth = 0;
    std::int16_t nTraceCount = 0;
    std::array<AbfScopeTrace_t, abfAdcCount> TraceList;
};

// Tag types.
constexpr std::int16_t abfTimeTag = 0;
constexpr std::int16_t abfCommentTag = 1;

struct AbfTag_t {
    std::int32_t lTagTime = 0; // in fSynchTimeUnit, or in samples when that is 0
    std::string sComment;      // at most abfTagCommentBytes bytes; see setComment
    std::int16_t nTagType = abfCommentTag;
    std::int16_t nVoiceTagNumber = 0;

    // Stores the UTF-8 text cut to at most abfTagCommentBytes bytes, never
    // inside a character.
    void setComment(const std::string &utf8Text);
};

// One sweep: its first sample and its length, both counted over all
// channels of the file.
struct AbfSynch_t {
    std::int32_t lStart = 0;
    std::int32_t lLength = 0;
};

// The longest prefix of `text` that has at most `maxBytes` bytes and does not
// end inside a UTF-8 character.
std::string abfCutUtf8(const std::string &text, std::size_t maxBytes);

#endif
