/*
 * Builds the simulated device and the plot consumer that the plot tab tests run against. A shape
 * is turned into a device definition, a factory for that definition is registered under a type
 * code, and connecting to the simulated serial then yields the device that device() hands out. The
 * consumer rig stands apart from this and has only the shape in common with it. Both classes undo
 * their set-up in reverse order when destroyed.
 */
#include "tests/plots/plottabdevice.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"

namespace plottest {

namespace {

// The identification table's type of 254/14/1.
constexpr int typeCode = 56;
constexpr const char *serial = "PLOT0001";

} // namespace

vx4cl::DeviceDefinition_t plotTabDefinition(std::string deviceId, const DeviceShape_t &shape) {
    vx4cl::DeviceDefinition_t d = vx4test::testDeviceDefinition(std::move(deviceId));
    d.voltageChannelsNum = shape.voltage;
    d.currentChannelsNum = shape.current;
    d.gpChannelsNum = shape.gp;
    d.deriveFraming();

    // Current channel k uses range k % 3.
    d.defaultCurrentRangesIdx.clear();
    for (uint16_t k = 0; k < shape.current; ++k) {
        d.defaultCurrentRangesIdx.push_back(uint16_t(k % 3));
    }
    d.selectDefaultCurrentRanges();
    // General-purpose channel k: 0..k+1 V (the plot shows it symmetric).
    std::vector<std::vector<vx4cl::RangedMeasurement_t>> gpRanges;
    d.gpChannelsNames.clear();
    for (uint16_t k = 0; k < shape.gp; ++k) {
        gpRanges.push_back({vx4test::gpRange(0.0, k + 1.0)});
        // Names may be fewer than channels: two channels with the single name "T" get "T" and
        // "Aux2".
        d.gpChannelsNames.push_back(k < shape.gpNames.size() ? shape.gpNames[k] : "Aux" + std::to_string(k + 1));
    }
    vx4test::setGpRanges(d, std::move(gpRanges), std::vector<uint16_t>(shape.gp, 0));

    d.stimulusChannelSelectionImplemented = shape.stimulus;
    d.digitalOffsetCompensationImplemented = shape.offset;
    d.zapImplemented = shape.zap;
    d.channelOnImplemented = shape.switches;
    d.allStimulusChannelSelectionImplemented = d.allDigitalOffsetCompensationImplemented = shape.allChannelForms;
    d.allZapImplemented = d.allChannelOnImplemented = shape.allChannelForms;
    d.stimulusChannelsSelected.assign(shape.current, false);
    d.digitalOffsetCompensationStates.assign(shape.current, false);
    d.zapStates.assign(shape.current, false);
    d.channelOnStates.assign(shape.current, true);
    return d;
}

ConnectedDevice::ConnectedDevice(const DeviceShape_t &shape) {
    if (!sim.addDevice(vx4test::testDeviceIdentity(serial))) {
        return;
    }
    // The factory copies the shape because it stays registered after this constructor's reference
    // has ended.
    vx4CommLib::registerDeviceType(typeCode, [shape](std::string id) {
        return new vx4test::DefinedDevice(plotTabDefinition(std::move(id), shape));
    });
    isConnected = vx4CommLib::connect({serial}) == vx4CommLib::Success;
    // The device "streams": its transmit thread sends what the tab queues.
    sim.queueReceiveBytes(serial, 'B', {0x00});
}

// The body runs before the members are destroyed, so the simulated driver is still installed while
// the library disconnects.
ConnectedDevice::~ConnectedDevice() {
    vx4CommLib::disconnect();
    vx4CommLib::unregisterDeviceType(typeCode);
}

vx4cl::MessageDispatcher &ConnectedDevice::device() const {
    return *vx4CommLib::detail::libraryState.connectedDevices.at(0);
}

ConsumerRig::ConsumerRig(const DeviceShape_t &shape) {
    ring.allocateTables(shape.voltage, shape.current, shape.gp);
    plotConsumer = std::make_unique<GapFreePlotConsumer>(nullptr, ring);
}

ConsumerRig::~ConsumerRig() {
    // The consumer works on the ring, so it goes before the tables; after deleteConsumer() this
    // reset does nothing.
    plotConsumer.reset();
    ring.releaseTables();
}

} // namespace plottest
