#include "acquisition/datawriterconsumer.h"

#include "acquisition/datahook.h"
#include "devicelib/vx4commlib.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Rounds half away from zero; negative and non-finite counts give 0.
int64_t wholeCount(double samples) {
    if (!(samples > 0.0)) {
        return 0;
    }
    if (samples >= 9.0e18) {
        return std::numeric_limits<int64_t>::max() / 4096;
    }
    return std::llround(samples);
}

// A received range replaces the one in use once something was received:
// every range of a device has a step.
void takeOver(vx4cl::RangedMeasurement_t &inUse, const vx4cl::RangedMeasurement_t &received) {
    if (received.step > 0.0) {
        inUse = received;
    }
}

} // namespace

DataWriterConsumer::DataWriterConsumer(QObject *owner, SampleRing &ring, int format, QString dataExtension,
                                       QString channelPart)
    : DeviceDataConsumer(owner, ring), format(format), dataExtension(std::move(dataExtension)),
      channelPart(std::move(channelPart)), activeFlags(currentChannels + gpChannels, true),
      activeCount(totalChannelsNum), activeFlagsInUse(activeFlags), activeCountInUse(activeCount) {
    // started and finished come from the recording thread; the receivers get
    // them queued, in this order.
    connect(this, &QThread::started, this, [this] { emit recording(true); });
    connect(this, &QThread::finished, this, [this] { emit recording(false); });
}

DataWriterConsumer::~DataWriterConsumer() = default;

void DataWriterConsumer::setRecordSettingsDialog(RecordSettingsDialog *dialog) {
    recordSettingsDialog = dialog;
}

void DataWriterConsumer::setChannelActive(int pos, bool active) {
    if (pos < 0 || pos >= static_cast<int>(activeFlags.size())) {
        return;
    }
    const auto at = static_cast<std::size_t>(pos);
    if (activeFlags[at]) {
        --activeCount;
    }
    activeFlags[at] = active;
    if (active) {
        ++activeCount;
    }
}

void DataWriterConsumer::onStartConsuming() {
    onStopConsuming();
    activeFlagsInUse = activeFlags;
    activeCountInUse = activeCount;
    if (recordSettingsDialog == nullptr || recordSettingsDialog->getRecordFormat() != format) {
        return; // the other writer records
    }

    // What the recording needs is in place before its first file opens: from
    // then on the GUI thread may mark tags in it.
    settings = recordSettingsDialog->getDataSize();
    const int64_t rowValues = totalChannels;
    valuesRemaining = settings.unlimited ? -1 : wholeCount(settings.recordSamples) * rowValues;
    const int64_t chunkRows = settings.chunked ? wholeCount(settings.chunkSamples) : 0;
    chunkValues = chunkRows > 0 ? chunkRows * rowValues : -1;
    if (settings.episodic) {
        sweepSamples = wholeCount(settings.sweepSamples);
        sweepValues = sweepSamples * rowValues;
    }
    fileOpened = false;
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        tagPending = false;
        emptyTagCounter = 1;
        opened = openFile();
    }
    if (!opened) {
        warnUser(QString::fromLatin1(openFailedText));
        return;
    }
    // The recording holds the rows written from now on.
    dataHook = createDataHook();
    startConsumerThread();
}

void DataWriterConsumer::onStopConsuming() {
    stopConsumerThread();
    delete dataHook;
    dataHook = nullptr;
}

void DataWriterConsumer::onSamplingRateChanged(vx4cl::Measurement_t /*baseSamplingRate*/, vx4cl::Measurement_t rate) {
    rate.convertValue(vx4cl::noPrefixIndex);
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingSamplingRate = rate.value;
}

void DataWriterConsumer::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    pendingVoltageRange = std::move(range);
}

void DataWriterConsumer::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < currentChannelsNum) {
        pendingCurrentRanges[static_cast<std::size_t>(channelIdx)] = std::move(range);
    }
}

void DataWriterConsumer::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (channelIdx >= 0 && channelIdx < gpChannelsNum) {
        pendingGpRanges[static_cast<std::size_t>(channelIdx)] = std::move(range);
    }
}

