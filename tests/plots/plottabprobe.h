// Read access to the plot tab's state for its tests, and small helpers on
// grids and buttons.
#ifndef VX4_TESTS_PLOTS_PLOTTABPROBE_H
#define VX4_TESTS_PLOTS_PLOTTABPROBE_H

#include "plots/curve.h"
#include "plots/plottab.h"
#include "plots/protocolsubplot.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <utility>

class PlotTabInspector {
public:
    explicit PlotTabInspector(const PlotTab &tab) : tab(tab) {}

    int currentChannels() const { return tab.currentChannelsNum; }
    int gpChannels() const { return tab.gpChannelsNum; }
    const QList<ProtocolSubPlot *> &voltageSubPlots() const { return tab.voltageSubPlots; }
    const QList<ProtocolSubPlot *> &currentSubPlots() const { return tab.currentSubPlots; }
    // The general-purpose sub-plots and plots, each made first where it was
    // not yet (as showing it would make it): the checks below see what a
    // general-purpose plot made at any time shows.
    const QList<ProtocolSubPlot *> &gpSubPlots() const {
        makeEveryPlot();
        return tab.gpSubPlots;
    }
    ProtocolSubPlot *overlapSubPlot() const { return tab.overlapSubPlot; }
    // By slot channel index: current channels, then general-purpose ones.
    ProtocolSubPlot *channelSubPlot(int channel) const {
        makeEveryPlot();
        return channel < tab.currentChannelsNum ? tab.currentSubPlots[channel]
                                                : tab.gpSubPlots[channel - tab.currentChannelsNum];
    }
    const QList<ProtocolDataPlot *> &allPlots() const {
        makeEveryPlot();
        return tab.allPlots;
    }
    // The general-purpose plots made so far (the others are made when first
    // shown).
    int gpPlotsMade() const { return int(tab.gpSubPlots.count()) - int(tab.gpSubPlots.count(nullptr)); }
    ProtocolDataPlot *overlapPlot() const { return tab.overlapPlot; }
    const QList<Curve *> &voltageCurves() const { return tab.voltageCurves; }
    const QList<Curve *> &currentCurves() const { return tab.currentCurves; }
    const QList<Curve *> &gpCurves() const { return tab.gpCurves; }
    QGridLayout *currentGrid() const { return tab.currentGrid; }
    QGridLayout *voltageGrid() const { return tab.voltageGrid; }
    QGridLayout *gpGrid() const { return tab.gpGrid; }
    QSplitter *splitter() const { return tab.plotsSplitter; }
    QWidget *overlapWidget() const { return tab.overlapWidget; }
    QComboBox *triggerChannelBox() const { return tab.triggerChannelBox; }
    QDoubleSpinBox *triggerXBox() const { return tab.triggerXBox; }
    QDoubleSpinBox *triggerYBox() const { return tab.triggerYBox; }
    QPushButton *triggerButton() const { return tab.triggerButton; }
    QPushButton *yZoomSyncButton() const { return tab.yZoomSyncButton; }
    bool channelMaximized() const { return tab.channelMaximized; }
    int maximizedChannel() const { return tab.maximizedChannel; }

    QPushButton *overlapButton() const {
        for (QPushButton *button : tab.findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("overlap")) {
                return button;
            }
        }
        return nullptr;
    }

    // Slot channel indexes of the sub-plots not hidden.
    QList<int> shownChannels() const {
        QList<int> shown;
        for (int c = 0; c < tab.currentChannelsNum + tab.gpChannelsNum; ++c) {
            if (!channelSubPlot(c)->isHidden()) {
                shown.append(c);
            }
        }
        return shown;
    }

private:
    void makeEveryPlot() const {
        auto &made = const_cast<PlotTab &>(tab);
        for (int g = 0; g < tab.gpChannelsNum; ++g) {
            made.shownGpSubPlot(g);
        }
    }

    const PlotTab &tab;
};

namespace plottest {

// Row and column of a widget in a grid; (-1, -1) when it is not in it.
inline std::pair<int, int> cellOf(QGridLayout *grid, QWidget *widget) {
    const int index = grid->indexOf(widget);
    if (index < 0) {
        return {-1, -1};
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {row, column};
}

// The push buttons below a widget whose tool tip starts with text, in
// creation order.
inline QList<QPushButton *> buttonsWithToolTip(const QWidget *parent, const QString &text) {
    QList<QPushButton *> found;
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->toolTip().startsWith(text)) {
            found.append(button);
        }
    }
    return found;
}

} // namespace plottest

#endif
