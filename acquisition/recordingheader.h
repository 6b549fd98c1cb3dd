#ifndef VX4_ACQUISITION_RECORDINGHEADER_H
#define VX4_ACQUISITION_RECORDINGHEADER_H

#include <QString>

#include <cstdint>
#include <vector>

// The text of a recording's ".vxh" header, from the device's template at the
// recording's start: rate, starting ranges, channels recorded (`active`:
// current channels, then general-purpose), start time, oversampling. A value
// the library cannot give leaves its marker in the text.
QString recordingHeaderText(const std::vector<bool> &active, uint32_t currentChannels);
// The real rate of the rows at the selected rate, in rows a second; 0 when
// the library cannot tell.
double realSamplingRate();

#endif
