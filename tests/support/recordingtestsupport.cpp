/*
 * Builds the surroundings of a recording test: a connected simulated device, private settings and
 * home folders, a source of predictable samples, and helpers that wait for files, find them and
 * read them back. The device is made by a factory registered under a type code, which has to be in
 * place before the library connects. RingFeeder computes each sample from its row and column
 * alone, so a test can work out the expected contents of a recording without storing what was fed.
 * The sandboxes and the device registration change state of the whole process, so two of a kind
 * should not overlap.
 */
#include "tests/support/recordingtestsupport.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "tests/support/testdevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace vx4test {

const char *const recordingHeaderTemplate = "VXH Version: 2.0\n"
                                            "\n"
                                            "Ostrevin Testdevice\n"
                                            "Channels: 4\n"
                                            "\n"
                                            "Data header file\n"
                                            "\n"
                                            "Amplifier Setup\n"
                                            "Range: %currentRange%\n"
                                            "Sampling frequency (SR): %samplingRate%\n"
                                            "Final Bandwidth: SR/2 (no filter)\n"
                                            "Oversampling x%oversamplingRatio%: %oversamplingFlag%\n"
                                            "\n"
                                            "Acquisition start time: %dateHour%\n"
                                            "\n"
                                            "Active channels: %activeChannels%\n";

namespace {

constexpr const char *serial = "SIM00001";
constexpr int typeCode = 56; // the identification table's row for 254/14/1

// The dispatcher tests' definition with a header template, and optionally
// no general-purpose channel, a digital trigger and oversampling.
DeviceDefinition_t recordingDefinition(std::string id, const RecordingDeviceOptions_t &options) {
    DeviceDefinition_t d = testDeviceDefinition(std::move(id));
    d.dataHeaderTemplate = recordingHeaderTemplate;
    d.digitalTriggerImplemented = options.digitalTrigger;
    if (options.oversampling) {
        // The index counts into the list {1, 4}, so 1 selects ratio 4.
        setOversamplingRatios(d, {1, 4});
        d.selectedOversamplingRatioIdx = 1;
    }
    // Stops at the shorter of the two lists: two given rates replace entries 0 and 1 and leave the
    // rest nominal. Only the number is replaced, so a rate must be in the unit its entry already
    // has.
    for (std::size_t i = 0; i < options.realRatesKHz.size() && i < d.realSamplingRatesArray.size(); ++i) {
        d.realSamplingRatesArray[i].value = options.realRatesKHz[i];
    }
    // The framing is derived again after the count changes, because the definition was built with
    // the channel still present. Any count other than 0 leaves the definition as it was.
    if (options.gpChannels == 0) {
        d.gpChannelsNum = 0;
        d.deriveFraming();
    }
    return d;
}

} // namespace

// The simulated driver is already active here, since members are initialised before the body runs.
// A failed connection does not throw; the test has to ask isConnected().
ConnectedDevice::ConnectedDevice(RecordingDeviceOptions_t options) {
    sim.addDevice(testDeviceIdentity(serial));
    // The factory captures the options by value, as it stays registered after this constructor's
    // parameter is gone.
    vx4CommLib::registerDeviceType(
        typeCode, [options](std::string id) { return new DefinedDevice(recordingDefinition(std::move(id), options)); });
    connected = vx4CommLib::connect({serial}) == vx4CommLib::Success;
}

// Disconnects while the device type is still registered and the simulated driver still installed;
// the members go only after this body.
ConnectedDevice::~ConnectedDevice() {
    if (connected) {
        vx4CommLib::disconnect();
    }
    vx4CommLib::unregisterDeviceType(typeCode);
}

HomeSandbox::HomeSandbox() : savedHome(qgetenv("HOME")) {
    qputenv("HOME", folder.path().toUtf8());
}

// Runs before the temporary folder is removed, so HOME does not point at a deleted folder.
HomeSandbox::~HomeSandbox() {
    qputenv("HOME", savedHome);
}

