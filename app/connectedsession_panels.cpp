// ConnectedSession's analysis panels: their places and Analysis entries,
// each made when first opened (the whole-device ones shown with the window
// at the connect), and their links to the labbook, the protocol and offset
// docks and the plot tab.
#include "app/connectedsession.h"

#include "acquisition/labbook.h"
#include "analysis/analysiswidget.h"
#include "analysis/membranemonitorwidget.h"
#include "analysis/rcestimationwidget.h"
#include "analysis/voltageautomaticcontrollerwidget.h"
#include "app/windowfit.h"
#include "controls/protocoldockwidget.h"
#include "controls/voltageoffsetdockwidget.h"
#include "plots/plottab.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

namespace {

// The submenu of `menu` titled `title`, or `menu` itself for an empty title
// or one it does not have.
QMenu *submenu(QMenu *menu, const QString &title) {
    if (title.isEmpty()) {
        return menu;
    }
    for (QAction *action : menu->actions()) {
        if (action->menu() != nullptr && action->text() == title) {
            return action->menu();
        }
    }
    return menu;
}

} // namespace

QList<QDockWidget *> ConnectedSession::analysisPanels() const {
    QList<QDockWidget *> out;
    for (const Panel_t &panel : panels_) {
        if (panel.panel != nullptr) {
            out << panel.panel;
        }
    }
    return out;
}

void ConnectedSession::placeAnalysisPanels() {
    const int channels = int(currentChannelsNum_);
    for (size_t row = 0; row < table_.size();) {
        if (!table_[row].perChannel) {
            placeAnalysisPanel(table_[row], channels);
            ++row;
            continue;
        }
        // The panels of one channel go together.
        size_t end = row;
        while (end < table_.size() && table_[end].perChannel) {
            ++end;
        }
        for (int channel = 0; channel < channels; ++channel) {
            for (size_t k = row; k < end; ++k) {
                placeAnalysisPanel(table_[k], channel);
            }
        }
        row = end;
    }
}

void ConnectedSession::placeAnalysisPanel(const Analysis_t &analysis, int channel) {
    // A whole-device panel that shows with the window is made now; a
    // per-channel one (there are four per current channel, 64 on the largest
    // boards) and a hidden whole-device one when its entry is first chosen.
    QDockWidget *panel = nullptr;
    if (!analysis.perChannel && analysis.madeAtConnect) {
        panel = makeAnalysisPanel(analysis, channel);
        window_.addDockWidget(analysis.area, panel);
    }
    // The Analysis entry shows the panel; the teardown deletes it.
    QString text = QString::fromUtf8(analysis.entry);
    if (analysis.perChannel) {
        text = text.arg(channel + 1);
    }
    auto *entry = new QAction(text, nullptr);
    const int index = panels_.size();
    QObject::connect(entry, &QAction::triggered, entry, [this, index] { openAnalysisPanel(index); });
    panels_ << Panel_t{panel, submenu(analysisMenu_, QString::fromUtf8(analysis.menu)), entry, &analysis, channel};
}

QDockWidget *ConnectedSession::makeAnalysisPanel(const Analysis_t &analysis, int channel) {
    QDockWidget *panel = analysis.makePanel(consumerOfKind(analysis.kind), settings_, channel);
    windowfit::makeScrollable(panel);
    if (auto *analysisPanel = qobject_cast<AnalysisWidget *>(panel)) {
        // A panel made after the initial values takes the ranges in force;
        // later ones reach it through the fan-out.
        if (initialValuesSent_) {
            analysisPanel->onVoltageRangeChanged(voltageRange_);
            for (size_t k = 0; k < currentRanges_.size(); ++k) {
                analysisPanel->onCurrentRangeChanged(currentRanges_[k], int(k));
            }
            for (size_t k = 0; k < gpRanges_.size(); ++k) {
                analysisPanel->onGpRangeChanged(gpRanges_[k], int(k));
            }
        }
    }
    if (labbook_ != nullptr) {
        connectToLabbook(panel);
    }
    return panel;
}

void ConnectedSession::connectToLabbook(QDockWidget *panel) {
    // The panels that write to the labbook have the producer's signal.
    if (panel->metaObject()->indexOfSignal("labbookEvent(LabbookEvent*)") >= 0) {
        QObject::connect(panel, SIGNAL(labbookEvent(LabbookEvent *)), labbook_, SLOT(onReceiveEvent(LabbookEvent *)));
    }
}

