/*
 * Shows and switches the state of one channel. A click and a change of the monitor flag through
 * onEnable both end in refreshState, which picks icon and tool tip from the checked state and the
 * flag and then tells the listeners.
 */
#include "plots/membranemonitorbutton.h"

#include "resources/resources.h"
#include "widgets/sharedimages.h"

#include <QPixmap>

namespace {

const char *const switchNotes = "\nNOTE: voltage compensation is applied to switched off\n"
                                "channels to reduce cross-talk with other channels.\n"
                                "NOTE: when a recording starts switched off channels are not recorded.";

QString toolTipFor(bool checked, bool monitored) {
    const char *first = nullptr;
    if (checked) {
        first = monitored ? "Monitoring for membrane rupture enabled. Click to switch channel off."
                          : "Channel switched on. Click to switch channel off.";
    } else {
        first = monitored ? "Channel switched off. Click to restore monitoring."
                          : "Channel switched off. Click to switch channel on.";
    }
    return QString::fromLatin1(first) + QString::fromLatin1(switchNotes);
}

} // namespace

MembraneMonitorButton::MembraneMonitorButton(int channelIdx) : QPushButton(nullptr), channelIdx(channelIdx) {
    vx4::initResources();
    switchedOnIcon = vx4::sharedIcon(QStringLiteral(":/imgs/power on.png"));
    monitoredIcon = vx4::sharedIcon(QStringLiteral(":/imgs/data monitor.png"));
    switchedOffIcon = vx4::sharedIcon(QStringLiteral(":/imgs/warning icon.png"));
    setCheckable(true);
    setChecked(true);
    setIcon(switchedOnIcon);
    setToolTip(toolTipFor(true, false));
    // Qt emits clicked for clicks but not for setChecked, so code that checks the button itself
    // must call refreshState to update the icon. On a click, monitorMembraneStateChanged goes out
    // before switchChannelOn.
    connect(this, &QPushButton::clicked, this, [this](bool on) {
        refreshState(on);
        emit switchChannelOn(this->channelIdx, on);
    });
}

void MembraneMonitorButton::refreshState(bool checked) {
    if (!checked) {
        setIcon(switchedOffIcon);
    } else {
        // The monitor icon needs both conditions: a monitored channel that is switched off shows
        // the warning icon.
        setIcon(monitor ? monitoredIcon : switchedOnIcon);
    }
    setToolTip(toolTipFor(checked, monitor));
    emit monitorMembraneStateChanged(channelIdx, checked, monitor);
}

void MembraneMonitorButton::onEnable(bool flag) {
    monitor = flag;
    refreshState(isChecked());
}
