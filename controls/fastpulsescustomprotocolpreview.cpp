/*
 * Draws one fast-pulses waveform in a small auto-scaled plot. A call to setWaveforms drops the old
 * curve, rebuilds polyline_ and attaches a new curve that points into it, so the arrays must
 * outlive the curve.
 */
#include "controls/fastpulsescustomprotocolpreview.h"

#include "plots/curve.h"
#include "plots/previewplot.h"

#include <QVBoxLayout>

#include <utility>

FastPulsesCustomProtocolPreview::FastPulsesCustomProtocolPreview(const QString &title, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    plot_ = new PreviewPlot(this, title, QString());
    layout->addWidget(plot_);
    plot_->setXLabel(QStringLiteral("us"));
    plot_->setYLabel(QStringLiteral("mV"));
    plot_->setAxisAutoScale(QwtPlot::yLeft, true);
    plot_->setAxisAutoScale(QwtPlot::xBottom, true);
}

FastPulsesCustomProtocolPreview::~FastPulsesCustomProtocolPreview() {
    // The curve goes before the members and the child plot are destroyed: left attached, it would
    // point into freed arrays.
    removeCurve();
}

void FastPulsesCustomProtocolPreview::removeCurve() {
    if (curve_ != nullptr) {
        // Detached first, so that the plot keeps no pointer to a deleted curve.
        curve_->detach();
        delete curve_;
        curve_ = nullptr;
    }
}

void FastPulsesCustomProtocolPreview::setWaveforms(std::vector<FastPulsesSegment_t> segments,
                                                   std::vector<FastPulsesPulse_t> pulses, FastPulsesWaveform_t which,
                                                   bool pulseTrains) {
    // Removed before polyline_ is assigned, which may free the arrays the old curve points to.
    removeCurve();
    // The curve reads the polyline's own arrays, which stay until the next
    // curve replaces this one.
    polyline_ = fastPulsesPolyline(segments, pulses, which, pulseTrains);
    curve_ = new Curve(2, 1);
    curve_->attach(plot_);
    curve_->setRawSamples(polyline_.times.data(), polyline_.voltages.data(), static_cast<int>(polyline_.times.size()));
    plot_->replot();
}
