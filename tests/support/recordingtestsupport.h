#ifndef VX4_TESTS_SUPPORT_RECORDINGTESTSUPPORT_H
#define VX4_TESTS_SUPPORT_RECORDINGTESTSUPPORT_H

// What the recording tests share: a connected test device on the `sim` back
// end (channel counts, header template, ranges and rate come from the device
// library), a private settings store, a producer stand-in that commits known
// rows to a ring, and writers whose warnings and progress a test can see.

#include "acquisition/datawriterconsumer.h"
#include "acquisition/recording.h"
#include "acquisition/samplering.h"
#include "platform/ftdi/simdriver.h"
#include "tests/support/simdriverfixture.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vx4test {

struct RecordingDeviceOptions_t {
    uint16_t gpChannels = 1; // 0 or 1
    bool digitalTrigger = false;
    bool oversampling = false; // ratio 4 selected
    // The real rates (kHz) behind the nominal ones; empty: the nominal ones.
    std::vector<double> realRatesKHz = {};
};

// The header template every test device carries: the usual lines with every
// marker.
extern const char *const recordingHeaderTemplate;

// A test device (1 voltage, 4 current and 0 or 1 general-purpose channels)
// connected through the library's API for the lifetime of the object.
class ConnectedDevice {
public:
    explicit ConnectedDevice(RecordingDeviceOptions_t options = {});
    ~ConnectedDevice();
    ConnectedDevice(const ConnectedDevice &) = delete;
    ConnectedDevice &operator=(const ConnectedDevice &) = delete;
    bool isConnected() const { return connected; }

private:
    ftdi::SimDriver sim;
    ScopedDriver installed{sim};
    bool connected = false;
};

// The organisation and application names of the program, with the settings
// store in a temporary folder, emptied at both ends.
class SettingsSandbox {
public:
    SettingsSandbox();
    ~SettingsSandbox();
    void set(const char *key, const QVariant &value);

private:
    QTemporaryDir folder;
};

// HOME points at an empty temporary folder for the lifetime of the object
// (what the program keeps below the home folder stays in the test).
class HomeSandbox {
public:
    HomeSandbox();
    ~HomeSandbox();
    HomeSandbox(const HomeSandbox &) = delete;
    HomeSandbox &operator=(const HomeSandbox &) = delete;
    bool isValid() const { return folder.isValid(); }
    QString path() const { return folder.path(); }

private:
    QTemporaryDir folder;
    QByteArray savedHome;
};

// Stands in for the producer: commits rows of known values to a ring.
class RingFeeder {
public:
    RingFeeder(SampleRing &ring, uint32_t voltageChannels, uint32_t currentChannels, uint32_t gpChannels);
    ~RingFeeder();
    // Commits the next `rows` rows in one batch (one lock, one wake-up).
    void feed(int64_t rows);
    // Feeds `rows` rows in batches of `batchRows`.
    void feed(int64_t rows, int64_t batchRows);
    int64_t rowsFed() const { return fed; }
    uint32_t width() const { return width_; }

    // The values of row `row` (counted from the first row fed), column `column`.
    static double convertedValue(int64_t row, uint32_t column);
    static int16_t rawCode(int64_t row, uint32_t column);

private:
    SampleRing &ring;
    uint32_t width_;
    int64_t fed = 0;
};

// A writer whose warnings are collected instead of shown, and whose recorded
// values a test can wait for.
template <class Writer> class ObservedWriter : public Writer {
public:
    explicit ObservedWriter(SampleRing &ring) : Writer(nullptr, ring) {}
    // Stops here: the thread calls the overrides below.
    ~ObservedWriter() override { this->onStopConsuming(); }

    QStringList warnings;
    std::atomic<int64_t> recordedValues{0};
    // Set: the next write waits until a stop is requested (`writeHeld` tells
    // that it is waiting), so that the writer is behind when the stop comes.
    std::atomic<bool> holdWriteUntilStop{false};
    std::atomic<bool> writeHeld{false};
    void setMaxRowsPerFile(int64_t rows) { this->maxRowsPerFile = rows; }
    // How long the recording may take after the user's Stop to reach its row.
    void setStopLimit(std::chrono::milliseconds limit) { this->stopLimit = limit; }

protected:
    void warnUser(const QString &text) override { warnings << text; }
    bool writeValues(::Recording &recording, int64_t offset, int64_t count) override {
        if (holdWriteUntilStop.exchange(false)) {
            writeHeld = true;
            while (!recording.isStopRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const bool written = Writer::writeValues(recording, offset, count);
        if (written) {
            recordedValues += count;
        }
        return written;
    }
};

// Processes events until `done` holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000);

// Paths of the files in `folder` whose names match `pattern`, sorted.
QStringList filesIn(const QString &folder, const QString &pattern);

// True when this process holds a descriptor open on `path`.
bool isOpenInProcess(const QString &path);

// The floats of a raw (".dat") recording file; empty when it cannot be read.
std::vector<float> floatsOf(const QString &path);

} // namespace vx4test

#endif
