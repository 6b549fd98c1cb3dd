#ifndef VX4_CONTROLS_FASTPULSESWAVEFORMFILE_H
#define VX4_CONTROLS_FASTPULSESWAVEFORMFILE_H

#include "controls/protocolparameterfile.h"

#include <QByteArray>

#include <vector>

// The text of a fast-pulses waveform file: the compatibility header of the
// protocol parameter files, then the segments of waveform 1 and the pulses of
// waveform 2 as comma-separated rows of the values the editor's boxes show
// (millivolts, milliseconds and, for pulse durations and periods,
// microseconds). Lines end with "\n" only.
//
//     Compatibility:
//     version: 11
//     subversion: 2
//     firmware: 129
//
//     Waveform 1
//     Segment #,Voltage [mV],Duration [ms]
//     1,-60,100
//     ...
//     Waveform 2
//     Pulse #,Voltage [mV],Wait time [ms],Duration [us][,Period [us],Pulses]
//     1,40,10,500[,1000,5]
//     ...
struct FastPulsesWaveformRow_t {
    double voltage = 0.0;
    double waitTime = 0.0; // pulses only
    double duration = 0.0;
    double period = 0.0;  // pulse trains only
    int pulsesNumber = 1; // pulse trains only
};

struct FastPulsesWaveformFile_t {
    ProtocolFileHeader_t header;
    bool pulseTrains = false;
    std::vector<FastPulsesWaveformRow_t> segments;
    std::vector<FastPulsesWaveformRow_t> pulses;
};

QByteArray formatWaveformFile(const FastPulsesWaveformFile_t &file);

// Reads a whole file made for `segments` segments and `pulses` pulses, with
// or without pulse trains; false, with `out` untouched, unless every line is
// there and sound: the header's three "key: number" lines, exactly `segments`
// rows of 3 fields and `pulses` rows of 6 (trains) or 4 fields, every field a
// finite number (the pulse count is truncated to an integer). The section
// titles and column headers are not examined, and row numbers are not read:
// a row's position decides its segment or pulse.
bool parseWaveformFile(const QByteArray &contents, int segments, int pulses, bool pulseTrains,
                       FastPulsesWaveformFile_t &out);

#endif
