#ifndef VX4_CONTROLS_ALLCHANNELSCONTROLSDOCKWIDGET_H
#define VX4_CONTROLS_ALLCHANNELSCONTROLSDOCKWIDGET_H

#include <QDockWidget>

class QBoxLayout;
class QLayout;

// The "All channels controls" dock: a row of buttons acting on every current
// channel at once (baseline tracking, voltage stimulus, digital offset
// compensation, zap, channels on/off, hiding switched-off channels), each
// present only when the device offers its all-channels form; and the
// insertion pulse and the reference pulse (or pulse train) with their
// values. The row buttons only emit signals (the window connects them); the
// pulse groups call the device library. GUI thread only.
class AllChannelsControlsDockWidget : public QDockWidget {
    Q_OBJECT

public:
    AllChannelsControlsDockWidget();

signals:
    void baselineTracking(bool on);
    void selectStimulusChannel(bool on);
    void digitalOffsetCompensation(bool on);
    void zap();
    void switchChannelsOn(bool on);
    void hideSwitchedOffChannels(bool hide);

private:
    void createRowButtons(QLayout *row);
    void createInsertionPulseGroup(QBoxLayout *outer);
    // The reference pulse, or else the reference pulse train.
    void createReferencePulseGroup(QBoxLayout *outer);
};

#endif
