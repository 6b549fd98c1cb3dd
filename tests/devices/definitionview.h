#ifndef VX4_TESTS_DEVICES_DEFINITIONVIEW_H
#define VX4_TESTS_DEVICES_DEFINITIONVIEW_H

#include "devicelib/messagedispatcher.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vx4test {

using namespace vx4CommLib;

// Reads a dispatcher's run-time internals that the device tests look at or
// drive (the definition itself is read through definition()).
namespace detail {

// Republishes the protected members below, so that a pointer to each can be
// taken here and applied to any dispatcher. Never instantiated.
struct ProbeAccess : MessageDispatcher {
    using MessageDispatcher::feedReceivedBytes;
    using MessageDispatcher::frameReceivedBytes;
    using MessageDispatcher::rawDataFilterAlpha;
    using MessageDispatcher::rawDataFilterBypass;
    using MessageDispatcher::rawDataFilterLength;
};

} // namespace detail

class DispatcherProbe {
public:
    explicit DispatcherProbe(MessageDispatcher &device) : d(device) {}

    uint32_t rawDataFilterLength() const { return d.*(&detail::ProbeAccess::rawDataFilterLength); }
    bool rawDataFilterBypass() const { return d.*(&detail::ProbeAccess::rawDataFilterBypass); }
    double rawDataFilterAlpha() const { return d.*(&detail::ProbeAccess::rawDataFilterAlpha); }
    // Received bytes framed and parsed as the receive thread would (the
    // device must be initialised).
    void receive(const std::vector<uint8_t> &bytes) const {
        (d.*(&detail::ProbeAccess::feedReceivedBytes))(bytes.data(), static_cast<uint32_t>(bytes.size()));
        (d.*(&detail::ProbeAccess::frameReceivedBytes))(true);
    }

private:
    MessageDispatcher &d;
};

// The legacy frame's voltage zero; -1 for a device of the new frame.
inline int legacyVoltageZero(const DeviceDefinition_t &definition) {
    return definition.legacyFrame ? static_cast<int>(definition.legacyVoltageZeroCode) : -1;
}

// One command field of a definition, named by its role ("Vhold", "current range 1", ...).
struct NamedField_t {
    std::string name;
    CommandCoder *coder;
};

// Every coder the definition refers to, each once, in a fixed order of roles.
std::vector<NamedField_t> definitionFields(const DeviceDefinition_t &definition);

// Packets as a device sends them: 16 samples of `row` (one big-endian word
// per channel) after the legacy header, or after the new frame's sync word
// and one info register (address, value).
std::vector<uint8_t> legacyPacket(const std::vector<uint16_t> &row);
std::vector<uint8_t> newPacket(uint8_t address, uint8_t value, const std::vector<uint16_t> &row);
// The rows a device has parsed, unfiltered.
std::vector<std::vector<int16_t>> parsedRows(MessageDispatcher &d);

// What the device answers to its feature queries, as names ("stimulus",
// "compensation", "zap", "denoiser", "measuredOffsets", ...).
std::set<std::string> offeredFeatures(MessageDispatcher &d);

// The codes of a field that carries a table index (over all parts of an
// ensemble); empty for any other coder.
std::vector<uint32_t> codesOf(const BoolCoder *coder);

} // namespace vx4test

#endif
