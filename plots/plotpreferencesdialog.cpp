/*
 * Holds a plot colour for each channel and a dark-mode flag, and keeps the buttons, the settings
 * store and the signal listeners in step with them. The constructor asks the device library for
 * the channel counts, loads the stored colours and only then builds the button grids, which read
 * those colours. A change made by a button, by dark mode or by restoring defaults ends in the
 * private setChannelColor, which updates memory, button and store and then emits the signal of the
 * kind. Dark mode inverts the colours in place, so applySavedColors has to replay them without
 * inverting again.
 */
#include "plots/plotpreferencesdialog.h"

#include "devicelib/vx4commlib.h"
#include "plots/channelnames.h"
#include "plots/colorselectionbutton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Indexed by the kind number, so the order has to follow ChannelKind_t: current 0, general-purpose
// 1, voltage 2. Swapping two entries would make those kinds read each other's stored colours.
const char *const keyPrefixes[] = {"Preferences/Plot/currentChannel", "Preferences/Plot/gpChannel",
                                   "Preferences/Plot/voltageChannel"};

// Current channels 1 to 16.
const QColor listedCurrentColors[] = {
    QColor(0x00, 0x00, 0xff), QColor(0xff, 0x00, 0x00), QColor(0x00, 0xff, 0x00), QColor(0xcc, 0x66, 0x00),
    QColor(0xa0, 0xa0, 0xa4), QColor(0x00, 0xff, 0xff), QColor(0xff, 0x00, 0xff), QColor(0xff, 0xff, 0x00),
    QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0x80, 0x00, 0x80),
    QColor(0x00, 0x80, 0x80), QColor(0x80, 0x80, 0x00), QColor(0x80, 0x80, 0x80), QColor(0x00, 0xcc, 0x66),
};
constexpr int listedCurrentColorsNum = int(sizeof(listedCurrentColors) / sizeof(listedCurrentColors[0]));
constexpr int listedVoltageColorsNum = 1;

// Colours of channels beyond the listed ones: saturated hues a golden angle
// apart, so that neighbouring channels differ and dozens stay distinct;
// value sets how dark they are (voltage channels darker than currents).
QColor generatedColor(int n, int value) {
    // The fmod keeps the hue below 360, the limit of fromHsv. For n = 0, 1, 2 and 3 the hues are
    // 30, 167, 305 and 82; the last is 442.524 less one full turn.
    const double hue = std::fmod(30.0 + 137.508 * n, 360.0);
    return QColor::fromHsv(int(hue), 255, value);
}

// Writes a value only where the store does not hold it already: QSettings
// rewrites its whole file for any value set, changed or not.
void storeColor(QSettings &settings, const QString &key, const QColor &color) {
    const QVariant stored = settings.value(key);
    // The type is tested before the value because a missing key gives an invalid QVariant and a
    // text could convert to an equal colour; both are replaced by a real QColor.
    if (stored.userType() != QMetaType::QColor || stored.value<QColor>() != color) {
        settings.setValue(key, color);
    }
}

void storeFlag(QSettings &settings, const QString &key, bool flag) {
    // Read back from the file a flag is the text "true" or "false".
    const QVariant stored = settings.value(key);
    // A missing key reads back as an empty text, which equals neither word, so the flag is written
    // the first time even when it is false.
    const bool same = stored.userType() == QMetaType::Bool
                          ? stored.toBool() == flag
                          : stored.toString() == QLatin1String(flag ? "true" : "false");
    if (!same) {
        settings.setValue(key, flag);
    }
}

// Applying this twice gives the starting colour back, which is how leaving dark mode undoes
// entering it: (204, 102, 0) becomes (51, 153, 255) and then (204, 102, 0) again. Alpha is kept.
QColor inverted(const QColor &color) {
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
}

} // namespace

