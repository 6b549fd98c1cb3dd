#ifndef VX4_PLOTS_CHANNELNAMES_H
#define VX4_PLOTS_CHANNELNAMES_H

#include <QStringList>

// The names of the general-purpose channels as the device library reports
// them (UTF-8), one per channel: a channel the library names no name for is
// called "GP" followed by its number counted from 1.
QStringList gpChannelNames(int count);

#endif
