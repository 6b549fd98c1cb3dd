#ifndef VX4_DEVICELIB_DISPATCHERTYPES_H
#define VX4_DEVICELIB_DISPATCHERTYPES_H

#include "devicelib/measurement.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace vx4CommLib {

// How a device's capacitance compensation is offered: the limits and the
// resolution of its knob. Devices set `maxCompensable` equal to `max`; the
// knob is built with `steps` - 1 intervals.
struct CompensationControl_t {
    bool implemented = false;
    double min = 0.0;
    double max = 1.0;
    double maxCompensable = 1.0;
    double steps = 2.0;
    double step = 1.0;
    int decimals = 0;
    double value = 0.0;
    int prefix = noPrefixIndex;
    std::string unit;
    std::string name;
};

// A look of the receive path at the USB driver: at `at` (the device's time)
// the rows that had reached the computer were `behind` fewer than at the last
// whole count of the driver's queue (getDriverQueue).
struct ArrivalLook_t {
    std::chrono::steady_clock::time_point at;
    uint64_t behind = 0;
};

// What the receive path reports to the data reader: the frames ready to be
// read and the flags raised since the previous report.
struct QueueStatus_t {
    uint32_t availableDataPackets = 0;
    bool bufferOverflowFlag = false;
    bool lostDataFlag = false;
    bool saturationFlag = false;
    bool currentRangeIncreaseFlag = false;
    bool currentRangeDecreaseFlag = false;
    bool spareFlag = false;
};

// The info registers a device sends one per packet, by their byte address.
using InfoRegisters_t = std::array<uint8_t, 256>;

// Period and smoothing of the front-end reset denoiser: the window in
// samples, the weight of each new window in the template, and whether the
// samples pass unchanged.
struct RawDataFilterWindow_t {
    uint32_t length;
    double alpha;
    bool bypass;
};

} // namespace vx4CommLib

#endif
