#ifndef VX4_PLOTS_PLOTPREFERENCESDIALOG_H
#define VX4_PLOTS_PLOTPREFERENCESDIALOG_H

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

class ColorSelectionButton;
class QGridLayout;
class QPushButton;
class QSettings;

// The plot colour preferences of the connected device: one colour per
// current, general-purpose and voltage channel and a dark or light plot
// background. Every choice is stored at once in the settings store and
// announced with the signal of its kind; the plot tab applies them. A value
// the store already holds is not written again, and the changes of one
// action go through one QSettings, so the store's file is rewritten at most
// once per action (never when nothing changed).
//
// Settings: "Preferences/Plot/currentChannel%1Color", "gpChannel%1Color" and
// "voltageChannel%1Color" (the channel index from 0, three digits), and
// "Preferences/Plot/darkMode". The stored colours are the ones in force,
// dark mode's inversion included.
class PlotPreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // The kind argument of setChannelColor, defaultColor and colorKey.
    enum ChannelKind_t { CurrentChannel = 0, GpChannel = 1, VoltageChannel = 2 };

    explicit PlotPreferencesDialog(QWidget *parent);

    // Emits (and stores) every channel's colour, then the background once.
    void applySavedColors();
    // Stores, paints, writes and emits one channel's colour; an unknown kind
    // or index changes nothing.
    void setChannelColor(int kind, int index, QColor color);
    // The stored colours (defaults where nothing valid is stored) and dark mode.
    void loadColors();

    // The colour a channel has before the user chooses one. Current channels
    // beyond the sixteen listed and voltage channels beyond the first get
    // generated colours; general-purpose channels are black.
    static QColor defaultColor(int kind, int index);
    static QString colorKey(int kind, int index);
    static QString darkModeKey();

signals:
    void currentColorChanged(int channelIdx, QColor color);
    void gpColorChanged(int channelIdx, QColor color);
    void voltageColorChanged(int channelIdx, QColor color);
    void plotColorsChanged(QColor backgroundColor);

private slots:
    void onSetDarkMode(bool flag);
    void onRestoreDefaultColors();

private:
    static constexpr int kindsNum = 3;

    struct ChannelKindData_t {
        unsigned int channelsNum = 0;
        QList<ColorSelectionButton *> buttons;
        QList<QColor> defaultColors;
        QList<QColor> colors;
    };

    QGridLayout *buildGrid(int kind, const QStringList &labels);
    // setChannelColor and onSetDarkMode with the caller's QSettings.
    void setChannelColor(QSettings &settings, int kind, int index, QColor color);
    void setDarkMode(QSettings &settings, bool flag);
    void chooseColor(int kind, int index);
    bool validChannel(int kind, int index) const;

    ChannelKindData_t channels[kindsNum];
    bool invertOnDarkMode = true;
    bool darkMode = false;
    QPushButton *darkModeButton = nullptr;
};

#endif
