/*
 * Builds a device definition from a DeviceShape_t and connects simulated devices that use it, so
 * that controls can be tested against the real library. controlsDefinition() starts from the
 * common test definition, replaces its lists, counts and defaults, and gives each control a field
 * of its own in the transmit message. The ConnectedDevice constructor registers a device type that
 * creates such definitions and then connects; its destructor undoes both. The small readers at the
 * end decode the first device's transmit message, so most of them report what was encoded for
 * sending rather than what was requested.
 */
#include "tests/controls/controlstestdevice.h"

#include "devicelib/devicetyperegistry.h"
#include "devicelib/vx4commlib.h"
#include "devicelib/vx4commlibstate.h"

#include <algorithm>

namespace controlstest {

namespace {

using namespace vx4CommLib;

// The identification table's type of 254/14/1.
constexpr int typeCode = 56;
// One serial per possible device, which limits a shape to two devices.
const std::vector<std::string> serials = {"CTRL0001", "CTRL0002"};
constexpr int milli = 4, none = noPrefixIndex;
// The test message is 16 bytes; the controls' own fields follow it.
constexpr uint16_t messageBytes = 48;

// Adds an unsigned bit field to the definition: width bits, starting at the given bit of the given
// byte. Fields must not overlap, since each control is decoded on its own afterwards.
BoolCoder *field(DeviceDefinition_t &d, uint16_t byte, uint8_t bit, uint8_t width) {
    return d.makeCoder<BoolArrayCoder>(fieldWord(byte, bit, width));
}

// Adds a signed number stored as a count of resolution steps. The default 14 bits hold counts up
// to 8191: 500 at a resolution of 0.25 needs 2000.
DoubleCoder *numericField(DeviceDefinition_t &d, uint16_t byte, double resolution, double min, double max,
                          uint8_t bits = 14) {
    return d.makeCoder<DoubleTwosCompCoder>(DoubleCoderConfig_t{byte, 0, bits, resolution, min, max});
}

std::vector<Measurement_t> hertz(const std::vector<double> &values) {
    std::vector<Measurement_t> out;
    for (double value : values) {
        out.emplace_back(value, none, "Hz");
    }
    return out;
}

} // namespace

// Copies the shape into the definition, control by control. Lists and accepted counts are set
// separately, so a shape can offer an option that the device refuses.
DeviceDefinition_t controlsDefinition(std::string deviceId, const DeviceShape_t &shape) {
    DeviceDefinition_t d = vx4test::testDeviceDefinition(std::move(deviceId));
    // The channel count changes before the framing is derived, since the framing has to fit the
    // new count.
    d.currentChannelsNum = shape.current;
    d.deriveFraming();

    std::vector<RangedMeasurement_t> voltages;
    for (uint16_t k = 0; k < shape.voltageRanges; ++k) {
        // Range k spans 250 mV times k + 1, so two ranges are 250 mV and 500 mV and their captions
        // differ.
        voltages.push_back(vx4test::millivoltRange(250.0 * (k + 1)));
    }
    vx4test::setVoltageRanges(d, voltages, shape.defaultVoltageRange);
    // A shape takes the first currentRanges entries of this list, so it may ask for four at most.
    const std::vector<RangedMeasurement_t> allCurrents = {vx4test::currentRange(200.0, 1),
                                                          vx4test::currentRange(2.0, 2), vx4test::currentRange(20.0, 2),
                                                          vx4test::currentRange(200.0, 2)};
    std::vector<uint16_t> defaults = shape.defaultCurrentRanges;
    // One default per channel is needed: a short list is filled with range 0 and a long one is
    // cut.
    defaults.resize(shape.current, 0);
    vx4test::setCurrentRanges(
        d, std::vector<RangedMeasurement_t>(allCurrents.begin(), allCurrents.begin() + shape.currentRanges), defaults);
    // Set after the list on purpose: with four ranges listed and three accepted, index 3 is shown
    // but refused.
    d.currentRangesNum = shape.acceptedCurrentRanges;
    // Drops coders inherited from the common definition, so that entry k belongs to channel k.
    d.currentRangeCoders.clear();
    for (uint16_t k = 0; k < shape.current; ++k) {
        // Two channels share a byte, at bits 0 and 3. Channel 3 lands in byte 17 at bit 3, and two
        // bits cover the indices 0 to 3.
        d.currentRangeCoders.push_back(
            field(d, static_cast<uint16_t>(16 + k / 2), static_cast<uint8_t>(3 * (k % 2)), 2));
    }
    d.autoCurrentRangeImplemented = shape.perChannelCurrentRanges;

    vx4test::setSamplingRates(d, shape.ratesKHz, shape.defaultRate);
    // As with the currents, the accepted count may be smaller than the list of rates.
    d.samplingRatesNum = shape.acceptedRates;
    d.samplingRateCoder = field(d, 19, 0, 3);
    vx4test::setOversamplingRatios(d, shape.oversampling);
    d.oversamplingRatioCoder = field(d, 19, 3, 3);

    // An empty list of cut-offs means that the device has no such filter at all. The same rule
    // serves the reference filter, which uses the upper field of the same byte.
    d.voltageStimulusLpfImplemented = !shape.stimulusFilterHz.empty();
    d.voltageStimulusLpfOptions = hertz(shape.stimulusFilterHz);
    d.voltageStimulusLpfOptionsNum = static_cast<uint32_t>(shape.stimulusFilterHz.size());
    d.defaultVoltageStimulusLpfIdx = shape.defaultStimulusFilter;
    d.voltageStimulusLpfCoder = field(d, 20, 0, 3);
    d.voltageReferenceLpfImplemented = !shape.referenceFilterHz.empty();
    d.voltageReferenceLpfOptions = hertz(shape.referenceFilterHz);
    d.voltageReferenceLpfOptionsNum = static_cast<uint32_t>(shape.referenceFilterHz.size());
    d.voltageReferenceLpfCoder = field(d, 20, 3, 3);
    // The only voltage range in which each filter may be used, or -1 for no limit.
    d.voltageStimulusLpfRangeIdx = shape.stimulusFilterRange;
    d.voltageReferenceLpfRangeIdx = shape.referenceFilterRange;

    d.ledsNum = shape.leds;
    // May hold fewer entries than there are LEDs.
    d.ledsColors = shape.ledColors;
    for (uint16_t k = 0; k < shape.leds; ++k) {
        d.ledsCoders.push_back(field(d, 21, static_cast<uint8_t>(k), 1));
    }
    d.deviceSwitchesNum = static_cast<uint16_t>(shape.switches.size());
    d.deviceSwitchesNames = shape.switches;
    d.deviceSwitchesDefault = shape.switchDefaults;
    for (size_t k = 0; k < shape.switches.size(); ++k) {
        d.deviceSwitchesCoders.push_back(field(d, 22, static_cast<uint8_t>(k), 1));
    }
    d.deviceOptionsNum = static_cast<uint16_t>(shape.options.size());
    d.deviceOptionsNames = shape.options;
    d.deviceOptionsChoices = shape.choices;
    d.deviceOptionsDefault = shape.optionDefaults;
    d.clockDividerOptionIdx = shape.clockDividerOption;
    for (size_t k = 0; k < shape.options.size(); ++k) {
        // Three bits per option allow eight choices; the second option starts at bit 3.
        d.deviceOptionsCoders.push_back(field(d, 23, static_cast<uint8_t>(3 * k), 3));
    }
    d.deviceNumericParametersNum = static_cast<uint16_t>(shape.numerics.size());
    d.deviceNumericParametersNames = shape.numerics;
    for (size_t k = 0; k < shape.numerics.size(); ++k) {
        d.deviceNumericParametersRanges.emplace_back(0.0, 100.0, shape.numericStep, milli, "V");
        // The defaults are 10, 20 and so on, none of them zero, so a sent default can be
        // recognised.
        d.deviceNumericParametersDefault.push_back(10.0 * static_cast<double>(k + 1));
        // 21 bits take three bytes, hence the spacing of 3. The extra width is needed for fine
        // steps: 100 at a step of 0.001 is a count of 100000, far beyond 14 bits.
        d.deviceNumericParametersCoders.push_back(
            numericField(d, static_cast<uint16_t>(40 + 3 * k), shape.numericStep, 0.0, 100.0, 21));
    }

    d.voltageReferenceImplemented = !shape.reference.empty();
    d.voltageReferenceRangesNum = static_cast<uint32_t>(shape.reference.size());
    for (size_t k = 0; k < shape.reference.size(); ++k) {
        d.voltageReferenceRangesArray.emplace_back(-shape.reference[k], shape.reference[k], 1.0, milli, "V");
        // All reference ranges use the same bytes, because only one range is in force at a time.
        d.voltageReferenceCoders.push_back(numericField(d, 28, 1.0, -shape.reference[k], shape.reference[k]));
    }
    d.defaultVoltageReferenceRangeIdx = shape.defaultReference;
    d.voltageReferenceRangeCoder = field(d, 30, 0, 2);
    // Comes after the ranges and the default index, which it selects from.
    d.selectDefaultVoltageReferenceRange();

    d.stimulusChannelSelectionImplemented = d.digitalOffsetCompensationImplemented = true;
    d.zapImplemented = d.channelOnImplemented = true;
    d.allStimulusChannelSelectionImplemented = shape.stimulusAll;
    d.allDigitalOffsetCompensationImplemented = shape.offsetAll;
    d.allZapImplemented = shape.zapAll;
    d.allChannelOnImplemented = shape.switchesAll;
    // One state per channel, because the controls index these lists by channel. Channels start
    // switched on, and the other states start off.
    d.stimulusChannelsSelected.assign(shape.current, false);
    d.digitalOffsetCompensationStates.assign(shape.current, false);
    d.zapStates.assign(shape.current, false);
    d.channelOnStates.assign(shape.current, true);

    d.insertionPulseImplemented = shape.insertionPulse;
    d.insertionPulseVoltageRange = {-500.0, 500.0, 0.25, milli, "V"};
    d.insertionPulseDurationRange = {0.0, 1000.0, 1.0, milli, "s"};
    d.insertionPulseVoltageCoder = numericField(d, 31, 0.25, -500.0, 500.0);
    d.insertionPulseDurationCoder = numericField(d, 33, 1.0, 0.0, 1000.0);
    d.insertionPulseApplyCoder = field(d, 35, 0, 1);
    d.referencePulseImplemented = shape.referencePulse;
    d.referencePulseTrainImplemented = shape.referencePulseTrain;
    d.referencePulseVoltageRange = {-500.0, 500.0, 0.25, milli, "V"};
    d.referencePulseDurationRange = {0.0, 1000.0, 0.5, milli, "s"};
    d.referencePulseTrainPeriodRange = {0.0, 5000.0, 0.5, milli, "s"};
    d.referencePulseTrainPulsesNumRange = shape.trainPulses;
    d.referencePulseVoltageCoder = numericField(d, 36, 0.25, -500.0, 500.0);
    d.referencePulseDurationCoder = numericField(d, 38, 0.5, 0.0, 1000.0);
    d.referencePulseApplyCoder = field(d, 35, 1, 1);
    // The override belongs to both kinds of reference pulse, so either one brings it in.
    d.overrideReferencePulseImplemented = shape.referencePulse || shape.referencePulseTrain;
    d.overrideReferencePulseCoder = field(d, 35, 2, 1);

    d.cFastCompensationControl.implemented = shape.cFast;
    d.cFastCompensationControl.min = 0.0;
    d.cFastCompensationControl.max = 30.0;
    d.cFastCompensationControl.maxCompensable = 20.0;
    // From 0 to 30 in steps of 2 there are 16 values.
    d.cFastCompensationControl.steps = 16.0;
    d.cFastCompensationControl.step = 2.0;
    d.cFastCompensationControl.decimals = 1;
    d.cFastCompensationControl.value = 2.0;
    d.cFastCompensationControl.prefix = 1;
    d.cFastCompensationControl.unit = "F";
    d.cFastCompensationControl.name = "CFast";
    d.cFastCompensationOptions = shape.cFastOptions;

    // The longer message size has to be set before the message is initialised, or the controls'
    // fields would lie past its end.
    d.txDataBytes = messageBytes;
    const std::vector<uint8_t> message = vx4test::TestDevice::templateMessage();
    // The template's first byte is left out; the rest is the starting content that the controls
    // then write into.
    d.initializeTxMessage(std::vector<uint8_t>(message.begin() + 1, message.end()));
    return d;
}

// Adds the simulated devices, registers the type and connects, in that order. If a device cannot
// be added, it stops before registering or connecting anything.
ConnectedDevice::ConnectedDevice(const DeviceShape_t &shape) {
    // Never takes more identifiers than there are serials, whatever the shape asks for.
    const std::vector<std::string> ids(serials.begin(), serials.begin() + std::min<size_t>(shape.devices, 2));
    for (const std::string &id : ids) {
        if (!sim.addDevice(vx4test::testDeviceIdentity(id))) {
            return;
        }
    }
    // Registered before connect(), which creates the devices through this function. The shape is
    // captured by value, because the function stays registered after the constructor's argument is
    // gone.
    vx4CommLib::registerDeviceType(typeCode, [shape](std::string id) {
        return new vx4test::DefinedDevice(controlsDefinition(std::move(id), shape));
    });
    isConnected = vx4CommLib::connect(ids) == vx4CommLib::Success;
    // The devices "stream": their transmit threads send what the docks queue.
    for (const std::string &id : ids) {
        sim.queueReceiveBytes(id, 'B', {0x00});
    }
}

// Devices go before the type that created them. Unregistering frees the type code for the next
// instance, which brings its own shape.
ConnectedDevice::~ConnectedDevice() {
    vx4CommLib::disconnect();
    vx4CommLib::unregisterDeviceType(typeCode);
}

// The first device's definition; at() throws when nothing is connected. The reference is valid
// only as long as that connection.
const DeviceDefinition_t &ConnectedDevice::definition() const {
    return vx4CommLib::detail::libraryState.connectedDevices.at(0)->definition();
}

const std::vector<uint8_t> &ConnectedDevice::message() const {
    return vx4CommLib::detail::libraryState.connectedDevices.at(0)->getTxMessage();
}

// Decodes the field from the message, so a choice that never reached the message is noticed.
uint32_t ConnectedDevice::stimulusFilter() const {
    return definition().voltageStimulusLpfCoder->decode(message());
}

uint32_t ConnectedDevice::referenceFilter() const {
    return definition().voltageReferenceLpfCoder->decode(message());
}

// One bit per LED; an index without a coder throws.
bool ConnectedDevice::led(size_t idx) const {
    return definition().ledsCoders.at(idx)->decode(message()) != 0;
}

bool ConnectedDevice::customSwitch(size_t idx) const {
    return definition().deviceSwitchesCoders.at(idx)->decode(message()) != 0;
}

uint32_t ConnectedDevice::customOption(size_t idx) const {
    return definition().deviceOptionsCoders.at(idx)->decode(message());
}

// Gives back the value in the parameter's own unit, since the coder applies the step.
double ConnectedDevice::customNumeric(size_t idx) const {
    return definition().deviceNumericParametersCoders.at(idx)->decode(message());
}

// Reads the selected index from the definition and, unlike the readers above, does not decode the
// message.
uint32_t ConnectedDevice::oversamplingIdx() const {
    return definition().selectedOversamplingRatioIdx;
}

} // namespace controlstest