PlotPreferencesDialog::PlotPreferencesDialog(QWidget *parent) : QDialog(parent) {
    uint32_t voltage = 0;
    uint32_t current = 0;
    uint32_t gp = 0;
    vx4CommLib::getChannelsNumber(voltage, current, gp);
    // The counts have to be set before loadColors, which sizes the colour lists from them;
    // buildGrid later indexes those lists up to the same counts.
    channels[CurrentChannel].channelsNum = current;
    channels[GpChannel].channelsNum = gp;
    channels[VoltageChannel].channelsNum = voltage;
    loadColors();

    QStringList currentLabels;
    for (unsigned int i = 0; i < current; ++i) {
        currentLabels.append(QStringLiteral("Channel %1").arg(i + 1));
    }
    QStringList voltageLabels;
    for (unsigned int i = 0; i < voltage; ++i) {
        voltageLabels.append(QStringLiteral("Channel %1").arg(i + 1));
    }
    const QStringList gpLabels = gpChannelNames(int(gp));

    auto *layout = new QVBoxLayout;
    layout->addWidget(new QLabel(QStringLiteral("Current channels colors:")));
    layout->addLayout(buildGrid(CurrentChannel, currentLabels));
    layout->addWidget(new QLabel(QStringLiteral("Voltage channels colors:")));
    layout->addLayout(buildGrid(VoltageChannel, voltageLabels));
    layout->addWidget(new QLabel(QStringLiteral("General purpose channels colors:")));
    layout->addLayout(buildGrid(GpChannel, gpLabels));

    auto *buttons = new QHBoxLayout;
    darkModeButton = new QPushButton(QStringLiteral("Dark mode"));
    darkModeButton->setCheckable(true);
    darkModeButton->setChecked(darkMode);
    // The clicked signal, unlike toggled, is not emitted by setChecked, so the setChecked calls
    // here and in setDarkMode cannot start another inversion.
    connect(darkModeButton, &QPushButton::clicked, this, &PlotPreferencesDialog::onSetDarkMode);
    buttons->addWidget(darkModeButton);
    auto *restoreButton = new QPushButton(QStringLiteral("Restore defaults"));
    connect(restoreButton, &QPushButton::clicked, this, &PlotPreferencesDialog::onRestoreDefaultColors);
    buttons->addWidget(restoreButton);
    layout->addLayout(buttons);
    setLayout(layout);
}

QColor PlotPreferencesDialog::defaultColor(int kind, int index) {
    switch (kind) {
    case CurrentChannel:
        // Index 15 takes the last listed colour; index 16 becomes generatedColor(0, 200), the
        // first generated hue.
        return index >= 0 && index < listedCurrentColorsNum ? listedCurrentColors[index]
                                                            : generatedColor(index - listedCurrentColorsNum, 200);
    case GpChannel:
        return QColor(Qt::black);
    case VoltageChannel:
        return index >= 0 && index < listedVoltageColorsNum ? QColor(Qt::black)
                                                            : generatedColor(index - listedVoltageColorsNum, 128);
    default:
        return QColor();
    }
}

QString PlotPreferencesDialog::colorKey(int kind, int index) {
    if (kind < 0 || kind >= kindsNum) {
        return QString();
    }
    // Kind 2 and index 7 give "Preferences/Plot/voltageChannel007Color". Changing the padding
    // would orphan colours that are already stored.
    return QString::fromLatin1(keyPrefixes[kind]) + QStringLiteral("%1Color").arg(index, 3, 10, QLatin1Char('0'));
}

QString PlotPreferencesDialog::darkModeKey() {
    return QStringLiteral("Preferences/Plot/darkMode");
}

// Replaces the colours in memory only: buttons are not repainted and no signal is emitted. After a
// later call, applySavedColors brings the buttons, the dark-mode button and the listeners up to
// date.
void PlotPreferencesDialog::loadColors() {
    QSettings settings;
    for (int kind = 0; kind < kindsNum; ++kind) {
        ChannelKindData_t &data = channels[kind];
        data.defaultColors.clear();
        data.colors.clear();
        for (int i = 0; i < int(data.channelsNum); ++i) {
            const QColor fallback = defaultColor(kind, i);
            data.defaultColors.append(fallback);
            // Whatever is stored that is not a colour counts as not stored.
            const QColor stored = settings.value(colorKey(kind, i), fallback).value<QColor>();
            data.colors.append(stored.isValid() ? stored : fallback);
        }
    }
    darkMode = settings.value(darkModeKey(), false).toBool();
}

