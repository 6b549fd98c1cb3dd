#include "acquisition/abfformat.h"

#include "acquisition/datahook.h"
#include "acquisition/samplering.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace {

// Keeps only the tags (in rows) of rows the file holds: a file that met a
// failed write holds fewer rows than were tagged, and readers stretch the
// data to a tag past its end.
void dropTagsPastData(ABF &abf) {
    const int64_t held = abf.fileInfo.DataSection.llNumEntries / 2;
    abf.tags.erase(
        std::remove_if(abf.tags.begin(), abf.tags.end(), [held](const AbfTag_t &tag) { return tag.lTagTime >= held; }),
        abf.tags.end());
}

// With a full ADC range of 0.45 and 32768 codes per side, the scale factor
// 0.45 / (step x 32768) makes a reader compute value = code x step.
constexpr float fullAdcRange = 0.45f;
constexpr double codesPerSide = 32768.0;
constexpr int dacEntries = 8;
constexpr uint32_t dacBlocks = 4;
constexpr uint32_t scopeBlocks = 2;
// The creator version packed as major, minor and bugfix above a zero byte.
constexpr uint32_t creatorVersion = (1u << 24) + (11u << 16) + (8u << 8);

uint32_t blocksFor(int64_t bytes) {
    return static_cast<uint32_t>((bytes + int64_t(abfBlockSize) - 1) / int64_t(abfBlockSize));
}

// The unit text of a range as a file stores it: "mV", "pA", "V" (a range
// without prefix carries the blank of "no prefix" in front).
QByteArray unitText(const vx4cl::RangedMeasurement_t &range) {
    return QString::fromStdString(range.getPrefixedUnit()).trimmed().toUtf8();
}

float scaleFactor(const vx4cl::RangedMeasurement_t &range) {
    return range.step > 0.0 ? static_cast<float>(fullAdcRange / (range.step * codesPerSide)) : 1.0f;
}

QString channelNumber(int channel) {
    return QStringLiteral("%1").arg(channel + 1, 3, 10, QLatin1Char('0'));
}

} // namespace

AbfFormat::AbfFormat(Files_t files, std::function<std::unique_ptr<ABF>()> createFile,
                     std::function<bool(vx4cl::Measurement_t &)> holdingVoltage)
    : given(std::move(files)), createFile(std::move(createFile)), holdingVoltage(std::move(holdingVoltage)),
      channelFiles(this->given.currentChannels + this->given.gpChannels) {
    fileChannels.reserve(this->given.currentChannels + this->given.gpChannels);
}

bool AbfFormat::anyFileOpen() const {
    return std::any_of(channelFiles.begin(), channelFiles.end(), [](const auto &file) { return file != nullptr; });
}

bool AbfFormat::openFile(const QString &path, bool first) {
    if (first) {
        recordingHoldingKnown = holdingVoltage(recordingHoldingVoltage);
    }
    // Tags may come as soon as a file is open: everything they use is set
    // here, for the new file.
    sweeps = given.episodic && given.sweepSamples > 0;
    if (sweeps && given.sweepSamples * 2 > std::numeric_limits<int32_t>::max()) {
        // A sweep length is a 32-bit count of the file's samples.
        qWarning().noquote() << QStringLiteral("Recording: sweeps of %1 samples do not fit an ABF file; recording "
                                               "gap-free")
                                    .arg(static_cast<qlonglong>(given.sweepSamples));
        sweeps = false;
    }
    rowsWritten.store(0);
    if (!first) {
        tagTable.clear();
        pendingTagTime = 0; // a tag pending from the previous file lands at the start of this one
    }
    fileLosses.clear();
    filePath = path;
    return openChannelFiles();
}

QString AbfFormat::channelPath(int channel) const {
    // The channel marker is in the file name, after any folder.
    QString path = filePath;
    const int marker = path.lastIndexOf(QStringLiteral("%1"));
    if (marker >= 0) {
        path.replace(marker, 2, channelNumber(channel));
    }
    return path;
}