// The names and the path must be set before the first QSettings() below, because a
// default-constructed one takes its location from them.
SettingsSandbox::SettingsSandbox() {
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrevin S.R.L."));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa4"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings().clear();
}

SettingsSandbox::~SettingsSandbox() {
    QSettings().clear();
}

void SettingsSandbox::set(const char *key, const QVariant &value) {
    QSettings().setValue(QLatin1String(key), value);
}

// The tables are allocated before the ring is set running, so it does not run without storage. The
// width is the sum of the channels, for example 1 + 4 + 1 = 6. The ring must outlive the feeder,
// whose destructor stops it.
RingFeeder::RingFeeder(SampleRing &ring, uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels)
    : ring(ring), width_(voltageChannels + currentChannels + gpChannels) {
    ring.allocateTables(voltageChannels, currentChannels, gpChannels);
    ring.setStopped(false);
}

RingFeeder::~RingFeeder() {
    ring.setStopped(true);
}

// Row 2, column 3 gives 2 * 16 + 3 - 0.5 = 34.5. Values are unique as long as there are at most 16
// columns, and the half keeps them from being zero, so the negated data set A always differs from
// B.
double RingFeeder::convertedValue(int64_t row, uint32_t column) {
    // Exact as a float for every row a test feeds.
    return static_cast<double>(row * 16 + column) - 0.5;
}

int16_t RingFeeder::rawCode(int64_t row, uint32_t column) {
    // The extreme codes first, then codes spread over the whole range.
    static const int16_t extremes[] = {0, -1, 32767, -32768};
    if (row < 4) {
        return extremes[row];
    }
    // The unsigned product wraps modulo 2^32 and the upper 16 bits become the code: row 4 gives
    // 30941 in column 0 and 30942 in column 1.
    const auto mixed = static_cast<uint32_t>(row) * 2654435761u + column * 40503u;
    return static_cast<int16_t>(mixed >> 16);
}

// The row number carries on from call to call: feed(3) and then feed(2) write rows 0 to 2 and 3 to
// 4.
void RingFeeder::feed(int64_t rows) {
    SampleRing::Batch batch(ring);
    for (int64_t r = 0; r < rows; ++r, ++fed) {
        const SampleRing::WriteRow_t row = batch.row();
        for (uint32_t c = 0; c < width_; ++c) {
            row.rawA[c] = row.rawB[c] = rawCode(fed, c);
            // Data set A (filtered) differs, so a test sees which set was read.
            row.convertedB[c] = convertedValue(fed, c);
            row.convertedA[c] = -convertedValue(fed, c);
        }
        batch.commitRow();
    }
}

// The last batch takes the remainder: 10 rows in batches of 4 go out as 4, 4 and 2. batchRows must
// be at least 1, or the loop makes no progress.
void RingFeeder::feed(int64_t rows, int64_t batchRows) {
    while (rows > 0) {
        const int64_t n = std::min(rows, batchRows);
        feed(n);
        rows -= n;
    }
}

// The condition is tested before the time limit, so one that already holds succeeds even with a
// limit of 0. Processing events lets queued signals for the calling thread arrive while it waits.
bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QStringList filesIn(const QString &folder, const QString &pattern) {
    QStringList paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({pattern}, QDir::Files | QDir::System, QDir::Name)) {
        paths << dir.filePath(name);
    }
    return paths;
}

std::vector<float> floatsOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete value at the end: 10 bytes give 2 floats.
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    // A file with no whole value yet (its writer still opening it) gives
    // none: an empty vector has no storage to copy into.
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    }
    return values;
}

// Each entry in this folder is a link to what the descriptor has open. Both sides are resolved, so
// a path that goes through a symbolic link still matches. The path must name an existing file.
bool isOpenInProcess(const QString &path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).canonicalFilePath() == target) {
            return true;
        }
    }
    return false;
}

} // namespace vx4test
