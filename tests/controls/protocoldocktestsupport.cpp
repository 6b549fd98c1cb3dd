/*
 * Puts a simulated device behind the library's normal connect call and a dock in front of it, with
 * the user prompts answered from the test's own record. A definition built from the options goes
 * into a device class registered for the test type code, and connecting creates that device. When
 * the device updates its derived parameters, it decodes the outgoing message into a static list
 * that tests read. Static queries reach the live device through one file-level pointer, so only
 * one device may exist at a time. The device must be connected before the dock is made and must
 * outlive it.
 */
#include "tests/controls/protocoldocktestsupport.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "tests/support/simtestdevice.h"
#include "tests/support/simtestsupport.h"
#include "widgets/steppedspinbox.h"

#include <QDialog>

#include <algorithm>
#include <cmath>

namespace vx4test {

namespace {

constexpr const char *serial = "SIMDOCK1";

DeviceDefinition_t dockDefinition(std::string id, const DockDeviceOptions_t &options) {
    DeviceDefinition_t d = simTestDefinition(std::move(id), false);
    d.protocolsNames = {"Constant", "Triangular", "Square wave", "Variable Amplitude", "Ramp"};
    d.protocolsImages = {"holdingVoltage001", "triangularParametric001", "sealTest001", "stepVariableAmplitude001",
                         "ramp002"};
    // Entry i of each list belongs to protocol i, so all the lists keep five entries, even where
    // no protocol uses a slope or frequency.
    d.protocolsAvailableVoltages = {
        {Vhold}, {Vhold, Vamp}, {Vhold, Vpulse}, {Vstep, Vpulse, Vhold}, {Vhold, Vfinal, Vinit}};
    d.protocolsAvailableTimes = {{}, {TPeriod}, {Thold, Tpulse}, {Tpulse, Thold}, {Thold, Tpulse, Tramp}};
    d.protocolsAvailableSlopes.assign(5, {});
    d.protocolsAvailableFrequencies.assign(5, {});
    d.protocolsAvailableAdimensionals = {{}, {}, {}, {N, NR}, {NR}};
    // Cuts every per-protocol list to its first entry, so they stay in step. Two loops are needed
    // because names and index lists differ in type, and one braced list of pointers needs a single
    // type.
    if (options.singleProtocol) {
        for (auto *lists : {&d.protocolsNames, &d.protocolsImages}) {
            lists->resize(1);
        }
        for (auto *lists : {&d.protocolsAvailableVoltages, &d.protocolsAvailableTimes, &d.protocolsAvailableSlopes,
                            &d.protocolsAvailableFrequencies, &d.protocolsAvailableAdimensionals}) {
            lists->resize(1);
        }
    }
    d.protocolTimeRanges[Tramp] = {0.0, 1e7, 1.0, milli, "s"};
    // With one protocol left, SquareWave would index past the lists. An estimation protocol of 0
    // means that the device has none, as with the capacitance below.
    d.resistanceEstimationProtocol = options.singleProtocol ? 0 : SquareWave;
    d.capacitanceEstimationProtocol = 0;
    // Bytes 31 to 34: the offsets; byte 35: the TTL pulse count.
    d.txDataBytes = 36;
    if (options.constantOffsets) {
        d.voltageOffsetImplemented = true;
        d.voltageOffsetRange = {-300.0, 300.0, 1.0, milli, "V"};
        for (uint16_t k = 0; k < d.currentChannelsNum; k++) {
            // Two bytes per channel: channel 0 starts at byte 31 and channel 1 at 33. A third
            // channel would start at byte 35 and overlap the TTL count.
            d.voltageOffsetCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(
                DoubleCoderConfig_t{static_cast<uint16_t>(31 + 2 * k), 0, 14, 1.0, -300.0, 300.0}));
        }
    }
    if (options.ttl) {
        d.ttlPulseTrainImplemented = true;
        d.ttlPulsesNum = 3;
        d.ttlPulsesNumCoder = d.makeCoder<BoolArrayCoder>(fieldWord(35, 0, 4));
    }
    if (options.fastPulses != DockDeviceOptions_t::NoFastPulses) {
        addDockFastPulses(d, options.fastPulses == DockDeviceOptions_t::FastPulseTrains);
    }
    // Comes after the last change of `txDataBytes`, which the fast pulses raise from 36 to 64
    // above.
    d.initializeTxMessage({});
    if (options.offsetRamps) {
        d.voltageOffsetRampInitialCoders = {{}};
        d.voltageOffsetRampDurationRange = {0.0, 1000.0, 1.0, milli, "s"};
    }
    return d;
}

// Refuses Vpulse above 400 mV in a protocol that uses it, and offsets beyond
// ±250 mV; records every applied protocol.
class DockTestDevice;
DockTestDevice *connectedDevice = nullptr;

class DockTestDevice : public DefinedDevice {
public:
    uint32_t ttlPulses() const { return ttlPulsesNumCoder != nullptr ? ttlPulsesNumCoder->decode(txMessage) : 0; }
    double offsetCode(uint16_t channel) const {
        return channel < voltageOffsetCoders.size() ? voltageOffsetCoders[channel]->decode(txMessage) : 0.0;
    }
    ~DockTestDevice() override { connectedDevice = nullptr; }

