/*
 * Fits the device library's list of channel names to the number of channels asked for.
 */
#include "plots/channelnames.h"

#include "devicelib/vx4commlib.h"

#include <string>
#include <vector>

QStringList gpChannelNames(int count) {
    std::vector<std::vector<vx4cl::RangedMeasurement_t>> ranges;
    std::vector<uint16_t> defaults;
    std::vector<std::string> names;
    vx4CommLib::getGpRanges(ranges, defaults, names);
    QStringList result;
    for (int k = 0; k < count; ++k) {
        // With count 4 and two reported names, the last entries are GP3 and GP4; surplus names are
        // dropped.
        result.append(std::size_t(k) < names.size() ? QString::fromStdString(names[std::size_t(k)])
                                                    : QStringLiteral("GP%1").arg(k + 1));
    }
    return result;
}
