#ifndef VX4_PLOTS_MEMBRANEMONITORBUTTON_H
#define VX4_PLOTS_MEMBRANEMONITORBUTTON_H

#include <QIcon>
#include <QPushButton>

// The on/off switch of one channel in a sub-plot. Checked means switched on.
// Its icon and tool tip also tell whether the membrane monitor watches the
// channel: a watched channel that is switched off can be switched back on to
// restore the monitoring.
class MembraneMonitorButton : public QPushButton {
    Q_OBJECT

public:
    explicit MembraneMonitorButton(int channelIdx);

    int channel() const { return channelIdx; }
    bool monitorEnabled() const { return monitor; }
    void setMonitorEnabled(bool on) { monitor = on; }

    // Icon and tool tip for the checked state given and the monitor flag;
    // then monitorMembraneStateChanged. Does not change the checked state.
    void refreshState(bool checked);

signals:
    void switchChannelOn(int channelIdx, bool on);
    void monitorMembraneStateChanged(int channelIdx, bool checked, bool enabled);

public slots:
    void onEnable(bool flag);

private:
    const int channelIdx;
    bool monitor = false;
    QIcon switchedOnIcon;
    QIcon monitoredIcon;
    QIcon switchedOffIcon;
};

#endif
