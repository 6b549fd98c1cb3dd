#ifndef VX4_ANALYSIS_ANALYSES_H
#define VX4_ANALYSIS_ANALYSES_H

#include "acquisition/devicedataconsumer.h"

#include <Qt>

#include <vector>

class DeviceDataProducer;
class QDockWidget;
class SettingsFanOut;

// One online analysis, one consumer kind: how its consumer and its panel are
// made, where the panel goes and how the Analysis menu offers it. The
// connected session walks the table of analyses for everything it does per
// analysis (see analyses()); a new analysis is one row.
struct Analysis_t {
    // The consumer's kind: the filter preferences' choice for this kind
    // reaches this row's consumer. Each kind appears once in the table, and
    // never Plot, AbfRecording or DatRecording (the session's own consumers).
    DeviceDataConsumer::Types_t kind;
    // Makes the consumer that reads the ring of `producer` (its owner, not
    // its parent). The session connects it to the rate and ranges, appends it
    // to its consumers, and stops and deletes it at the teardown. Consumers
    // made as its children are its companions: the session connects them to
    // the rate and ranges and gives them its filter choice; they go with it.
    DeviceDataConsumer *(*makeConsumer)(DeviceDataProducer *producer);
    // Makes the consumer's panel: a dock with its object name set (the key of
    // its saved geometry), connected to its consumer and to those signals of
    // `settings` it needs, shown or hidden as it should first appear. The
    // session deletes it at the teardown, before any consumer stops.
    // `channel` is the panel's current channel for a per-channel analysis,
    // else the number of current channels.
    QDockWidget *(*makePanel)(DeviceDataConsumer *consumer, SettingsFanOut &settings, int channel);
    // Where the session places the panel.
    Qt::DockWidgetArea area;
    // The Analysis menu's entry that shows the panel: `entry` in the
    // submenu titled `menu` ("Histogram", "Event detection", "Spectrum",
    // "I/V Graph"), or in the Analysis menu itself when `menu` is empty.
    const char *menu;
    const char *entry;
    // Registers the records the analysis's signals carry across threads,
    // each under its fixed name; registerMetaTypes() calls it in table order.
    // Null when there are none.
    void (*registerMetaTypes)();
    // One panel per current channel, whose entry replaces %1 in `entry` with
    // the channel number counted from 1. The panels of consecutive
    // per-channel rows are made channel by channel: every row's panel of
    // channel 0, then of channel 1, and so on.
    bool perChannel;
    // A whole-device panel that first appears hidden is made when its entry
    // is first chosen, like the per-channel ones; one that shows with the
    // window is made at connect.
    bool madeAtConnect = true;
};

using AnalysisTable_t = std::vector<Analysis_t>;

// The program's analyses, in the order the session creates their consumers
// and panels and registers their records.
const AnalysisTable_t &analyses();

#endif