bool AbfFormat::openChannelFiles() {
    for (std::size_t i = 0; i < channelFiles.size(); ++i) {
        if (!given.recorded[i]) {
            continue;
        }
        std::unique_ptr<ABF> file = createFile();
        if (file->Open(QFile::encodeName(channelPath(static_cast<int>(i))).toStdString(), 50) != 1) {
            // Nothing of a failed open stays open.
            for (auto &opened : channelFiles) {
                if (opened) {
                    opened->Close();
                    opened.reset();
                }
            }
            return false;
        }
        channelFiles[i] = std::move(file);
    }
    return true;
}

bool AbfFormat::beginFile() {
    // The buffers are made by the recording's thread at its first file, not
    // at the Record click.
    if (channelBuffers.empty()) {
        channelBuffers.resize(std::size_t(given.currentChannels + given.gpChannels) * blockStride);
        rows.reserve(std::size_t(SampleRing::rowCount) * given.totalChannels);
    }
    const double samplingRate = *given.samplingRate;
    sampleInterval = static_cast<float>(1.0e6 / (samplingRate > 0.0 ? samplingRate : 1.0));
    const bool laidOut = layOutHeaders();
    sweepIndex = 0;
    sweepStart = 0;
    synchTable.clear();
    for (const QString &comment : openingTags) {
        AbfTag_t tag;
        tag.setComment(comment.toUtf8().toStdString());
        tagTable.push_back(std::move(tag));
    }
    openingTags.clear();
    return laidOut;
}

bool AbfFormat::layOutHeaders() {
    bool laidOut = true;
    fileChannels.clear();
    for (std::size_t i = 0; i < channelFiles.size(); ++i) {
        if (channelFiles[i]) {
            fileChannels.push_back(static_cast<int>(i));
            // After a stop that no longer waits for the disk nothing is
            // stored in these files: they are removed as they close.
            if (!given.writesAbandoned()) {
                laidOut = layOutHeader(*channelFiles[i], static_cast<int>(i)) && laidOut;
            }
        }
    }
    return laidOut;
}

bool AbfFormat::switchRange(uint32_t /*column*/, const vx4cl::RangedMeasurement_t & /*previous*/,
                            const vx4cl::RangedMeasurement_t & /*range*/, const QString &text) {
    if (rowsWritten.load() == 0 && anyFileOpen()) {
        // Nothing is stored yet: the files start again under the new scale,
        // keeping their names and the tags marked so far.
        for (auto &file : channelFiles) {
            if (file) {
                file->Close();
                file.reset();
            }
        }
        if (openChannelFiles() && layOutHeaders()) {
            AbfTag_t tag;
            tag.setComment(text.toUtf8().toStdString());
            tagTable.push_back(std::move(tag));
            return false;
        }
    }
    // The files end at this row; the next ones open with the change.
    openingTags.push_back(text);
    return true;
}