void DataWriterConsumer::onMarkTagTime() {
    std::lock_guard<std::mutex> lock(fileMutex);
    tagPending = true;
}

void DataWriterConsumer::onSaveTagString(QString /*tagString*/) {
    std::lock_guard<std::mutex> lock(fileMutex);
    tagPending = false;
}

bool DataWriterConsumer::beginFile() {
    valuesWritten = 0;
    // This file's share of the recording.
    int64_t share = 0;
    if (chunkValues > 0) {
        moreFiles = valuesRemaining < 0 || valuesRemaining > chunkValues;
        share = moreFiles ? chunkValues : valuesRemaining;
    } else {
        moreFiles = false;
        share = valuesRemaining < 0 ? std::numeric_limits<int64_t>::max() : valuesRemaining;
    }
    // What the format cannot hold in one file goes to further files.
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    if (maxRowsPerFile <= std::numeric_limits<int64_t>::max() / rowValues && share > maxRowsPerFile * rowValues) {
        share = maxRowsPerFile * rowValues;
        moreFiles = true;
    }
    fileLimit = share;
    if (valuesRemaining >= 0) {
        valuesRemaining -= share;
    }
    switchPending = false;

    std::lock_guard<std::mutex> lock(settingsMutex);
    samplingRate = pendingSamplingRate;
    takeOver(voltageRange, pendingVoltageRange);
    for (std::size_t c = 0; c < currentRanges.size(); ++c) {
        takeOver(currentRanges[c], pendingCurrentRanges[c]);
    }
    for (std::size_t g = 0; g < gpRanges.size(); ++g) {
        takeOver(gpRanges[g], pendingGpRanges[g]);
    }
    return true;
}

bool DataWriterConsumer::closeFile() {
    if (!switchPending) {
        delete dataHook;
        dataHook = nullptr;
    }
    return true;
}

void DataWriterConsumer::warnUser(const QString &text) {
    QMessageBox::warning(nullptr, QStringLiteral("Warning"), text);
}

bool DataWriterConsumer::prepareNextFile(QString &path) {
    QString displayName;
    recordSettingsDialog->makeFileNames(fileOpened, path, displayName, channelPart, dataExtension);
    if (!writeHeaderFile()) {
        return false;
    }
    emit newRecordFile(displayName);
    fileOpened = true;
    return true;
}