QDockWidget *ConnectedSession::openAnalysisPanel(int index) {
    if (index < 0 || index >= panels_.size() || producer_ == nullptr) {
        return nullptr;
    }
    Panel_t &entry = panels_[index];
    if (entry.panel == nullptr) {
        entry.panel = makeAnalysisPanel(*entry.analysis, entry.channel);
        connectMembraneMonitor(entry.panel);
        connectVoltageController(entry.panel);
        // Where the window's saved state had it, else floating over the
        // window.
        if (!window_.restoreDockWidget(entry.panel)) {
            window_.addDockWidget(entry.analysis->area, entry.panel);
            entry.panel->setFloating(true);
        }
        // Where the stored rectangle has it, unless that is off the screen
        // or covers the title bar of a floating dock shown.
        windowfit::restoreFloating(entry.panel, window_, placement_, true);
    } else if (entry.panel->isFloating() && !entry.panel->isVisible()) {
        // Opened again: where it was, on the same terms.
        if (windowfit::keepsItsPlace(*entry.panel, window_, true)) {
            placement_.last = entry.panel;
        } else {
            windowfit::placeFloating(entry.panel, window_, placement_);
        }
    }
    entry.panel->show();
    entry.panel->raise();
    return entry.panel;
}

void ConnectedSession::connectRcEstimation() {
    RCEstimationWidget *rc = nullptr;
    QDockWidget *noise = nullptr;
    for (const Panel_t &panel : panels_) {
        if (auto *found = qobject_cast<RCEstimationWidget *>(panel.panel)) {
            rc = found;
        } else if (panel.panel != nullptr && panel.panel->objectName() == QLatin1String("noiseReportWidget")) {
            noise = panel.panel;
        }
    }
    if (rc == nullptr) {
        return;
    }
    if (noise != nullptr) {
        window_.tabifyDockWidget(noise, rc);
        rc->raise();
    }
    ProtocolDockWidget *dock = protocolDw_;
    QObject::connect(rc, &RCEstimationWidget::resistanceEstimationRequest, dock,
                     [dock] { dock->onREstimationRequest(true); });
    QObject::connect(rc, &RCEstimationWidget::capacitanceEstimationRequest, dock,
                     [dock] { dock->onCEstimationRequest(true); });
    // Stopping ends the estimation protocol; the dock then stages its own
    // protocol and values again.
    QObject::connect(rc, &AnalysisWidget::stopConsuming, dock, [dock] {
        dock->onREstimationRequest(false);
        dock->onRestageShownProtocol();
    });
    QObject::connect(rc, &RCEstimationWidget::protocolReleased, dock, &ProtocolDockWidget::onRestageShownProtocol);
}

void ConnectedSession::connectMembraneMonitor(QDockWidget *panel) {
    if (auto *monitor = qobject_cast<MembraneMonitorWidget *>(panel)) {
        monitor->connectPlotTab(plotTab_);
        monitor->setFloating(true);
    }
}

void ConnectedSession::connectVoltageController(QDockWidget *panel) {
    auto *controller = qobject_cast<VoltageAutomaticControllerWidget *>(panel);
    if (controller == nullptr) {
        return;
    }
    VoltageOffsetDockWidget *offsets = nullptr;
    for (QDockWidget *dock : docks_) {
        if (auto *found = qobject_cast<VoltageOffsetDockWidget *>(dock)) {
            offsets = found;
        }
    }
    {
        // Guarded: the teardown deletes the docks before the panels.
        QPointer<ProtocolDockWidget> protocol = protocolDw_;
        QPointer<VoltageOffsetDockWidget> offsetDock = offsets;
        QPointer<PlotTab> tab = plotTab_;
        VoltageAutomaticControllerWidget::Actions_t actions;
        actions.writeProtocolFile = [protocol](const QString &path) {
            return protocol != nullptr && protocol->writeProtocolFile(path);
        };
        actions.readProtocolFile = [protocol](const QString &path) {
            return protocol != nullptr && protocol->readProtocolFile(path);
        };
        actions.setHoldingVoltage = [protocol](vx4cl::Measurement_t value) {
            if (protocol != nullptr) {
                protocol->onApplyVhold(value, false);
            }
        };
        actions.startProtocol = [protocol](int index) {
            if (protocol != nullptr) {
                protocol->onStartProtocolByShortCut(index);
            }
        };
        if (offsets != nullptr) {
            actions.constantOffset = [offsetDock](int channel) {
                return offsetDock != nullptr ? offsetDock->getConstantOffset(channel)
                                             : vx4cl::Measurement_t(0, vx4cl::noPrefixIndex, "V");
            };
            actions.applyConstantOffset = [offsetDock](int channel, vx4cl::Measurement_t value) {
                return offsetDock != nullptr && offsetDock->applyConstantOffset(channel, value);
            };
        }
        actions.selectStimulusChannel = [tab](int channel, bool on) {
            if (tab != nullptr) {
                tab->onSelectStimulusChannel(channel, on);
            }
        };
        controller->setActions(std::move(actions));
        controller->setFloating(true);
    }
}
