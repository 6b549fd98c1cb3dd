/*
 * Shows one switch per consumer kind and turns each click into a signal and a stored setting. The
 * kinds table, the switch array and the enum share one index, which also selects the settings key.
 * Loading and the "All" switch both work by clicking the kind switches, so every change passes
 * through onKindClicked. The loading_ flag tells that method whether to store the choice as well
 * as announce it.
 */
#include "app/filterpreferencesdialog.h"

#include "widgets/activationbutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QMetaType>
#include <QScopedValueRollback>
#include <QSettings>
#include <QVBoxLayout>
#include <QVariant>

namespace {

struct Kind_t {
    const char *label;
    // Appended to the key prefix; the name of the kind in DeviceDataConsumer::Types_t.
    const char *keyName;
};

// Indexed by DeviceDataConsumer::Types_t.
constexpr Kind_t kinds[FilterPreferencesDialog::kindsCount] = {
    {"Plot", "Plot"},
    {"ABF recording", "AbfRecording"},
    {"DAT recording", "DatRecording"},
    {"Noise report", "NoiseReport"},
    {"RC estimation", "RCEstimation"},
    {"Histogram", "Histogram"},
    {"Event detection", "EventDetection"},
    {"Spectrum", "Spectrum"},
    {"I/V graph", "IVGraph"},
    {"Membrane monitor", "MembraneMonitor"},
    {"Voltage automatic control", "VoltageAutomaticControl"},
};

constexpr bool defaultFlag = true;

// The stored choice under key. The store may hold anything (a hand-edited
// file, another program's value): only a boolean, or its text or number
// form, is taken; anything else gives the default.
bool storedFlag(const QSettings &settings, const QString &key) {
    // Text must be handled because an INI-backed store gives a boolean back as a string. Case is
    // ignored, so "TRUE" counts as true, while a number such as 2 matches neither form and gives
    // the default.
    const QVariant value = settings.value(key, defaultFlag);
    if (value.userType() == QMetaType::Bool) {
        return value.toBool();
    }
    const QString text = value.toString().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return defaultFlag;
}

} // namespace

FilterPreferencesDialog::FilterPreferencesDialog(QWidget *parent) : QDialog(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Disable to use raw data"), this));
    auto *grid = new QGridLayout;
    layout->addLayout(grid);

    for (int i = 0; i < kindsCount; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kinds[i].label), this), i, 0);
        kindSwitches_[i] = new ActivationButton(this);
        grid->addWidget(kindSwitches_[i], i, 1);
        // The index is captured by value, so each switch keeps its own kind after the loop moves
        // on.
        connect(kindSwitches_[i], &ActivationButton::clicked, this,
                [this, i](bool filterFlag) { onKindClicked(i, filterFlag); });
    }
    grid->addWidget(new QLabel(QStringLiteral("All"), this), kindsCount, 0);
    allSwitch_ = new ActivationButton(this);
    grid->addWidget(allSwitch_, kindsCount, 1);
    connect(allSwitch_, &ActivationButton::clicked, this, &FilterPreferencesDialog::onSetAllFilters);
}

void FilterPreferencesDialog::loadFilterSettings() {
    // Restores the flag on leaving the function, however it is left, so later clicks by the user
    // are stored again.
    const QScopedValueRollback<bool> loading(loading_, true);
    const QSettings settings;
    for (int i = 0; i < kindsCount; ++i) {
        kindSwitches_[i]->click(storedFlag(settings, settingsKey(i)));
    }
}

QString FilterPreferencesDialog::settingsKey(int index) {
    // Keeps the table lookup below within bounds.
    if (index < 0 || index >= kindsCount) {
        return QString();
    }
    return QStringLiteral("Preferences/Filters/filterDataFor") + QLatin1String(kinds[index].keyName);
}

void FilterPreferencesDialog::onSetAllFilters(bool filterFlag) {
    for (ActivationButton *kindSwitch : kindSwitches_) {
        kindSwitch->click(filterFlag);
    }
}

void FilterPreferencesDialog::onKindClicked(int index, bool filterFlag) {
    // The cast is right only while the table and the switches follow the order of the enum; a new
    // kind needs its row at the matching place and a larger kindsCount.
    emit setFilteredData(static_cast<DeviceDataConsumer::Types_t>(index), filterFlag);
    if (!loading_) {
        QSettings().setValue(settingsKey(index), filterFlag);
    }
}
