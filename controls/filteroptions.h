#ifndef VX4_CONTROLS_FILTEROPTIONS_H
#define VX4_CONTROLS_FILTEROPTIONS_H

#include "devicelib/measurement.h"

#include <QStringList>

#include <vector>

// Bits of a voltage range's filter availability.
enum FilterAvailability_t { CommandFilterOffered = 1, ReferenceFilterOffered = 2 };

// True when the device lists its filter options from the highest cut-off
// down (options of different units count as ascending).
bool filterOptionsDescending(const std::vector<vx4cl::Measurement_t> &options);

// "Low bandwidth" … "High bandwidth" for 2 to 5 options in the order the
// device lists them; no names for any other count.
QStringList bandwidthNames(size_t optionsNum, bool descending);

// Per voltage range, which filters are offered: a filter whose range index
// is negative in every range, one with an index only in that range (an
// index beyond the ranges in none). Both filters may name one range.
std::vector<int> filterAvailability(size_t voltageRangesNum, int commandFilterRange, int referenceFilterRange);

#endif