bool DataWriterConsumer::writeHeaderFile() {
    std::string headerTemplate;
    vx4CommLib::getHeaderTemplate(headerTemplate);
    QString text = QString::fromStdString(headerTemplate);

    QString activeChannels;
    for (std::size_t i = 0; i < activeFlagsInUse.size(); ++i) {
        if (activeFlagsInUse[i]) {
            activeChannels += QLatin1Char(' ') + QString::number(i + 1);
        }
    }
    // A value the library cannot give leaves its marker in the text.
    vx4cl::RangedMeasurement_t range;
    if (vx4CommLib::getCurrentRange(range, 0) == vx4CommLib::Success) {
        text.replace(QStringLiteral("%currentRange%"), QString::fromStdString(range.label(8)));
    }
    vx4cl::Measurement_t rate;
    if (vx4CommLib::getSamplingRate(rate) == vx4CommLib::Success) {
        text.replace(QStringLiteral("%samplingRate%"), QString::fromStdString(rate.label(8)));
    }
    text.replace(QStringLiteral("%dateHour%"),
                 QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy hh:mm:ss.zzz")));
    text.replace(QStringLiteral("%activeChannels%"), activeChannels);
    uint16_t ratio = 0;
    if (vx4CommLib::getOversamplingRatio(ratio) == vx4CommLib::Success) {
        text.replace(QStringLiteral("%oversamplingRatio%"), QString::number(ratio));
        text.replace(QStringLiteral("%oversamplingFlag%"), QStringLiteral("enabled"));
    }

    const QString folder = recordSettingsDialog->getRecordFolder();
    QDir dir;
    if (!dir.exists(folder) && !dir.mkdir(folder)) {
        return false;
    }
    QFile header(folder + recordSettingsDialog->getFileName() + headerExtension);
    if (!header.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    const bool written = header.write(bytes) == bytes.size() && header.flush();
    header.close();
    return written && header.error() == QFileDevice::NoError;
}

bool DataWriterConsumer::switchFile(QString &failure) {
    std::lock_guard<std::mutex> lock(fileMutex);
    switchPending = true;
    if (!closeFile()) {
        failure = QString::fromLatin1(writeFailedText);
    } else if (!openFile()) {
        failure = QString::fromLatin1(openFailedText);
    } else if (!beginFile()) {
        failure = QString::fromLatin1(writeFailedText);
    }
    switchPending = false;
    return failure.isEmpty();
}

void DataWriterConsumer::markLoss(int64_t /*row*/, const DataLoss_t & /*loss*/) {}

void DataWriterConsumer::reportLosses(int64_t values) {
    const std::vector<DataLoss_t> losses = dataHook->takeLosses();
    if (losses.empty()) {
        return;
    }
    const int64_t rowValues = std::max<int64_t>(1, totalChannels);
    const uint64_t readStart = dataHook->lastReadStart();
    const int64_t rowsRead = values / rowValues;
    for (const DataLoss_t &loss : losses) {
        // The rows of the read go to the current file from its end on; a
        // loss beyond the file's share is marked at its end.
        const int64_t offset =
            loss.position > readStart ? std::min<int64_t>(int64_t(loss.position - readStart), rowsRead) : 0;
        {
            std::lock_guard<std::mutex> lock(fileMutex);
            markLoss(std::min(valuesWritten / rowValues + offset, fileLimit / rowValues), loss);
        }
        if (loss.cause == DataLoss_t::ReaderLapped) {
            qWarning().noquote() << QStringLiteral("Recording: %1 rows were lost: the writer fell a full ring behind")
                                        .arg(static_cast<qlonglong>(loss.rows));
            emit dataLost(loss);
        }
    }
}

void DataWriterConsumer::run() {
    QString failure;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        if (!beginFile()) {
            failure = QString::fromLatin1(writeFailedText);
        }
    }
    // Writes the `count` values just read. A read that crosses the end of
    // files goes on in as many further files as it needs (each opened when
    // there is something to put in it); what lies beyond the recording's end
    // is dropped.
    bool complete = false;
    auto store = [&](int64_t count) {
        for (int64_t offset = 0; offset < count;) {
            if (valuesWritten >= fileLimit && !switchFile(failure)) {
                break;
            }
            const int64_t take = std::min(count - offset, fileLimit - valuesWritten);
            if (!writeValues(offset, take)) {
                failure = QString::fromLatin1(writeFailedText);
                break;
            }
            valuesWritten += take;
            offset += take;
            valuesCommitted();
            if (valuesWritten >= fileLimit && !moreFiles) {
                complete = true;
                requestStop(); // the recording is complete
                break;
            }
        }
    };
    while (failure.isEmpty() && !isStopRequested()) {
        if (valuesWritten >= fileLimit && !moreFiles) {
            complete = true;
            break; // a recording with room for nothing
        }
        const int64_t count = readValues();
        reportLosses(count);
        if (count == 0) {
            // Reads return at once while the ring is stopped (no producer).
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        store(count);
    }
    // Stopped before its end, the recording still takes the rows that were
    // in the ring when the stop came (the read no longer waits).
    if (failure.isEmpty() && !complete) {
        const int64_t count = readValues();
        reportLosses(count);
        store(count);
    }
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(fileMutex);
        switchPending = false;
        closed = closeFile();
    }
    if (failure.isEmpty() && !closed) {
        failure = QString::fromLatin1(writeFailedText);
    }
    if (!failure.isEmpty()) {
        requestStop();
        // Shown by the GUI thread; dropped if the writer is deleted first.
        QMetaObject::invokeMethod(
            this, [this, failure] { warnUser(failure); }, Qt::QueuedConnection);
    }
    signalThreadFinished();
}
