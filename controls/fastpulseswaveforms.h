#ifndef VX4_CONTROLS_FASTPULSESWAVEFORMS_H
#define VX4_CONTROLS_FASTPULSESWAVEFORMS_H

#include "devicelib/measurement.h"

#include <cstdint>
#include <vector>

// One segment of fast-pulses waveform 1: a voltage held for a duration.
struct FastPulsesSegment_t {
    vx4cl::Measurement_t voltage;
    vx4cl::Measurement_t duration;
};

// One pulse of fast-pulses waveform 2: after a wait time, a voltage for a
// duration; with pulse trains repeated pulsesNumber times at the period.
// A pulse whose wait time is not positive is inactive.
struct FastPulsesPulse_t {
    vx4cl::Measurement_t voltage;
    vx4cl::Measurement_t waitTime;
    vx4cl::Measurement_t duration;
    vx4cl::Measurement_t period;
    uint16_t pulsesNumber = 1;
};

// A drawn waveform: times in microseconds, voltages in millivolts, of equal
// length.
struct FastPulsesPolyline_t {
    std::vector<double> times;
    std::vector<double> voltages;
};

// Which waveform a preview draws.
enum FastPulsesWaveform_t { FastPulsesWaveform1 = 0, FastPulsesWaveform2 = 1, FastPulsesFullProtocol = 2 };

// The polyline of `which`: waveform 1 is the staircase of the segments from
// (0, 0) to (T1, 0), T1 being the segments' total length; waveform 2 is
// drawn on the zero line of that length, and the full protocol adds it on
// top of the staircase. A train draws its first 50 pulses one by one and,
// from the start of the 51st pulse to the start of its last one, a straight
// line from the pulse voltage down to 0. Pulses past T1 (which the editor
// refuses) are cut off at the polyline's end.
FastPulsesPolyline_t fastPulsesPolyline(const std::vector<FastPulsesSegment_t> &segments,
                                        const std::vector<FastPulsesPulse_t> &pulses, FastPulsesWaveform_t which,
                                        bool pulseTrains);

#endif