bool AbfFormat::layOutHeader(ABF &abf, int channel) {
    const bool isCurrent = channel < int(given.currentChannels);
    const int index = isCurrent ? channel : channel - int(given.currentChannels);
    const QByteArray name =
        ((isCurrent ? QStringLiteral("I") : QStringLiteral("GP")) + QString::number(index)).toUtf8();
    const vx4cl::RangedMeasurement_t &range = isCurrent ? (*given.currentRanges)[static_cast<std::size_t>(index)]
                                                        : (*given.gpRanges)[static_cast<std::size_t>(index)];
    const vx4cl::RangedMeasurement_t &voltageRange = *given.voltageRange;
    bool ok = true;
    auto check = [&ok](int result) { ok = result == 1 && ok; };
    auto putString = [&](const QByteArray &text) {
        check(abf.PutString(text.constData()));
        return abf.GetStringNumber();
    };

    check(abf.InitFileInfo());
    check(abf.InitStrings());
    uint32_t block = 1;

    AbfFileInfo_t &info = abf.fileInfo;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    info.uFileStartDate = static_cast<uint32_t>(date.year() * 10000 + date.month() * 100 + date.day());
    info.uFileStartTimeMS = static_cast<uint32_t>(time.msecsSinceStartOfDay());
    const QByteArray guid = QUuid::createUuid().toRfc4122();
    std::memcpy(info.FileGUID.data(), guid.constData(), std::min<std::size_t>(guid.size(), info.FileGUID.size()));
    info.uCreatorVersion = creatorVersion;
    info.uCreatorNameIndex = static_cast<uint32_t>(putString(QCoreApplication::applicationName().remove(' ').toUtf8()));

    check(abf.InitProtocolSection());
    info.ProtocolSection = {block, abfProtocolBytes, 1};
    block += 1;
    AbfProtocolInfo_t &protocol = abf.protocol;
    protocol.nOperationMode = sweeps ? abfModeEpisodic : abfModeGapFree;
    // Sweep starts and tag times count rows, gap-free too: a unit of 0 would
    // make readers take tag times as samples of both signals.
    protocol.fSynchTimeUnit = sampleInterval;
    protocol.lNumberOfTrials = sweeps ? 1 : 0;
    protocol.fADCSequenceInterval = sampleInterval;
    protocol.fADCRange = fullAdcRange;

    putString("(untitled)");
    const int nameIndex = putString(name);
    const int unitIndex = putString(unitText(range));
    const int voltageNameIndex = putString("V");
    const int voltageUnitIndex = putString(unitText(voltageRange));

    info.ADCSection = {block, abfAdcBytes, 2};
    block += 1;
    check(abf.InitADCSection(0));
    AbfAdcInfo_t &signal = abf.adc[0];
    signal.nADCNum = 0;
    signal.nADCPtoLChannelMap = 0;
    signal.fADCProgrammableGain = 1.0f;
    signal.fInstrumentScaleFactor = scaleFactor(range);
    // General-purpose codes are stored moved by 0x8000: the offset moves them back.
    signal.fInstrumentOffset = isCurrent ? 0.0f : static_cast<float>(range.step * codesPerSide + range.min);
    signal.lADCChannelNameIndex = nameIndex;
    signal.lADCUnitsIndex = unitIndex;
    check(abf.InitADCSection(1));
    AbfAdcInfo_t &voltage = abf.adc[1];
    voltage.nADCNum = 1;
    voltage.nADCPtoLChannelMap = 1;
    voltage.fADCProgrammableGain = 1.0f;
    voltage.fInstrumentScaleFactor = scaleFactor(voltageRange);
    voltage.fInstrumentOffset = 0.0f;
    voltage.lADCChannelNameIndex = voltageNameIndex;
    voltage.lADCUnitsIndex = voltageUnitIndex;

    info.DACSection = {block, abfDacBytes, dacEntries};
    block += dacBlocks;
    for (int d = 0; d < dacEntries; ++d) {
        check(abf.InitDACSection(d));
        AbfDacInfo_t &dac = abf.dac[static_cast<std::size_t>(d)];
        dac.nDACNum = static_cast<int16_t>(d);
        dac.lDACChannelNameIndex = voltageNameIndex;
        dac.lDACChannelUnitsIndex = voltageUnitIndex;
    }
    if (recordingHoldingKnown && recordingHoldingVoltage.unit == voltageRange.unit) {
        // In the unit of the voltage signal.
        vx4cl::Measurement_t holding = recordingHoldingVoltage;
        holding.convertValue(voltageRange.prefix);
        abf.dac[0].fDACHoldingLevel = static_cast<float>(holding.value);
    }

    check(abf.InitStatsRegionSection());
    info.StatsRegionSection = {block, abfStatsRegionBytes, 1};
    block += 1;

    const int stringBytes = abf.GetStringsTotLen();
    info.StringsSection = {block, static_cast<uint32_t>(stringBytes), abf.GetStringNumber()};
    block += blocksFor(stringBytes);

    check(abf.InitScopeSection());
    info.ScopeSection = {block, abfScopeBytes, 1};
    block += scopeBlocks;
    abf.scope.fDisplayEnd = 1.0f;
    for (int t = 0; t < 2; ++t) {
        AbfScopeTrace_t &trace = abf.scope.TraceList[static_cast<std::size_t>(t)];
        trace.szName = t == 0 ? name.toStdString() : std::string("V");
        trace.nMxOffset = static_cast<int16_t>(t);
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

    info.DataSection = {block, 2, 0};
    info.TagSection = {0, abfTagBytes, 0};

    check(abf.WriteADCInfo());
    check(abf.WriteDACInfo());
    check(abf.WriteStatsRegion());
    check(abf.WriteStrings());
    check(abf.WriteScopeInfo());
    return ok;
}

int64_t AbfFormat::readRows(DataHook &hook, bool filtered) {
    hook.readRaw(rows, filtered, 1, 0);
    return static_cast<int64_t>(rows.size());
}

int64_t AbfFormat::readSpareRows(DataHook &hook, bool filtered) {
    hook.readRaw(spareRows, filtered, 1, 0);
    return static_cast<int64_t>(spareRows.size());
}

void AbfFormat::useSpareRows() {
    rows.swap(spareRows);
}

bool AbfFormat::writeRows(int64_t offset, int64_t count) {
    const uint32_t totalChannels = given.totalChannels;
    const uint32_t voltageChannels = given.voltageChannels;
    const int currentChannels = int(given.currentChannels);
    const std::size_t files = fileChannels.size();
    const int16_t *row = rows.data() + offset;
    for (int64_t rowsLeft = count / totalChannels; rowsLeft > 0;) {
        const int n = static_cast<int>(std::min<int64_t>(rowsPerBlock, rowsLeft));
        for (int r = 0; r < n; ++r, row += totalChannels) {
            const int16_t voltage = row[0];
            for (std::size_t f = 0; f < files; ++f) {
                const int channel = fileChannels[f];
                int16_t code = row[voltageChannels + static_cast<uint32_t>(channel)];
                if (channel >= currentChannels) {
                    // The unsigned general-purpose code moved into the signed range.
                    code = static_cast<int16_t>(static_cast<uint16_t>(code) ^ 0x8000u);
                }
                int16_t *pair = channelBuffers.data() + f * blockStride + 2 * r;
                pair[0] = code;
                pair[1] = voltage;
            }
        }
        for (std::size_t f = 0; f < files; ++f) {
            ABF &file = *channelFiles[static_cast<std::size_t>(fileChannels[f])];
            if (file.WriteRawData(channelBuffers.data() + f * blockStride, 2, 2 * n) != 1) {
                return false;
            }
        }
        rowsWritten.fetch_add(n);
        rowsLeft -= n;
    }
    return true;
}

void AbfFormat::rowsCommitted(int64_t valuesWritten, int64_t fileLimit) {
    if (!sweeps) {
        return;
    }
    // Every sweep that ended in this write; one that ends with the file is
    // the file's last sweep, which closeFile records.
    const auto sweepLength = static_cast<int32_t>(given.sweepSamples * 2);
    for (int64_t end = (sweepIndex + 1) * given.sweepValues; end <= valuesWritten && end < fileLimit;
         end += given.sweepValues) {
        synchTable.push_back({static_cast<int32_t>(sweepStart), sweepLength});
        sweepStart += given.sweepSamples;
        ++sweepIndex;
    }
}

int32_t AbfFormat::currentTagTime() const {
    return tagTimeOf(rowsWritten.load());
}

int32_t AbfFormat::tagTimeOf(int64_t row) const {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(0, row), std::numeric_limits<int32_t>::max()));
}