    StagedFastPulses_t stagedFastPulses() const {
        StagedFastPulses_t staged;
        const auto values = [](const std::vector<Measurement_t> &list, std::vector<double> &out) {
            for (const Measurement_t &m : list) {
                out.push_back(m.value);
            }
        };
        values(fastPulsesW1Voltages, staged.segmentVoltages);
        values(fastPulsesW1Durations, staged.segmentDurations);
        values(fastPulsesW2Voltages, staged.pulseVoltages);
        values(fastPulsesW2WaitTimes, staged.pulseWaits);
        values(fastPulsesW2Durations, staged.pulseDurations);
        values(fastPulsesW2Periods, staged.pulsePeriods);
        staged.pulseCounts.assign(fastPulsesW2PulsesNums.begin(), fastPulsesW2PulsesNums.end());
        return staged;
    }

    DockTestDevice(std::string id, const DockDeviceOptions_t &options)
        : DefinedDevice(dockDefinition(std::move(id), options),
                        [](const DeviceDefinition_t &d, std::string &message) {
                            // The check follows the staged protocol: a Vpulse of 450 passes under
                            // Constant, which doesn't list it, and fails under Square wave.
                            const std::vector<uint16_t> &used = d.protocolsAvailableVoltages[d.stagedProtocol];
                            if (std::find(used.begin(), used.end(), Vpulse) != used.end() &&
                                d.protocolVoltageValues[Vpulse].value > 400.0) {
                                message = "Vpulse\nmust be within [-400,400]mV";
                                return false;
                            }
                            for (const Measurement_t &offset : d.voltageOffsetValues) {
                                // Converts a copy, since an offset may come with another prefix:
                                // 0.26 V becomes 260 mV and is refused.
                                Measurement_t mV = offset;
                                mV.convertValue(milli);
                                if (std::fabs(mV.value) > 250.0) {
                                    message = "Offset\nmust be within [-250,250]mV";
                                    return false;
                                }
                            }
                            message = "Valid protocol";
                            return true;
                        }),
          autoOffsets(options.autoOffsets) {
        connectedDevice = this;
    }

protected:
    ErrorCodes_t getVoltageOffsets(std::vector<Measurement_t> &offsets) override {
        if (!autoOffsets) {
            return DefinedDevice::getVoltageOffsets(offsets);
        }
        const std::vector<double> &measured = DockDevice::measuredOffsets();
        for (size_t k = 0; k < offsets.size(); ++k) {
            offsets[k] = Measurement_t(k < measured.size() ? measured[k] : 0.0, milli, "V");
        }
        return Success;
    }

