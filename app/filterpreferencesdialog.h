#ifndef VX4_APP_FILTERPREFERENCESDIALOG_H
#define VX4_APP_FILTERPREFERENCESDIALOG_H

#include <QDialog>
#include <QString>

#include "acquisition/devicedataconsumer.h"

#include <array>

class ActivationButton;

// "Digital filters" preferences: one switch per consumer kind choosing
// between the filtered samples (on) and the raw samples (off) of the sample
// ring, plus an "All" switch. Every change is announced by setFilteredData
// and stored at once under "Preferences/Filters/filterDataFor<kind>"
// (bool, default true). Exists while a device is connected; the connected
// interface connects setFilteredData to the consumers and then calls
// loadFilterSettings() once. GUI thread only.
//
// Consumer kinds are the values of DeviceDataConsumer::Types_t, 0 (Plot) to
// 10 (VoltageAutomaticControl), in that order.
class FilterPreferencesDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kindsCount = 11;

    explicit FilterPreferencesDialog(QWidget *parent = nullptr);

    // Announces every stored choice (setFilteredData for each kind, in kind
    // order) and sets the switches to it, storing nothing. A stored value
    // that is not a boolean counts as the default, true.
    void loadFilterSettings();

    // The settings key of kind index, or an empty string outside 0..10.
    static QString settingsKey(int index);

signals:
    // Consumers of kind type (a DeviceDataConsumer::Types_t value) shall
    // read filtered data (true) or raw data (false).
    void setFilteredData(DeviceDataConsumer::Types_t type, bool filterFlag);

protected slots:
    // Clicks every kind switch with filterFlag: each announces and stores.
    void onSetAllFilters(bool filterFlag);

private:
    void onKindClicked(int index, bool filterFlag);

    std::array<ActivationButton *, kindsCount> kindSwitches_{};
    ActivationButton *allSwitch_ = nullptr;
    // True while loadFilterSettings() replays the stored choices.
    bool loading_ = false;
};

#endif
