/*
 * Shows one channel's histogram as bars and fits a Gaussian to them on request. Each result signal
 * makes onResult() fetch a fresh copy of the counts, redraw the bars and drop the fits made on the
 * older counts. A fit runs from onGaussianFit(), which hands the bars to the fitter, to
 * onCurrentFitted(), which draws the curve and fills the fit table. With the region switched on,
 * moving the cursors makes the consumer count again from zero.
 */
#include "analysis/histogramwidget.h"

#include "analysis/analysisexportdialog.h"
#include "analysis/datafitter.h"
#include "analysis/fittable.h"
#include "analysis/histogramconsumer.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/histogramcurve.h"
#include "widgets/copyabletable.h"

#include <QAction>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

HistogramWidget::HistogramWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("Histogram");
    setWindowTitle(title_ + QStringLiteral(" - channel %1").arg(currentChannelIdx + 1));
    exportDialog()->setExportKey(analysisKey());
    setMinimumSize(320, 240);

    plot_ = new AnalysisPlot(this, QString(), QString());
    plotLayout_->addWidget(plot_);
    plot_->setYLabel(QStringLiteral("samples"));

    toolBar_->show();
    roiButton_->setToolTip(QStringLiteral("Compute histogram on selected region of interest"));
    for (QAction *shown :
         {roiAction_, firstSeparator_, exportAction_, secondSeparator_, gaussianFitAction_, viewFitAction_}) {
        shown->setVisible(true);
    }
    for (QAction *hidden :
         {viewDataAction_, labbookAction_, linearFitAction_, boltzmannSigmoidFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    exportAction_->setEnabled(false);
    labbookAction_->setEnabled(false);

    bars_ = new HistogramCurve;
    bars_->attach(plot_);

    fitter_ = new GaussianDataFitter;
    // Queued, so the model is handled from this widget's event loop and not inside the fitter's
    // emit.
    connect(fitter_, &GaussianDataFitter::fitted, this, &HistogramWidget::onCurrentFitted, Qt::QueuedConnection);
    connect(plot_, &AnalysisPlot::cursorsMoved, this, [this] {
        // The cursors move the region only while the region button is down; each move then
        // restarts the counts over the new interval.
        if (roiButton_->isChecked()) {
            onLimitToRoi(true);
        }
    });
}

HistogramWidget::~HistogramWidget() {
    // The fitter goes before the curves. The plot is a child widget and is deleted later, by the
    // base class destructor, so the curves can still be detached from it.
    delete fitter_;
    clearFits();
}

void HistogramWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    consumer_ = qobject_cast<HistogramConsumer *>(consumer);
    if (consumer_ == nullptr) {
        return;
    }
    connect(this, &AnalysisWidget::startConsuming, this, [this] { running_ = true; });
    connect(this, &AnalysisWidget::stopConsuming, this, [this] { running_ = false; });
    // result() is emitted while the consumer holds its mutex, and onResult() locks the same mutex
    // through getHistogram(). A direct call from the emitting thread would lock it twice.
    connect(consumer_, &HistogramConsumer::result, this, &HistogramWidget::onResult, Qt::QueuedConnection);
}

void HistogramWidget::clearFits() {
    for (Curve *curve : fitCurves_) {
        curve->detach();
        delete curve;
    }
    fitCurves_.clear();
    // The next fit starts again with the first colour, Red.
    fitCount_ = 0;
}

void HistogramWidget::onResult() {
    // A queued result can still arrive after the stop; it is dropped so that the last histogram
    // stays as it was.
    if (consumer_ == nullptr || !running_) {
        return;
    }
    // A running fit keeps its button disabled until it has arrived.
    gaussianFitAction_->setEnabled(!fitter_->isRunning());
    const HistogramConsumer::Histogram_t h = consumer_->getHistogram(channelIndex_);
    bars_->setBins(h.bins, h.lowerEdge, h.binWidth, h.counts);
    plot_->setXLabel(h.unit);
    // The fits describe the previous counts, so the curves and their table rows go together;
    // clearing the table also sets fitRows_ back to 0.
    clearFits();
    clearFitTable(fitTable_, fitRows_);
    plot_->replot();
    exportAction_->setEnabled(true);
    labbookAction_->setEnabled(true);
}

void HistogramWidget::onLimitToRoi(bool flag) {
    if (consumer_ != nullptr) {
        if (flag) {
            // The cursor positions are in the units of the plot's x axis, which are those of the
            // channel's range, so they need no conversion.
            const QwtInterval interval = plot_->getCursorsInterval();
            consumer_->setRoi(channelIndex_, interval.minValue(), interval.maxValue());
        } else {
            consumer_->clearRoi(channelIndex_);
        }
    }
    plot_->setCursorsAnchored(flag);
}

void HistogramWidget::onGaussianFit() {
    std::vector<QPointF> points;
    points.reserve(bars_->dataSize());
    for (size_t i = 0; i < bars_->dataSize(); ++i) {
        const QwtIntervalSample bar = bars_->sample(int(i));
        // The fit sees each bar as a point at its centre: a bar from 10 to 11 with 42 samples
        // becomes (10.5, 42).
        points.emplace_back((bar.interval.minValue() + bar.interval.maxValue()) * 0.5, bar.value);
    }
    // The fit starts only if the fitter accepts the points, and the button is disabled only if it
    // has started. A refused request leaves the button usable.
    if (fitter_->setData(points) && fitter_->startFit()) {
        gaussianFitAction_->setEnabled(false);
    }
}

void HistogramWidget::onCurrentFitted(GaussianFitModel model) {
    std::vector<double> xs, ys;
    fitter_->evaluateOverRange(model, 200, xs, ys);
    auto *curve = new Curve(0, 1.0);
    fitCurves_.push_back(curve);
    curve->attach(plot_);
    curve->setTitle(QStringLiteral("I gauss"));
    // The counter advances with each fit, so the first is Red and the second LightSalmon.
    curve->setColor(fitColour(fitCount_++));
    curve->setSamples(xs.data(), ys.data(), int(xs.size()));
    // The same bars would give the same fit again; onResult() enables the button when new counts
    // arrive.
    gaussianFitAction_->setEnabled(false);
    plot_->replot();
    appendFitRows(fitTable_, fitRows_, {QStringLiteral("mean"), QStringLiteral("std")}, QStringLiteral("I gauss"),
                  {model.mean, model.std});
}

QString HistogramWidget::exportText() {
    QString text;
    QTextStream out(&text);
    out << "Channel:" << separator_ << channelIndex_ + 1 << "\n";
    out << csvField("Current " + plot_->xLabel(), separator_) << separator_
        << csvField("Samples " + plot_->yLabel(), separator_) << "\n";
    for (size_t i = 0; i < bars_->dataSize(); ++i) {
        const QwtIntervalSample bar = bars_->sample(int(i));
        // One line per bar, with the bin's centre and its count. The stream's default format
        // writes six significant digits, so a centre of 10.123456 appears as 10.1235.
        out << (bar.interval.minValue() + bar.interval.maxValue()) * 0.5 << separator_ << bar.value << "\n";
    }
    out.flush();
    return text;
}