int32_t AbfFormat::realTimeOf(int64_t row) const {
    // A loss before the file's first row does not move the file's rows: the
    // file starts with the rows that came after it.
    int64_t lost = 0;
    for (const auto &loss : fileLosses) {
        if (loss.first > 0 && loss.first <= row) {
            lost += loss.second;
        }
    }
    return tagTimeOf(row + lost);
}

void AbfFormat::markLoss(int64_t row, const DataLoss_t &loss) {
    if (!anyFileOpen()) {
        return;
    }
    fileLosses.emplace_back(std::max<int64_t>(0, row), std::max<int64_t>(0, loss.rows));
    AbfTag_t tag;
    tag.lTagTime = tagTimeOf(row);
    tag.setComment(dataLossTag(loss).toUtf8().toStdString());
    // A shortfall is told after the rows that followed it: its tag may go
    // before tags set since, and the table stays in time order.
    const auto at = std::upper_bound(tagTable.begin(), tagTable.end(), tag.lTagTime,
                                     [](int32_t time, const AbfTag_t &other) { return time < other.lTagTime; });
    tagTable.insert(at, std::move(tag));
}

void AbfFormat::storeTag(const QString &comment) {
    AbfTag_t tag;
    tag.lTagTime = pendingTagTime;
    tag.setComment(comment.toUtf8().toStdString());
    tagTable.push_back(std::move(tag));
    tagPending = false;
    pendingTagTime = 0;
}