    // The record is decoded from `txMessage` after the base has done its part, so it holds what
    // the command carries and not what was staged. Each call adds one entry, which is what lets a
    // test count applies.
    void updateDerivedProtocolParameters() override {
        DefinedDevice::updateDerivedProtocolParameters();
        AppliedProtocol_t applied;
        applied.protocol = selectedProtocolCoder->decode(txMessage);
        for (DoubleCoder *coder : protocolVoltageCoders) {
            applied.voltages.push_back(coder->decode(txMessage));
        }
        for (DoubleCoder *coder : protocolTimeCoders) {
            applied.times.push_back(coder->decode(txMessage));
        }
        for (DoubleCoder *coder : protocolFrequencyCoders) {
            applied.frequencies.push_back(coder->decode(txMessage));
        }
        for (DoubleCoder *coder : protocolAdimensionalCoders) {
            applied.counts.push_back(coder->decode(txMessage));
        }
        applied.ttlPulses = ttlPulses();
        const auto decodeAll = [this](const auto &coders, std::vector<double> &out) {
            for (const auto *coder : coders) {
                out.push_back(static_cast<double>(coder->decode(txMessage)));
            }
        };
        decodeAll(fastPulsesW1VoltageCoders, applied.segmentVoltages);
        decodeAll(fastPulsesW1DurationCoders, applied.segmentDurations);
        decodeAll(fastPulsesW2VoltageCoders, applied.pulseVoltages);
        decodeAll(fastPulsesW2WaitTimeCoders, applied.pulseWaits);
        decodeAll(fastPulsesW2DurationCoders, applied.pulseDurations);
        decodeAll(fastPulsesW2OffTimeCoders, applied.pulseOffTimes);
        decodeAll(fastPulsesW2PulsesNumCoders, applied.pulseCounts);
        DockDevice::applied().push_back(applied);
    }

private:
    bool autoOffsets;
};

// Restores what served the test definitions' identity before.
DeviceConstructor_t previousConstructor;

} // namespace

// Call it before initializeTxMessage(), because it lengthens the message, and with a definition
// whose fast-pulse coder lists are empty, because it appends to them.
void addDockFastPulses(DeviceDefinition_t &d, bool trains) {
    constexpr int micro = milli - 1;
    d.fastPulsesImplemented = !trains;
    d.fastPulsesTrainsImplemented = trains;
    // Takes the place of the definition's own coder: index 15 needs all four bits.
    d.selectedProtocolCoder = d.makeCoder<BoolArrayCoder>(fieldWord(3, 3, 4));
    d.fastPulsesMaxSegments = 2;
    d.fastPulsesW1VoltageRange = {-500.0, 500.0, 1.0, milli, "V"};
    d.fastPulsesW1DurationRange = {0.0, 8000.0, 1.0, milli, "s"};
    d.fastPulsesW1Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    d.fastPulsesW1Durations.assign(2, Measurement_t(0.0, milli, "s"));
    d.fastPulsesMaxPulses = 2;
    d.fastPulsesW2VoltageRange = {-500.0, 500.0, 1.0, milli, "V"};
    d.fastPulsesW2WaitTimeRange = {0.0, 8000.0, 1.0, milli, "s"};
    d.fastPulsesW2DurationRange = {0.0, 8000.0, 1.0, micro, "s"};
    d.fastPulsesW2PeriodRange = {1.0, 8000.0, 1.0, micro, "s"};
    d.referencePulseTrainPulsesNumRange = 15000;
    d.fastPulsesW2Voltages.assign(2, Measurement_t(0.0, milli, "V"));
    d.fastPulsesW2WaitTimes.assign(2, Measurement_t(0.0, milli, "s"));
    d.fastPulsesW2Durations.assign(2, Measurement_t(0.0, micro, "s"));
    d.fastPulsesW2Periods.assign(2, Measurement_t(1.0, micro, "s"));
    d.fastPulsesW2PulsesNums.assign(2, 1);
    const auto field = [](int byte, double min, double max) {
        return DoubleCoderConfig_t{static_cast<uint16_t>(byte), 0, 14, 1.0, min, max};
    };
    for (int s = 0; s < 2; s++) {
        d.fastPulsesW1VoltageCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(field(36 + 4 * s, -500, 500)));
        d.fastPulsesW1DurationCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(38 + 4 * s, 0, 8000)));
    }
    for (int p = 0; p < 2; p++) {
        // Ten bytes per pulse: the second starts at 54 and its count takes bytes 62 and 63, the
        // last of the 64. Without trains the last four bytes of each pulse have no coder.
        const int at = 44 + 10 * p;
        d.fastPulsesW2VoltageCoders.push_back(d.makeCoder<DoubleTwosCompCoder>(field(at, -500, 500)));
        d.fastPulsesW2WaitTimeCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 2, 0, 8000)));
        d.fastPulsesW2DurationCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 4, 0, 8000)));
        if (trains) {
            // The message carries the off time, while the staged list holds the period.
            d.fastPulsesW2OffTimeCoders.push_back(d.makeCoder<DoubleOffsetBinaryCoder>(field(at + 6, 0, 8000)));
            d.fastPulsesW2PulsesNumCoders.push_back(
                d.makeCoder<BoolArrayCoder>(fieldWord(static_cast<uint16_t>(at + 8), 0, 14)));
        }
    }
    d.txDataBytes = 64;
}

