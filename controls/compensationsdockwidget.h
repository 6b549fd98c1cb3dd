#ifndef VX4_CONTROLS_COMPENSATIONSDOCKWIDGET_H
#define VX4_CONTROLS_COMPENSATIONSDOCKWIDGET_H

#include "devicelib/measurement.h"

#include <QDockWidget>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class ActivationButton;
class CompensationKnob;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// A titled group with an activation switch in its header, holding the
// controls of one compensation; rows inserted with insertWidget go between
// the header and the group.
class CompensationsGroupBox : public QWidget {
    Q_OBJECT

public:
    // orientation 2 lays the controls out in a column, any other in a row.
    CompensationsGroupBox(QString title, int orientation, QWidget *parent = nullptr);

    void addWidget(QWidget *widget);
    void insertWidget(QWidget *widget);
    bool isActivated() const;
    // Shows the state without any signal.
    void setActivated(bool on);
    // Switches as a click does: activateCompensation(on) follows.
    void activate(bool on);

signals:
    void activateCompensation(bool on);

private:
    QString title_;
    int insertedRows_ = 1;
    int orientation_;
    QVBoxLayout *outer_;
    QLabel *titleLabel_;
    ActivationButton *activationButton_;
    QGroupBox *groupBox_;
    QBoxLayout *inner_;
    QList<QWidget *> widgets_;
};

// The "Compensations" dock: the fast capacitance compensation (CFast) of the
// current channels. A combo chooses one channel or every channel ("All
// Ch."); the group's switch and the knob act on that choice. The dock keeps
// one value (also in the settings store, "Compensations/cFast%1" from
// channel 0) and one on/off state per channel. The device library addresses
// one channel at a time: every channel is sent its own commands, also for
// "All Ch.". GUI thread only.
class CompensationsDockWidget : public QDockWidget {
    Q_OBJECT

public:
    CompensationsDockWidget();

    // Stores and applies a knob value for the selected channel, or for
    // every channel.
    void applyCFast(double value);

signals:
    void markTagTime(int tagTime);
    void saveTagString(QString tagString);

public slots:
    // Sets the selected channel's (or every channel's) value from
    // elsewhere, converted to the knob's prefix, and switches it on.
    void onCompensateCFast(int channelIdx, vx4cl::Measurement_t cp);
    void onConfigurationChanged();
    void onChannelSelected(int channelIdx);
    // At a recording's start, tags the values in force.
    void onRecording(bool flag);

private:
    bool allSelected() const { return selectedChannel_ >= static_cast<int>(currentChannelsNum_); }
    void switchOn(bool on);
    void storeValue(int channel, double value);

    uint32_t voltageChannelsNum_ = 0;
    uint32_t currentChannelsNum_ = 0;
    uint32_t gpChannelsNum_ = 0;
    int selectedChannel_ = 0;
    QComboBox *channelCombo_ = nullptr;
    CompensationsGroupBox *cFastGroup_ = nullptr;
    CompensationKnob *cFastKnob_ = nullptr;
    QList<vx4cl::Measurement_t> cFastValues_;
    QList<bool> cFastActivations_;
};

#endif
