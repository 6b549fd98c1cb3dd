#include "tests/plots/plottabdevice.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"

namespace plottest {

namespace {

// The identification table's type of 254/14/1.
constexpr int typeCode = 56;
constexpr const char *serial = "PLOT0001";
constexpr int none = vx4CommLib::noPrefixIndex;

} // namespace

PlotTabDevice::PlotTabDevice(std::string deviceId, const DeviceShape_t &shape) : TestDevice(std::move(deviceId)) {
    voltageChannelsNum = shape.voltage;
    currentChannelsNum = shape.current;
    gpChannelsNum = shape.gp;
    totalChannelsNum = uint16_t(shape.voltage + shape.current + shape.gp);
    // Sync word, info pair, 16 rows of big-endian words.
    rxPacketBytes = 6 + 32u * totalChannelsNum;
    maxOutputPacketsNum = 0x400000 / totalChannelsNum;

    // Current channel k uses range k % 3.
    defaultCurrentRangesIdx.clear();
    for (uint16_t k = 0; k < shape.current; ++k) {
        defaultCurrentRangesIdx.push_back(uint16_t(k % 3));
    }
    selectDefaultCurrentRanges();
    // General-purpose channel k: 0..k+1 V (the plot shows it symmetric).
    gpRangesNum.assign(shape.gp, 1);
    gpRangesArray.clear();
    gpChannelsNames.clear();
    for (uint16_t k = 0; k < shape.gp; ++k) {
        gpRangesArray.push_back({{0.0, k + 1.0, (k + 1.0) / 65536.0, none, "V"}});
        gpChannelsNames.push_back(k < shape.gpNames.size() ? shape.gpNames[k] : "Aux" + std::to_string(k + 1));
    }
    defaultGpRangesIdx.assign(shape.gp, 0);
    selectDefaultGpRanges();

    stimulusChannelSelectionImplemented = shape.stimulus;
    digitalOffsetCompensationImplemented = shape.offset;
    zapImplemented = shape.zap;
    channelOnImplemented = shape.switches;
    allStimulusChannelSelectionImplemented = allDigitalOffsetCompensationImplemented = shape.allChannelForms;
    allZapImplemented = allChannelOnImplemented = shape.allChannelForms;
    stimulusChannelsSelected.assign(shape.current, false);
    digitalOffsetCompensationStates.assign(shape.current, false);
    zapStates.assign(shape.current, false);
    channelOnStates.assign(shape.current, true);
}

ConnectedDevice::ConnectedDevice(const DeviceShape_t &shape) {
    ftdi::SimDeviceConfig_t config;
    config.serial = serial;
    config.version = 254;
    config.subversion = 14;
    config.fwVersion = 1;
    if (!sim.addDevice(config)) {
        return;
    }
    vx4CommLib::registerDeviceType(typeCode,
                                   [shape](std::string id) { return new PlotTabDevice(std::move(id), shape); });
    isConnected = vx4CommLib::connect({serial}) == vx4CommLib::Success;
    // The device "streams": its transmit thread sends what the tab queues.
    sim.queueReceiveBytes(serial, 'B', {0x00});
}

ConnectedDevice::~ConnectedDevice() {
    vx4CommLib::disconnect();
    vx4CommLib::unregisterDeviceType(typeCode);
}

PlotTabDevice &ConnectedDevice::device() const {
    return static_cast<PlotTabDevice &>(*vx4CommLib::detail::libraryState.connectedDevices.at(0));
}

ConsumerRig::ConsumerRig(const DeviceShape_t &shape) {
    ring.allocateTables(shape.voltage, shape.current, shape.gp);
    plotConsumer = std::make_unique<GapFreePlotConsumer>(nullptr, ring);
}

ConsumerRig::~ConsumerRig() {
    plotConsumer.reset();
    ring.releaseTables();
}

} // namespace plottest