std::vector<AppliedProtocol_t> &DockDevice::applied() {
    // A function-local static outlives the device, so the record can still be read after a
    // disconnect; the next DockDevice clears it.
    static std::vector<AppliedProtocol_t> list;
    return list;
}

uint32_t DockDevice::ttlPulses() {
    return connectedDevice != nullptr ? connectedDevice->ttlPulses() : 0;
}

double DockDevice::sentOffset(uint16_t channel) {
    return connectedDevice != nullptr ? connectedDevice->offsetCode(channel) : 0.0;
}

StagedFastPulses_t DockDevice::stagedFastPulses() {
    return connectedDevice != nullptr ? connectedDevice->stagedFastPulses() : StagedFastPulses_t{};
}

std::vector<double> &DockDevice::measuredOffsets() {
    // Keeps its values from one device to the next, unlike applied(), until a test changes them.
    static std::vector<double> list;
    return list;
}

// `sim` and `installed` are members, so the simulated driver is in place before this body runs.
// The type must be registered before connect(), which builds the device from it, and the former
// constructor saved before that. `options` is captured by value because the function stays
// registered after this constructor returns.
DockDevice::DockDevice(DockDeviceOptions_t options) {
    applied().clear();
    sim.addDevice(newFrameDevice(serial));
    previousConstructor = deviceConstructor(simTestTypeCode);
    registerDeviceType(simTestTypeCode,
                       [options](std::string id) { return new DockTestDevice(std::move(id), options); });
    connected = vx4CommLib::connect({serial}) == vx4CommLib::Success;
}

// Disconnects while the simulated driver is still installed, since the members go only after this
// body. The registration is then put back for other tests.
DockDevice::~DockDevice() {
    if (connected) {
        vx4CommLib::disconnect();
    }
    if (previousConstructor) {
        registerDeviceType(simTestTypeCode, previousConstructor);
    } else {
        unregisterDeviceType(simTestTypeCode);
    }
}

// The answers are looked up in `prompts` when the dock asks, so a test may change them after
// setup.
void ProtocolDockTest::SetUp() {
    ASSERT_TRUE(home.isValid());
    ProtocolDockPrompts_t answers;
    answers.warn = [this](const QString &text) { prompts.warnings << text; };
    answers.showError = [this](int code) { prompts.errors.push_back(code); };
    const auto fileName = [this](QWidget *, const QString &caption, const QString &folder) {
        prompts.fileCaptions << caption;
        prompts.fileFolders << folder;
        return prompts.fileAnswer;
    };
    answers.saveFileName = fileName;
    answers.openFileName = fileName;
    answers.exec = [this](QDialog *) {
        ++prompts.dialogRuns;
        return prompts.dialogAnswer;
    };
    ProtocolDockWidget::setPrompts(answers);
}

void ProtocolDockTest::TearDown() {
    // The dock goes before the device it uses. The default prompts then replace the lambdas, which
    // hold `this` and would dangle once the fixture is gone.
    dock.reset();
    device.reset();
    ProtocolDockWidget::setPrompts(ProtocolDockPrompts_t{});
}

void ProtocolDockTest::makeDock(DockDeviceOptions_t options) {
    // The new device is built before the old one is released, so a test that calls this twice must
    // first reset the dock and then the device; otherwise the old destructor would disconnect the
    // new one.
    device = std::make_unique<DockDevice>(options);
    ASSERT_TRUE(device->isConnected());
    dock = std::make_unique<ProtocolDockWidget>();
}

double ProtocolDockTest::value(ProtocolDockWidget::Pool_t pool, int position) const {
    return dock->parameterBox(pool, position)->value();
}

void ProtocolDockTest::setValue(ProtocolDockWidget::Pool_t pool, int position, double value) {
    dock->parameterBox(pool, position)->setValue(value);
}

bool ProtocolDockTest::rowVisible(ProtocolDockWidget::Pool_t pool, int position) const {
    return !dock->parameterRow(pool, position)->isHidden();
}

const AppliedProtocol_t &ProtocolDockTest::lastApplied() const {
    // Returned when nothing was applied; its lists are empty and must not be indexed. Otherwise
    // the reference holds only until the next apply, which may move the list's elements.
    static const AppliedProtocol_t none;
    return DockDevice::applied().empty() ? none : DockDevice::applied().back();
}

} // namespace vx4test
