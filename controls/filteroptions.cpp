/*
 * Works out how filter choices are named and where they are offered. The order that
 * filterOptionsDescending finds is what bandwidthNames takes as its second argument, so that name
 * i belongs to option i.
 */
#include "controls/filteroptions.h"

#include <algorithm>

bool filterOptionsDescending(const std::vector<vx4cl::Measurement_t> &options) {
    // operator< is false whenever the units differ.
    return options.size() > 1 && options[1] < options[0];
}

QStringList bandwidthNames(size_t optionsNum, bool descending) {
    // Indexed by optionsNum - 2; the range check below keeps 0, 1 and anything above 5 out of the
    // table.
    static const QStringList byCount[] = {
        {"Low", "High"},
        {"Low", "Mid", "High"},
        {"Low", "Mid low", "Mid high", "High"},
        {"Low", "Mid low", "Mid", "Mid high", "High"},
    };
    if (optionsNum < 2 || optionsNum > 5) {
        return {};
    }
    QStringList names;
    for (const QString &name : byCount[optionsNum - 2]) {
        names << name + " bandwidth";
    }
    if (descending) {
        std::reverse(names.begin(), names.end());
    }
    return names;
}

std::vector<int> filterAvailability(size_t voltageRangesNum, int commandFilterRange, int referenceFilterRange) {
    std::vector<int> availability(voltageRangesNum, 0);
    // With 3 ranges, a command filter of -1 and a reference filter of 1 give {1, 3, 1}.
    for (size_t v = 0; v < availability.size(); ++v) {
        const int range = static_cast<int>(v);
        if (commandFilterRange < 0 || commandFilterRange == range) {
            availability[v] |= CommandFilterOffered;
        }
        if (referenceFilterRange < 0 || referenceFilterRange == range) {
            availability[v] |= ReferenceFilterOffered;
        }
    }
    return availability;
}
