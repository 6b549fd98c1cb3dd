// The device library stand-in of the plot tab tests: a test device definition
// whose channel counts, general-purpose names and per-channel features each
// test chooses, connected through vx4CommLib::connect on the `sim` back end;
// and the plot consumer on a sample ring of the same shape.
#ifndef VX4_TESTS_PLOTS_PLOTTABDEVICE_H
#define VX4_TESTS_PLOTS_PLOTTABDEVICE_H

#include "acquisition/samplering.h"
#include "platform/ftdi/simdriver.h"
#include "plots/gapfreeplotconsumer.h"
#include "tests/support/dispatcherfixture.h"
#include "tests/support/testdevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plottest {

struct DeviceShape_t {
    uint16_t voltage = 1;
    uint16_t current = 4;
    uint16_t gp = 1;
    // One per general-purpose channel; empty: "Aux1", "Aux2", ...
    std::vector<std::string> gpNames;
    // The per-channel forms of the features.
    bool stimulus = true;
    bool offset = true;
    bool zap = true;
    bool switches = true;
    // The all-channels forms of every feature.
    bool allChannelForms = true;
};

// The shape of `voltage`, `current` and `gp` channels, the features all on.
inline DeviceShape_t shape(uint16_t voltage, uint16_t current, uint16_t gp, std::vector<std::string> gpNames = {}) {
    DeviceShape_t s;
    s.voltage = voltage;
    s.current = current;
    s.gp = gp;
    s.gpNames = std::move(gpNames);
    return s;
}

// The test definition reshaped. Nothing streams: the tests look at what the
// commands left in the device's definition (its channel states).
vx4cl::DeviceDefinition_t plotTabDefinition(std::string deviceId, const DeviceShape_t &shape);

// One device of the shape, connected for the object's lifetime.
class ConnectedDevice {
public:
    explicit ConnectedDevice(const DeviceShape_t &shape);
    ~ConnectedDevice();
    ConnectedDevice(const ConnectedDevice &) = delete;
    ConnectedDevice &operator=(const ConnectedDevice &) = delete;

    bool connected() const { return isConnected; }
    vx4cl::MessageDispatcher &device() const;

private:
    vx4test::StillClock clock;
    ftdi::SimDriver sim;
    vx4test::ScopedDriver installed{sim};
    bool isConnected = false;
};

// The plot consumer (not started) on a ring with the device's channel counts.
class ConsumerRig {
public:
    explicit ConsumerRig(const DeviceShape_t &shape);
    ~ConsumerRig();

    GapFreePlotConsumer *consumer() const { return plotConsumer.get(); }
    // Deletes the consumer now (a teardown order test).
    void deleteConsumer() { plotConsumer.reset(); }

private:
    SampleRing ring;
    std::unique_ptr<GapFreePlotConsumer> plotConsumer;
};

} // namespace plottest

#endif