void AbfFormat::markTag(bool open) {
    if (!anyFileOpen() && !open) {
        return;
    }
    if (tagPending) {
        storeTag(QStringLiteral("Empty tag %1").arg(emptyTagCounter++));
    }
    tagPending = true;
    pendingTagTime = currentTagTime();
}

void AbfFormat::saveTag(bool open, const QString &text) {
    if ((!anyFileOpen() && !open) || text == QLatin1String(invalidTagText)) {
        return;
    }
    storeTag(text);
}

bool AbfFormat::closeFile(int64_t valuesWritten) {
    bool stored = true;
    if (anyFileOpen()) {
        if (sweeps) {
            // The sweep in progress; a recording that stopped right at a
            // sweep end has none.
            const int64_t lastLength = (valuesWritten - sweepIndex * given.sweepValues) / given.totalChannels * 2;
            if (lastLength > 0 || synchTable.empty()) {
                synchTable.push_back({static_cast<int32_t>(sweepStart), static_cast<int32_t>(lastLength)});
            }
        }
        if (tagPending) {
            // Saved in these files; the mark stays pending for the next file.
            storeTag(QStringLiteral("Empty tag %1").arg(emptyTagCounter++));
            tagPending = true;
        }
        if (rowsWritten.load() == 0) {
            // Nothing a reader could open: removed without further writes.
            for (std::size_t i = 0; i < channelFiles.size(); ++i) {
                if (channelFiles[i]) {
                    channelFiles[i]->Close();
                    channelFiles[i].reset();
                    QFile::remove(channelPath(static_cast<int>(i)));
                }
            }
        } else {
            stored = finishFiles();
            for (auto &file : channelFiles) {
                file.reset();
            }
        }
    }
    return stored;
}