// Buttons are appended in channel order, so buttons[i] belongs to colors[i]; setChannelColor
// relies on that. A second call for the same kind would append a second set. The widgets get their
// parent when the constructor installs the layout.
QGridLayout *PlotPreferencesDialog::buildGrid(int kind, const QStringList &labels) {
    ChannelKindData_t &data = channels[kind];
    auto *grid = new QGridLayout;
    for (int i = 0; i < int(data.channelsNum); ++i) {
        auto *button = new ColorSelectionButton(nullptr);
        button->setColor(data.colors[i]);
        connect(button, &QPushButton::clicked, this, [this, kind, i] { chooseColor(kind, i); });
        data.buttons.append(button);
        auto *cell = new QHBoxLayout;
        cell->addWidget(button);
        cell->addWidget(new QLabel(labels.value(i)));
        // Fills columns of four from top to bottom: channel index 5 lands in row 1, column 1.
        grid->addLayout(cell, i % 4, i / 4);
    }
    return grid;
}

bool PlotPreferencesDialog::validChannel(int kind, int index) const {
    return kind >= 0 && kind < kindsNum && index >= 0 && index < channels[kind].colors.size();
}

void PlotPreferencesDialog::chooseColor(int kind, int index) {
    if (!validChannel(kind, index)) {
        return;
    }
    // The dialog blocks until it is closed and returns an invalid colour when cancelled, in which
    // case nothing is changed or stored.
    const QColor chosen = QColorDialog::getColor(channels[kind].colors[index], nullptr, QString());
    if (chosen.isValid()) {
        setChannelColor(kind, index, chosen);
    }
}

void PlotPreferencesDialog::setChannelColor(int kind, int index, QColor color) {
    if (!validChannel(kind, index)) {
        return;
    }
    QSettings settings;
    setChannelColor(settings, kind, index, color);
}

void PlotPreferencesDialog::setChannelColor(QSettings &settings, int kind, int index, QColor color) {
    if (!validChannel(kind, index)) {
        return;
    }
    ChannelKindData_t &data = channels[kind];
    data.colors[index] = color;
    // The button list stays empty until buildGrid has run for this kind, so a colour can be set
    // without a button to paint.
    if (index < data.buttons.size()) {
        data.buttons[index]->setColor(color);
    }
    // Only the write is skipped for an unchanged colour. The signal below is emitted regardless,
    // and applySavedColors depends on that to announce colours that are already stored.
    storeColor(settings, colorKey(kind, index), color);
    switch (kind) {
    case CurrentChannel:
        emit currentColorChanged(index, color);
        break;
    case GpChannel:
        emit gpColorChanged(index, color);
        break;
    default:
        emit voltageColorChanged(index, color);
        break;
    }
}

void PlotPreferencesDialog::onSetDarkMode(bool flag) {
    QSettings settings;
    setDarkMode(settings, flag);
}

// Inverts on every call while invertOnDarkMode is set, without comparing the flag with the
// previous one. A click always toggles the button, so calls from there alternate between the two
// states.
void PlotPreferencesDialog::setDarkMode(QSettings &settings, bool flag) {
    darkMode = flag;
    darkModeButton->setChecked(flag);
    storeFlag(settings, darkModeKey(), flag);
    emit plotColorsChanged(flag ? QColor(Qt::black) : QColor(Qt::white));
    if (!invertOnDarkMode) {
        return;
    }
    for (int kind : {CurrentChannel, GpChannel, VoltageChannel}) {
        for (int i = 0; i < channels[kind].colors.size(); ++i) {
            setChannelColor(settings, kind, i, inverted(channels[kind].colors[i]));
        }
    }
}

// Goes through setChannelColor so that buttons, store and listeners follow each default; the
// dark-mode flag and the background are left alone.
void PlotPreferencesDialog::onRestoreDefaultColors() {
    QSettings settings;
    for (int kind : {CurrentChannel, GpChannel, VoltageChannel}) {
        for (int i = 0; i < channels[kind].defaultColors.size(); ++i) {
            setChannelColor(settings, kind, i, channels[kind].defaultColors[i]);
        }
    }
}

void PlotPreferencesDialog::applySavedColors() {
    QSettings settings;
    for (int kind : {CurrentChannel, GpChannel, VoltageChannel}) {
        for (int i = 0; i < channels[kind].colors.size(); ++i) {
            setChannelColor(settings, kind, i, channels[kind].colors[i]);
        }
    }
    // The colours just sent already include the inversion. Without this switch a stored yellow
    // (255, 255, 0), the dark form of blue, would turn back into blue while the background stays
    // black.
    invertOnDarkMode = false;
    setDarkMode(settings, darkMode);
    invertOnDarkMode = true;
}
