#ifndef VX4_ACQUISITION_RECORDINGHEADER_H
#define VX4_ACQUISITION_RECORDINGHEADER_H

#include <QString>

#include <cstdint>
#include <vector>

// The text of a recording's ".vxh" header, made from the device's template
// as the recording starts: the real rate of the rows, the ranges the recorded
// current channels start with, the channels recorded (`active`: current
// channels first, then general-purpose ones), the start time and the
// oversampling. A value the device library cannot give leaves its marker in
// the text.
QString recordingHeaderText(const std::vector<bool> &active, uint32_t currentChannels);
// The real rate of the rows at the selected rate, in rows a second; 0 when
// the library cannot tell.
double realSamplingRate();

#endif