bool AbfFormat::finishFiles() {
    bool ok = true;
    auto check = [&ok](int result) { ok = result == 1 && ok; };
    std::vector<ABF *> files;
    for (const int channel : fileChannels) {
        if (channelFiles[static_cast<std::size_t>(channel)]) {
            files.push_back(channelFiles[static_cast<std::size_t>(channel)].get());
        }
    }
    // After a failed store the data counts hold only each file's rows; the
    // sections below go behind them (or, on a full disk, stay out of the map).
    bool dataFailed = false;
    int64_t commonRows = std::numeric_limits<int64_t>::max();
    for (ABF *abf : files) {
        if (abf->FlushData() != 1) {
            dataFailed = true;
            ok = false;
        }
        commonRows = std::min(commonRows, abf->fileInfo.DataSection.llNumEntries / 2);
    }
    int error = 0;
    auto noteError = [&error](const ABF &abf) {
        if (error == 0) {
            error = abf.LastError();
        }
    };
    // Sweep files whose data met a failed write become gap-free, each cut to
    // the rows all files hold (a cut needs no new space). Never kept in
    // sweeps: their last sweep would mostly be partial, which some readers
    // hide.
    const bool dataGapFree = sweeps && dataFailed;
    if (dataGapFree) {
        for (ABF *abf : files) {
            noteError(*abf);
            check(abf->CutData(commonRows * 2));
        }
    }

    bool gapFree = dataGapFree;
    if (sweeps && !gapFree) {
        // Starts in real time (rows), lengths in values of both signals.
        std::vector<AbfSynch_t> synch;
        synch.reserve(synchTable.size());
        int32_t longest = 0;
        for (AbfSynch_t sweep : synchTable) {
            if (sweep.lStart >= commonRows) {
                break;
            }
            sweep.lLength = static_cast<int32_t>(
                std::min<int64_t>(sweep.lLength, std::max<int64_t>(0, commonRows - sweep.lStart) * 2));
            longest = std::max(longest, sweep.lLength);
            sweep.lStart = realTimeOf(sweep.lStart);
            synch.push_back(sweep);
        }
        for (ABF *abf : files) {
            AbfFileInfo_t &info = abf->fileInfo;
            const auto count = static_cast<int64_t>(synch.size());
            const uint32_t block = info.DataSection.uBlockIndex +
                                   blocksFor(int64_t(info.DataSection.uBytes) * info.DataSection.llNumEntries);
            info.uActualEpisodes = static_cast<uint32_t>(count);
            info.SynchArraySection = {block, abfSynchBytes, count};
            abf->synch = synch;
            if (abf->WriteSynchData() != 1) {
                noteError(*abf);
                gapFree = true;
            }
            abf->protocol.lEpisodesPerRun = static_cast<int32_t>(count);
            abf->protocol.lNumSamplesPerEpisode = longest;
        }
        const int64_t fullLength = given.sweepSamples * 2;
        if (!gapFree && !synch.empty() && synch.back().lLength < fullLength) {
            given.note(QStringLiteral("last sweep partial: %1 rows").arg(synch.back().lLength / 2));
        }
    }
    // A sweep table that could not be written takes the tags with it; files
    // closed gap-free after a failed data write keep theirs, in rows, where
    // the disk has room for them.
    if (!tagTable.empty() && (!gapFree || dataGapFree)) {
        // In sweep files tag times are real times, as the sweep starts.
        std::vector<AbfTag_t> tags = tagTable;
        if (sweeps && !gapFree) {
            for (AbfTag_t &tag : tags) {
                tag.lTagTime = realTimeOf(tag.lTagTime);
            }
        }
        for (ABF *abf : files) {
            AbfFileInfo_t &info = abf->fileInfo;
            uint32_t block = info.DataSection.uBlockIndex +
                             blocksFor(int64_t(info.DataSection.uBytes) * info.DataSection.llNumEntries);
            if (info.SynchArraySection.llNumEntries > 0) {
                block =
                    info.SynchArraySection.uBlockIndex + blocksFor(info.SynchArraySection.llNumEntries * abfSynchBytes);
            }
            abf->tags = tags;
            if (dataFailed) {
                dropTagsPastData(*abf);
            }
            info.TagSection = {block, abfTagBytes, static_cast<int64_t>(abf->tags.size())};
            if (abf->WriteTagsInfo() != 1) {
                noteError(*abf);
                ok = false;
                gapFree = gapFree || sweeps;
            }
        }
    }
    if (gapFree) {
        ok = false;
        closeAsGapFree();
        const QString cause = error != 0 ? qt_error_string(error) : QStringLiteral("write failed");
        if (dataGapFree) {
            given.note(QStringLiteral("A data write failed (%1): the sweep files were closed gap-free with the "
                                      "%2 rows each holds")
                           .arg(cause)
                           .arg(static_cast<qlonglong>(commonRows)));
        } else {
            given.note(QStringLiteral("The sweep table could not be written (%1): the files were closed "
                                      "gap-free with the %2 rows each holds")
                           .arg(cause)
                           .arg(static_cast<qlonglong>(commonRows)));
        }
    }
    for (ABF *abf : files) {
        check(abf->WriteFileInfo());
        check(abf->WriteProtocolInfo());
        check(abf->Close());
    }
    return ok;
}

void AbfFormat::closeAsGapFree() {
    for (const int channel : fileChannels) {
        ABF *abf = channelFiles[static_cast<std::size_t>(channel)].get();
        if (abf == nullptr) {
            continue;
        }
        AbfFileInfo_t &info = abf->fileInfo;
        abf->protocol.nOperationMode = abfModeGapFree;
        abf->protocol.lNumSamplesPerEpisode = 0; // chosen for gap-free readers as the header is written
        abf->protocol.lEpisodesPerRun = 1;
        abf->protocol.lNumberOfTrials = 0;
        info.uActualEpisodes = 0;
        info.SynchArraySection = {0, 0, 0};
        abf->synch.clear();
        if (info.TagSection.llNumEntries > 0) {
            // Tags already in the file are written again in place, in rows.
            abf->tags = tagTable;
            dropTagsPastData(*abf);
            info.TagSection.llNumEntries = static_cast<int64_t>(abf->tags.size());
            if (abf->WriteTagsInfo() != 1) {
                info.TagSection = {0, abfTagBytes, 0};
            }
        } else {
            info.TagSection = {0, abfTagBytes, 0};
        }
    }
}
