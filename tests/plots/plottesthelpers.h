// Mouse and window helpers shared by the plot widget tests.
#ifndef VX4_TESTS_PLOTS_PLOTTESTHELPERS_H
#define VX4_TESTS_PLOTS_PLOTTESTHELPERS_H

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <qwt_plot.h>

#include <string>
#include <vector>

#include "plots/plot.h"
#include "plots/plotaxis.h"

namespace plottest {

inline void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void click(QWidget *widget, QPoint pos, Qt::MouseButton button) {
    sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// The events a real double click delivers: press, release, double click, release.
inline void doubleClick(QWidget *widget, QPoint pos, Qt::MouseButton button) {
    click(widget, pos, button);
    sendMouse(widget, QEvent::MouseButtonDblClick, pos, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

inline void move(QWidget *widget, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
    sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

inline void drag(QWidget *widget, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonPress, from, button, button);
    if (to != from) {
        move(widget, (from + to) / 2, button);
        move(widget, to, button);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// The canvas pixel of a point in plot coordinates (bottom and left axes).
inline QPoint canvasPixel(const QwtPlot &plot, double x, double y) {
    return QPoint(qRound(plotAxis::transform(plot, plotAxis::xBottom, x)),
                  qRound(plotAxis::transform(plot, plotAxis::yLeft, y)));
}

// Shows the plot at a fixed size with fixed x and y ranges, laid out and drawn.
inline void showWithView(QwtPlot &plot, int width, int height, QwtInterval x, QwtInterval y) {
    plot.resize(width, height);
    plot.show();
    plotAxis::setScale(plot, plotAxis::xBottom, x);
    plotAxis::setScale(plot, plotAxis::yLeft, y);
    plot.replot();
    QApplication::processEvents();
}

// A plot that zooms itself (as the preview plot does) and records which
// gesture handlers the mouse reached.
class TestPlot : public Plot {
public:
    TestPlot() : Plot(nullptr, QStringLiteral("title"), QStringLiteral("unit")) {}

    int stackSize() const { return zoomStack.size(); }
    void setAutoScaleWhenUnzoomed(bool on) { autoScaleWhenUnzoomed = on; }

    std::vector<std::string> gestures;

protected:
    void onZoomInPickerSelected(const QRectF &rect) override {
        gestures.push_back("drag");
        zoomInOwnView(rect);
    }
    void onZoomOutPickerSelected(const QPointF &) override {
        gestures.push_back("out");
        onZoomOutRequest(ZoomSynchNone);
    }
    void onZoomResetPickerSelected(const QPointF &) override {
        gestures.push_back("reset");
        onZoomResetRequest(ZoomSynchNone);
    }
};

} // namespace plottest

#endif
